// Several Quorvalin.vst3 editors on one host run loop, as a DAW has one: the views are closed one
// by one in every order, and after each close the user drags and double-clicks the Volume knob in
// every view still open (each must reach the host while it lasts) and where the closed one was
// (nothing may come of it). Before the last one closes, the first is opened again; no gesture may
// reach the host late, played back with the pointer elsewhere.
//
// Through the raw VST3 host under X with real pointer events (XTEST); the views sit side by side
// in windows of the test's own.

// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "EditorHost.h"
#include "EditorUser.h"
#include "HostWindow.h"
#include "RawVst3Host.h"
#include "Watchdog.h"
#include "XServerUsage.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using qvtest::sessions::User;
using qvtest::vst3::EditorView;
using qvtest::vst3::HostRunLoop;
using qvtest::vst3::Plugin;
using qvtest::vst3::ViewFrame;

// How long the user waits for a step of a gesture to reach the host before calling it unheard.
constexpr auto patience = 3000ms;

// The order in which the views are closed; its size is the number of views.
struct ClosingOrder
{
    std::vector<int> order;
};

std::string nameOf (const ::testing::TestParamInfo<ClosingOrder>& info)
{
    std::string name = "close";
    for (const int view : info.param.order)
        name += "_" + std::to_string (view);
    return name;
}

void PrintTo (const ClosingOrder& closing, std::ostream* out)
{
    *out << "closing order";
    for (const int view : closing.order)
        *out << " " << view;
}

class SharedRunLoop : public ::testing::TestWithParam<ClosingOrder>
{
  protected:
    void SetUp () override
    {
        qvtest::xres::recordErrors ();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display: run under scripts/with-x-server.sh";
    }

    void TearDown () override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The views' host windows side by side, so that the pointer reaches each without crossing another.
    static int leftOf (int view) { return 10 + view * (qvtest::editor_layout::width + 30); }

    bool serveUntilShown (const qvtest::x11::HostWindow& window)
    {
        return loop.runUntil ([&] { return qvtest::sessions::editorShown (window); }, 10s);
    }

    Display* display = nullptr;
    HostRunLoop loop;
};

TEST_P (SharedRunLoop, EveryOpenViewHearsItsGesturesAndNoneComesLate)
{
    const auto& closing = GetParam ().order;
    const auto* module = qvtest::sessions::loadedBundle ();
    ASSERT_NE (module, nullptr);
    const int count = static_cast<int> (closing.size ());
    qvtest::Watchdog watchdog (240s, "views closed in turn on one run loop");

    std::vector<std::unique_ptr<Plugin>> plugins;
    std::vector<Plugin*> instances;
    std::vector<std::unique_ptr<qvtest::x11::HostWindow>> windows;
    std::vector<std::unique_ptr<ViewFrame>> frames;
    std::vector<std::unique_ptr<EditorView>> views;
    for (int i = 0; i < count; ++i)
    {
        std::string error;
        plugins.push_back (Plugin::create (*module, error));
        ASSERT_NE (plugins.back (), nullptr) << error;
        instances.push_back (plugins.back ().get ());
        windows.push_back (std::make_unique<qvtest::x11::HostWindow> (leftOf (i), 100, qvtest::editor_layout::width,
                                                                        qvtest::editor_layout::height));
        ASSERT_TRUE (windows.back ()->isOpen ());
        frames.push_back (std::make_unique<ViewFrame> (&loop));
        views.push_back (std::make_unique<EditorView> (*plugins.back ()->controller (), *frames.back (),
                                                       windows.back ()->id ()));
        ASSERT_TRUE (views.back ()->isAttached ());
    }
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (serveUntilShown (*windows[static_cast<std::size_t> (i)])) << "view " << i;

    User user (instances, patience);
    ASSERT_TRUE (user.isAvailable ()) << "the X server has no XTEST extension";
    std::vector<bool> open (static_cast<std::size_t> (count), true);
    const auto workEveryWindow = [&]
    {
        for (int i = 0; i < count; ++i)
        {
            const auto window = windows[static_cast<std::size_t> (i)]->id ();
            const bool there = open[static_cast<std::size_t> (i)];
            user.dragVolume (i, window, there);
            user.doubleClickVolume (i, window, there);
        }
    };

    ASSERT_TRUE (qvtest::sessions::whileUserActs (loop, workEveryWindow, 60s));
    std::string trail;
    const auto close = [&] (int view)
    {
        views[static_cast<std::size_t> (view)]->remove ();
        open[static_cast<std::size_t> (view)] = false;
        trail += " " + std::to_string (view);
        const int before = user.unheard ();
        ASSERT_TRUE (qvtest::sessions::whileUserActs (loop, workEveryWindow, 60s));
        EXPECT_EQ (user.unheard (), before) << "gestures unheard after closing view(s)" << trail << ":\n"
                                            << user.unheardGestures ();
    };
    for (std::size_t i = 0; i + 1 < closing.size (); ++i)
        close (closing[i]);

    // The first view closed is opened again before the last one closes: the plug-in registers
    // with the loop again, and whatever the views had kept back would now be played.
    const int again = closing.front ();
    const auto againWindow = windows[static_cast<std::size_t> (again)]->id ();
    views[static_cast<std::size_t> (again)] =
        std::make_unique<EditorView> (*plugins[static_cast<std::size_t> (again)]->controller (),
                                      *frames[static_cast<std::size_t> (again)], againWindow);
    ASSERT_TRUE (views[static_cast<std::size_t> (again)]->isAttached ());
    ASSERT_TRUE (serveUntilShown (*windows[static_cast<std::size_t> (again)]));
    open[static_cast<std::size_t> (again)] = true;
    trail += " (" + std::to_string (again) + " again)";
    ASSERT_TRUE (qvtest::sessions::whileUserActs (loop, workEveryWindow, 60s));
    close (closing.back ());
    close (again);
    loop.run (300ms);
    EXPECT_EQ (loop.numDescriptors (), 0) << "descriptors left on the host's loop with no view open";

    const auto gestures = user.gestures ();
    std::printf ("%d views closed in the order%s: %zu gestures, %d unheard\n", count, trail.c_str (), gestures.size (),
                 user.unheard ());
    EXPECT_EQ (user.unheard (), 0);
    const auto stray = user.strayEdits ();
    EXPECT_TRUE (stray.empty ()) << "edits outside the user's gestures:\n" << stray;
    XSync (display, False);
    EXPECT_TRUE (qvtest::xres::errorsSoFar ().empty ()) << qvtest::xres::describeErrors ();
}

INSTANTIATE_TEST_SUITE_P (TwoAndThreeViews, SharedRunLoop,
                          ::testing::Values (ClosingOrder{{0, 1}}, ClosingOrder{{1, 0}}, ClosingOrder{{0, 1, 2}},
                                             ClosingOrder{{0, 2, 1}}, ClosingOrder{{1, 0, 2}}, ClosingOrder{{1, 2, 0}},
                                             ClosingOrder{{2, 0, 1}}, ClosingOrder{{2, 1, 0}}),
                          nameOf);

} // namespace
