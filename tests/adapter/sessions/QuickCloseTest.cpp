// Quorvalin.vst3's editor closed right after it opened, with nothing or only a little of the
// host's run loop served in between (a user double-clicking a plug-in slot, a host rebuilding its
// windows): no X error may reach the process, on any of its connections, and the X server must
// hold no more of the process's resources afterwards than before. The instrument's editor (its
// window on a connection of its own, inside JUCE's) and the adapter's message panel (JUCE's
// window alone) both.
//
// Through the raw VST3 host under X with one run loop; the X errors are the process-wide Xlib
// handler's (JUCE's connection, the test's own).

// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "EditorHost.h"
#include "EditorUser.h"
#include "HostWindow.h"
#include "PrivateTree.h"
#include "RawVst3Host.h"
#include "Watchdog.h"
#include "XServerUsage.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
using namespace std::chrono_literals;
using qvtest::vst3::EditorView;
using qvtest::vst3::HostRunLoop;
using qvtest::vst3::Plugin;
using qvtest::vst3::ViewFrame;

constexpr int cycles = 20;

// Which editor the view shows: the instrument's own, or the adapter's message panel when no
// Quorvalin.so is found.
enum class Editor
{
    instrument,
    panel
};

// How much of the host's loop is served between attaching and removing the view, and again
// before the next attach: none at all, or this long.
struct Case
{
    Editor editor;
    std::chrono::milliseconds served;
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << (c.editor == Editor::instrument ? "instrument's editor, " : "message panel, ") << c.served.count ()
         << " ms served";
}

std::string nameOf (const ::testing::TestParamInfo<Case>& c)
{
    return std::string (c.param.editor == Editor::instrument ? "instrument" : "panel") + "_served_" +
           std::to_string (c.param.served.count ()) + "ms";
}

const qvtest::vst3::Module* module (Editor editor)
{
    if (editor == Editor::instrument)
        return qvtest::sessions::loadedBundle ();
    static qvtest::PrivateTree tree ("quick-close");
    static std::unique_ptr<qvtest::vst3::Module> alone;
    if (alone == nullptr)
    {
        // A bundle with no Quorvalin.so inside and none anywhere the adapter looks.
        tree.useAsHome ();
        std::string error;
        alone = qvtest::vst3::Module::load (
            tree.stageBundle (qvtest::sessions::bundleUnderTest (), {}, "alone").string (), error);
        if (alone == nullptr)
            ADD_FAILURE () << error;
    }
    return alone.get ();
}

class QuickClose : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp () override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display: run under scripts/with-x-server.sh";
        ASSERT_TRUE (qvtest::xres::available (display)) << "the X server has no X-Resource 1.2";
    }

    void TearDown () override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void serve (std::chrono::milliseconds time)
    {
        if (time.count () > 0)
            loop.run (time);
    }

    // A view shown properly, then closed: the plug-in's connection is read meanwhile, so every X
    // error that earlier requests brought in has reached the process's handler when it returns.
    void showAndClose (Plugin& plugin, ViewFrame& frame, const qvtest::x11::HostWindow& window)
    {
        EditorView view (*plugin.controller (), frame, window.id ());
        ASSERT_TRUE (view.isAttached ());
        ASSERT_TRUE (loop.runUntil ([&] { return shown (window); }, 10s));
        loop.run (100ms);
        view.remove ();
        loop.run (50ms);
        XSync (display, False);
    }

    bool shown (const qvtest::x11::HostWindow& window)
    {
        return qvtest::sessions::editorShown (window, GetParam ().editor == Editor::instrument);
    }

    Display* display = nullptr;
    HostRunLoop loop;
};

TEST_P (QuickClose, NoXErrorAndNothingLeftBehind)
{
    const auto served = GetParam ().served;
    const auto* bundle = module (GetParam ().editor);
    ASSERT_NE (bundle, nullptr);
    std::string error;
    auto plugin = Plugin::create (*bundle, error);
    ASSERT_NE (plugin, nullptr) << error;
    qvtest::x11::HostWindow window (10, 100, qvtest::editor_layout::width, qvtest::editor_layout::height);
    ASSERT_TRUE (window.isOpen ());
    ViewFrame frame (&loop);
    qvtest::Watchdog watchdog (120s, "editors closed right after opening");

    // The first editor of the process makes what JUCE keeps for good (atoms, cursors, its
    // connection's own windows).
    showAndClose (*plugin, frame, window);
    qvtest::xres::recordErrors ();
    const auto before = qvtest::xres::ofThisProcess (display);

    for (int i = 0; i < cycles; ++i)
    {
        EditorView view (*plugin->controller (), frame, window.id ());
        ASSERT_TRUE (view.isAttached ());
        serve (served);
        view.remove ();
        serve (served);
    }
    showAndClose (*plugin, frame, window);

    const auto after = qvtest::xres::ofThisProcess (display);
    const auto errors = qvtest::xres::errorsSoFar ();
    std::printf ("%d %s closed %s after opening: %zu X errors; X server: %s\n", cycles,
                 GetParam ().editor == Editor::instrument ? "editors" : "message panels",
                 served.count () == 0 ? "with nothing served"
                                      : ("with " + std::to_string (served.count ()) + " ms served").c_str (),
                 errors.size (), qvtest::xres::difference (before, after).c_str ());
    EXPECT_TRUE (errors.empty ()) << qvtest::xres::describeErrors ();
    EXPECT_EQ (after.resources, before.resources) << qvtest::xres::difference (before, after);
    EXPECT_EQ (after.pixmapBytes, before.pixmapBytes);
}

INSTANTIATE_TEST_SUITE_P (Pumps, QuickClose,
                          ::testing::Values (Case{Editor::instrument, 0ms}, Case{Editor::instrument, 1ms},
                                             Case{Editor::instrument, 5ms}, Case{Editor::instrument, 20ms},
                                             Case{Editor::panel, 0ms}, Case{Editor::panel, 1ms},
                                             Case{Editor::panel, 5ms}, Case{Editor::panel, 20ms}),
                          nameOf);

} // namespace
