// AdapterAudioProcessor's editor choice in this program (JUCE's shared-code library of the
// plug-in): which editor comes back, whether it may be resized, and the panel drawn off screen.
// Each case has a private HOME whose default maker's folder holds the module under test, or
// nothing: this program's own path gives the adapter's other two candidates, and neither exists.
#include "AdapterAudioProcessor.h"
#include "AdapterAudioProcessorEditor.h"

#include "PanelPixels.h"
#include "PrivateTree.h"

#include <gtest/gtest.h>

#include <memory>

// With no module anywhere the adapter still claims an editor and hands out its own 400 by 300
// panel, fixed in size.
TEST (AdapterEditorChoice, UnhostedAdapterGivesTheFallbackPanel)
{
    // The empty list stages no module, so the default maker's folder holds nothing for the adapter
    // to load.
    const qvtest::PrivateHome home ("editor-direct", {});
    AdapterAudioProcessor adapter;
    EXPECT_TRUE (adapter.hasEditor ());

    std::unique_ptr<juce::AudioProcessorEditor> editor (adapter.createEditorIfNeeded ());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<AdapterAudioProcessorEditor*> (editor.get ()), nullptr);
    EXPECT_EQ (editor->getWidth (), 400);
    EXPECT_EQ (editor->getHeight (), 300);
    EXPECT_FALSE (editor->isResizable ());
    // No children: the panel paints its message itself and no resize corner was added.
    EXPECT_EQ (editor->getNumChildComponents (), 0);
}

TEST (AdapterEditorChoice, ForcedSizeKeepsTheMessageCentred)
{
    const qvtest::PrivateHome home ("editor-direct", {});
    AdapterAudioProcessor adapter;
    std::unique_ptr<juce::AudioProcessorEditor> editor (adapter.createEditorIfNeeded ());
    ASSERT_NE (editor, nullptr);

    // Taken from the editor's own look-and-feel, so the corner checks match whatever colour the
    // panel fills with.
    const auto background = editor->getLookAndFeel ().findColour (juce::ResizableWindow::backgroundColourId);
    struct Size
    {
        int width, height;
    };
    // At 640 by 180 the text box must centre within 3 pixels of (320, 90); the 16-pixel height cap
    // keeps it to one line.
    for (const auto size : {Size{400, 300}, Size{640, 180}, Size{500, 500}})
    {
        editor->setSize (size.width, size.height);
        // createComponentSnapshot paints off screen, so no desktop window is needed.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds ());
        const auto text = panelpixels::whiteArea (image);
        ASSERT_FALSE (text.isEmpty ()) << size.width << "x" << size.height;
        EXPECT_NEAR (text.getCentreX (), size.width / 2, 3) << size.width << "x" << size.height;
        EXPECT_NEAR (text.getCentreY (), size.height / 2, 3) << size.width << "x" << size.height;
        EXPECT_LE (text.getHeight (), 16);
        // Pixels one in from opposite corners must equal the background exactly, so no border or
        // frame is drawn.
        EXPECT_EQ (image.getPixelAt (1, 1), background);
        EXPECT_EQ (image.getPixelAt (size.width - 2, size.height - 2), background);
    }
}

TEST (AdapterEditorChoice, HostedModuleEditorIsHandedOutNotResizable)
{
    const qvtest::PrivateHome home ("editor-direct", QV_IDENTITY_PROBE);
    AdapterAudioProcessor adapter;

    std::unique_ptr<juce::AudioProcessorEditor> editor (adapter.createEditorIfNeeded ());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (dynamic_cast<AdapterAudioProcessorEditor*> (editor.get ()), nullptr);
    EXPECT_NE (editor->getAudioProcessor (), &adapter) << "not the hosted instance's own editor";
    // 320 by 240 is the rectangle the identity probe returns for effEditGetRect, distinct from the
    // fallback's 400 by 300.
    EXPECT_EQ (editor->getWidth (), 320);
    EXPECT_EQ (editor->getHeight (), 240);
    EXPECT_FALSE (editor->isResizable ());
    EXPECT_EQ (editor->getNumChildComponents (), 0) << "a resize corner is left";
}

TEST (AdapterEditorChoice, HostedModuleWithoutEditorGivesNone)
{
    const qvtest::PrivateHome home ("editor-direct", QV_IDENTITY_PROBE_WITHOUT_EDITOR);
    AdapterAudioProcessor adapter;
    // hasEditor stays true when the module announces no editor; only createEditorIfNeeded tells,
    // by returning null, so nothing needs freeing.
    EXPECT_TRUE (adapter.hasEditor ());
    EXPECT_EQ (adapter.createEditorIfNeeded (), nullptr);
}
