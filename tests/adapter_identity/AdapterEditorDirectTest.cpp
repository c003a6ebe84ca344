// AdapterAudioProcessor's editor choice in this program (JUCE's shared-code library of the
// plug-in): which editor comes back, whether it may be resized, and the panel drawn off screen.
#include "AdapterAudioProcessor.h"
#include "AdapterAudioProcessorEditor.h"

#include "PanelPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace
{
// A gtest global environment: the JUCE GUI initialiser is made before the first test and destroyed
// after the last, so the message manager and look-and-feel exist while each test builds and draws
// an editor.
class JuceEnvironment : public ::testing::Environment
{
  public:
    void SetUp () override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI> (); }
    void TearDown () override { gui.reset (); }

  private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Registered during static initialisation, before main runs the tests; gtest owns the environment
// passed to AddGlobalTestEnvironment, so it is never deleted here.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// A private HOME whose default maker's folder holds the given module as Quorvalin.so, or nothing:
// this program's own path gives the adapter's other two candidates, and neither exists.
class PrivateHome
{
  public:
    explicit PrivateHome (const char* modulePath)
    {
        // The process id in the name keeps parallel test processes apart, and
        // getNonexistentChildFile adds a suffix if that name is already taken.
        root =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("quorvalin-editor-direct-" + juce::String (getpid ()), "", false);
        const auto module = root.getChildFile ("home/.vst/Kestrova/Quorvalin/Quorvalin.so");
        // createDirectory also creates the missing parents, so home/.vst/Kestrova/Quorvalin exists
        // even when no module is copied into it.
        module.getParentDirectory ().createDirectory ();
        if (modulePath != nullptr)
            juce::File (modulePath).copyFileTo (module);
        // Overwrites any inherited value; each test builds its PrivateHome before its
        // AudioAdapterProcessor, so the adapter sees these paths.
        setenv ("HOME", root.getChildFile ("home").getFullPathName ().toRawUTF8 (), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName ().toRawUTF8 (), 1);
    }

    // Removes the whole private tree, the copied module included; HOME and XDG_CONFIG_HOME keep
    // pointing at the deleted folder.
    ~PrivateHome () { root.deleteRecursively (); }

  private:
    juce::File root;
};
} // namespace

// With no module anywhere, the adapter still claims an editor and hands out its own fixed 400 by
// 300 panel.
TEST (AdapterEditorChoice, UnhostedAdapterGivesTheFallbackPanel)
{
    PrivateHome home (nullptr);
    AdapterAudioProcessor adapter;
    EXPECT_TRUE (adapter.hasEditor ());

    std::unique_ptr<juce::AudioProcessorEditor> editor (adapter.createEditorIfNeeded ());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<AdapterAudioProcessorEditor*> (editor.get ()), nullptr);
    EXPECT_EQ (editor->getWidth (), 400);
    EXPECT_EQ (editor->getHeight (), 300);
    EXPECT_FALSE (editor->isResizable ());
    // No child components means no resize corner was added to the panel.
    EXPECT_EQ (editor->getNumChildComponents (), 0);
}

TEST (AdapterEditorChoice, ForcedSizeKeepsTheMessageCentred)
{
    PrivateHome home (nullptr);
    AdapterAudioProcessor adapter;
    std::unique_ptr<juce::AudioProcessorEditor> editor (adapter.createEditorIfNeeded ());
    ASSERT_NE (editor, nullptr);

    const auto background = editor->getLookAndFeel ().findColour (juce::ResizableWindow::backgroundColourId);
    struct Size
    {
        int width, height;
    };
    // The starting size, a wide short one and a square one; for 640x180 the text centre must fall
    // within 317..323 by 87..93.
    for (const auto size : {Size{400, 300}, Size{640, 180}, Size{500, 500}})
    {
        editor->setSize (size.width, size.height);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds ());
        // Whatever rectangle panelpixels::whiteArea finds in the snapshot is taken as the
        // message's extent.
        const auto text = panelpixels::whiteArea (image);
        ASSERT_FALSE (text.isEmpty ()) << size.width << "x" << size.height;
        EXPECT_NEAR (text.getCentreX (), size.width / 2, 3) << size.width << "x" << size.height;
        EXPECT_NEAR (text.getCentreY (), size.height / 2, 3) << size.width << "x" << size.height;
        // A height of at most 16 pixels allows a single line of text only.
        EXPECT_LE (text.getHeight (), 16);
        // Pixels one in from the top-left and bottom-right corners, e.g. (638, 178) at 640x180,
        // must show the plain background colour.
        EXPECT_EQ (image.getPixelAt (1, 1), background);
        EXPECT_EQ (image.getPixelAt (size.width - 2, size.height - 2), background);
    }
}

// With the probe module copied in, the editor comes from the hosted module: its size is the
// probe's announced 320 by 240 rectangle, not the adapter's 400 by 300.
TEST (AdapterEditorChoice, HostedModuleEditorIsHandedOutNotResizable)
{
    PrivateHome home (QV_IDENTITY_PROBE);
    AdapterAudioProcessor adapter;

    std::unique_ptr<juce::AudioProcessorEditor> editor (adapter.createEditorIfNeeded ());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (dynamic_cast<AdapterAudioProcessorEditor*> (editor.get ()), nullptr);
    EXPECT_NE (editor->getAudioProcessor (), &adapter) << "not the hosted instance's own editor";
    EXPECT_EQ (editor->getWidth (), 320);
    EXPECT_EQ (editor->getHeight (), 240);
    EXPECT_FALSE (editor->isResizable ());
    EXPECT_EQ (editor->getNumChildComponents (), 0) << "a resize corner is left";
}

// The adapter still reports an editor before knowing the module has none; only
// createEditorIfNeeded shows the hosted module lacks effFlagsHasEditor.
TEST (AdapterEditorChoice, HostedModuleWithoutEditorGivesNone)
{
    PrivateHome home (QV_IDENTITY_PROBE_WITHOUT_EDITOR);
    AdapterAudioProcessor adapter;
    EXPECT_TRUE (adapter.hasEditor ());
    EXPECT_EQ (adapter.createEditorIfNeeded (), nullptr);
}
