// The editor a VST3 host gets from the adapter, opened on an X display through JUCE's VST3
// hosting: the hosted module's own window, not resizable, or the fallback panel.
#include "MessagePump.h"
#include "PanelPixels.h"
#include "StagedAdapter.h"
#include "Vst3Loader.h"
#include "WindowGrab.h"
#include "XErrors.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
struct OpenEditor
{
    std::unique_ptr<juce::AudioPluginInstance> adapter;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    ~OpenEditor ()
    {
        // A host closes the view (the plug-in detaches while its parent window still exists)
        // before it releases the plug-in.
        editor.reset ();
        qvtest::dispatchFor (50);
        adapter.reset ();
    }
};

void openOnDesktop (OpenEditor& open, const std::filesystem::path& bundle)
{
    open.adapter = qvtest::loadVst3 (bundle, 44100.0, 512, qvtest::Readiness::created);
    ASSERT_NE (open.adapter, nullptr);
    open.editor.reset (open.adapter->createEditorIfNeeded ());
    ASSERT_NE (open.editor, nullptr);
    open.editor->setTopLeftPosition (40, 40);
    open.editor->addToDesktop (0);
    open.editor->setVisible (true);
    qvtest::installTolerantXErrorHandler ();
    qvtest::dispatchFor (300);
}

// Forces another size on the host's window: a plug-in view that can resize follows it, one that
// cannot keeps its own size inside the host's window.
void expectViewKeepsItsSize (juce::AudioProcessorEditor& hostWindow, int width, int height)
{
    // The view reports its size through the plug-in's own message handling: on a slow machine
    // (or under a sanitizer) that takes a while, so wait for it, boundedly.
    qvtest::dispatchUntil ([&] { return hostWindow.getWidth () == width && hostWindow.getHeight () == height; },
                           10000);
    EXPECT_EQ (hostWindow.getWidth (), width);
    EXPECT_EQ (hostWindow.getHeight (), height);
    ASSERT_GT (hostWindow.getNumChildComponents (), 0) << "the plug-in view was never attached";

    hostWindow.setSize (width + 120, height + 90);
    qvtest::dispatchFor (200);

    const auto* view = hostWindow.getChildComponent (0);
    EXPECT_EQ (view->getWidth (), width);
    EXPECT_EQ (view->getHeight (), height);
}

bool isNear (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed () - b.getRed ()) <= 2 && std::abs (a.getGreen () - b.getGreen ()) <= 2 &&
           std::abs (a.getBlue () - b.getBlue ()) <= 2;
}

} // namespace

TEST (AdapterEditor, FallbackPanelShowsTheMessageCentredInWhite)
{
    // Nothing at any of the three places the adapter looks.
    const StagedAdapter staged ({});
    ASSERT_TRUE (staged.isValid ());

    OpenEditor open;
    openOnDesktop (open, staged.bundle);
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth (), 400);
    EXPECT_EQ (open.editor->getHeight (), 300);

    // Paint arrives through the plug-in's own message handling: wait for the text, boundedly.
    juce::Image shot;
    juce::Rectangle<int> text;
    for (int attempt = 0; attempt < 100 && text.isEmpty (); ++attempt)
    {
        qvtest::dispatchFor (100);
        shot = qvtest::grabWindow (*open.editor);
        if (shot.isValid ())
            text = panelpixels::whiteArea (shot);
    }
    ASSERT_TRUE (shot.isValid ());

    const juce::File folder (QV_SCREENSHOT_FOLDER);
    folder.createDirectory ();
    juce::FileOutputStream out (folder.getChildFile ("fallback-panel.png"));
    if (out.openedOk ())
    {
        out.setPosition (0);
        out.truncate ();
        juce::PNGImageFormat ().writeImageToStream (shot, out);
    }

    ASSERT_FALSE (text.isEmpty ()) << "no white text on the panel";
    EXPECT_NEAR (text.getCentreX (), 200, 4);
    EXPECT_NEAR (text.getCentreY (), 150, 4);
    // One line of height 15: capitals and descenders stay within it.
    EXPECT_GE (text.getHeight (), 9);
    EXPECT_LE (text.getHeight (), 16);
    EXPECT_GE (text.getWidth (), 250);
    EXPECT_LE (text.getWidth (), 400);

    // Everything away from the text is the look-and-feel's window background.
    const auto background =
        juce::LookAndFeel::getDefaultLookAndFeel ().findColour (juce::ResizableWindow::backgroundColourId);
    for (auto corner : {juce::Point<int> (2, 2), juce::Point<int> (397, 2), juce::Point<int> (2, 297),
                        juce::Point<int> (397, 297), juce::Point<int> (200, 60), juce::Point<int> (200, 240)})
        EXPECT_TRUE (isNear (shot.getPixelAt (corner.x, corner.y), background))
            << "at " << corner.x << "," << corner.y << ": "
            << shot.getPixelAt (corner.x, corner.y).toDisplayString (false);
}

TEST (AdapterEditor, HostedModuleEditorIsHandedOutNotResizable)
{
    // The probe announces a 320 x 240 editor of its own.
    const StagedAdapter staged (QV_PROBE_MODULE);
    ASSERT_TRUE (staged.isValid ());

    OpenEditor open;
    openOnDesktop (open, staged.bundle);
    ASSERT_NE (open.editor, nullptr);
    expectViewKeepsItsSize (*open.editor, 320, 240);
}

TEST (AdapterEditor, InstrumentEditorOpensAt380By260NotResizable)
{
    const StagedAdapter staged (QV_INSTRUMENT_MODULE);
    ASSERT_TRUE (staged.isValid ());

    OpenEditor open;
    openOnDesktop (open, staged.bundle);
    ASSERT_NE (open.editor, nullptr);
    expectViewKeepsItsSize (*open.editor, 380, 260);
}
