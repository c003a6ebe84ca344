// A long session in a few minutes: editors opened and closed, instances made and released,
// modules loaded and unloaded, again and again. After a few rounds to settle, every further round
// must leave the X server's resources of this process as they were and the in-use heap (nearly)
// where it was. The X server is a bare one, with no window manager, so JUCE's windows meet the
// atoms such a server lacks; every X error reaching the host is recorded.
//
// The host here is the raw VST3 host (the editor in an X window of the test's own) and the raw
// VST 2.4 host; nothing of JUCE runs in the test's own code. A watchdog ends a round that does not
// come back, so a deadlock fails the test instead of stopping the run.

// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "EditorHost.h"
#include "RawVst3Host.h"
#include "Vst2Host.h"
#include "Watchdog.h"
#include "XServerUsage.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
using namespace Steinberg;
using namespace std::chrono_literals;
using qvtest::Watchdog;
using qvtest::vst3::EditorView;
using qvtest::vst3::HostRunLoop;
using qvtest::vst3::ViewFrame;

// In-use heap bytes of the process (small blocks and mapped ones). Meaningless under the
// sanitizers, whose allocators are not malloc's. The figure also counts the blocks that
// threads keep cached for reuse, so it wanders by some hundred bytes a round with nothing kept
// (a trace of every allocation shows no block left behind by these rounds); a module that leaves
// its set-up behind on every unload costs ten kilobytes and more a round.
constexpr long heapSlackPerRound = 2048;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool heapIsMeasurable = false;
#else
constexpr bool heapIsMeasurable = true;
#endif

long inUseHeap ()
{
    const auto info = mallinfo2 ();
    return static_cast<long> (info.uordblks + info.hblkhd);
}

class SessionCycles : public ::testing::Test
{
  protected:
    void SetUp () override
    {
        qvtest::xres::recordErrors ();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display: run under scripts/with-x-server.sh";
        ASSERT_TRUE (qvtest::xres::available (display)) << "the X server has no X-Resource 1.2";
        const auto screen = DefaultScreen (display);
        parent = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
    }

    void TearDown () override
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, parent);
        XCloseDisplay (display);
    }

    std::unique_ptr<qvtest::vst3::Module> loadModule ()
    {
        std::string error;
        auto module = qvtest::vst3::Module::load (QV_BUNDLE_PATH, error);
        EXPECT_NE (module, nullptr) << error;
        return module;
    }

    std::unique_ptr<qvtest::vst3::Plugin> makePlugin (const qvtest::vst3::Module& module)
    {
        std::string error;
        auto plugin = qvtest::vst3::Plugin::create (module, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    // One editor: created, attached to the parent window, shown for a while (the host's loop
    // running), removed, released. The attach must succeed unless the parent given is no window
    // any more.
    void openAndCloseEditor (qvtest::vst3::Plugin& plugin, ViewFrame& frame, std::chrono::milliseconds shown,
                             Window parentGiven = 0)
    {
        {
            EditorView view (*plugin.controller (), frame, parentGiven != 0 ? parentGiven : parent);
            ASSERT_NE (view.get (), nullptr);
            ASSERT_EQ (view.get ()->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
            if (parentGiven == 0)
            {
                EXPECT_TRUE (view.isAttached ());
            }
            loop.run (shown);
        }
        loop.run (20ms);
    }

    qvtest::xres::Usage usage () { return qvtest::xres::ofThisProcess (display); }

    // Runs `round` `settle` times, then `rounds` times more between two readings of the X
    // server and the heap; the differences must be nothing in the server and at most `heapSlack`
    // heap bytes per round.
    void expectNoGrowth (const char* what, int settle, int rounds, long heapSlack,
                         const std::function<void ()>& round)
    {
        for (int i = 0; i < settle; ++i)
            round ();
        XSync (display, False);
        const auto serverBefore = usage ();
        const auto heapBefore = inUseHeap ();
        for (int i = 0; i < rounds; ++i)
            round ();
        XSync (display, False);
        const auto serverAfter = usage ();
        const auto heapAfter = inUseHeap ();

        const double heapPerRound = static_cast<double> (heapAfter - heapBefore) / rounds;
        std::printf ("%s: %d rounds; X server: %s (%d clients, %ld resources, %ld colormaps); heap %+.1f "
                     "bytes a round\n",
                     what, rounds, qvtest::xres::difference (serverBefore, serverAfter).c_str (),
                     serverAfter.clients, serverAfter.total (), serverAfter.count ("COLORMAP"), heapPerRound);

        EXPECT_EQ (serverAfter.count ("COLORMAP"), serverBefore.count ("COLORMAP")) << what;
        EXPECT_EQ (serverAfter.resources, serverBefore.resources)
            << what << ": " << qvtest::xres::difference (serverBefore, serverAfter);
        EXPECT_EQ (serverAfter.pixmapBytes, serverBefore.pixmapBytes) << what;
        if (heapIsMeasurable)
        {
            EXPECT_LE (heapPerRound, static_cast<double> (heapSlack)) << what;
        }
    }

    void expectNoBadAtom ()
    {
        EXPECT_EQ (qvtest::xres::countErrors (BadAtom), 0) << qvtest::xres::describeErrors ();
    }

    Display* display = nullptr;
    Window parent = 0;
    // The host's run loop; a frame that does not offer it leaves it just letting time pass.
    HostRunLoop loop;
};

// A host that offers its run loop, as the common DAWs do: the plug-in's X connection and timers
// are served on the host's thread.
TEST_F (SessionCycles, EditorOpensLeaveNothingBehind)
{
    auto module = loadModule ();
    ASSERT_NE (module, nullptr);
    auto plugin = makePlugin (*module);
    ASSERT_NE (plugin, nullptr);
    ViewFrame frame (&loop);

    Watchdog watchdog (120s, "editor rounds with a run loop");
    expectNoGrowth ("editor open and close", 3, 25, heapSlackPerRound,
                    [&] { openAndCloseEditor (*plugin, frame, 100ms); });
    expectNoBadAtom ();
}

// A host that offers no run loop: JUCE's own message thread serves the plug-in's X connection
// while the host's thread attaches and removes the editor.
TEST_F (SessionCycles, EditorOpensWithoutRunLoopNeitherHangNorLeave)
{
    auto module = loadModule ();
    ASSERT_NE (module, nullptr);
    auto plugin = makePlugin (*module);
    ASSERT_NE (plugin, nullptr);
    ViewFrame frame (nullptr);

    Watchdog watchdog (240s, "editor rounds without a run loop");
    expectNoGrowth ("editor open and close, no run loop", 3, 100, heapSlackPerRound,
                    [&] { openAndCloseEditor (*plugin, frame, 30ms); });
    expectNoBadAtom ();
}

// A host without a run loop whose window is gone by the time the editor is attached to it (the
// user closed it meanwhile): the server answers the plug-in's requests with errors while its
// message thread is busy with the same display. The attach may fail; it must come back, every time.
TEST_F (SessionCycles, EditorAttachedToAGoneWindowWithoutRunLoopComesBack)
{
    auto module = loadModule ();
    ASSERT_NE (module, nullptr);
    auto plugin = makePlugin (*module);
    ASSERT_NE (plugin, nullptr);
    ViewFrame frame (nullptr);

    Watchdog watchdog (120s, "attaching to gone windows without a run loop");
    for (int i = 0; i < 30; ++i)
    {
        const Window gone = XCreateSimpleWindow (display, parent, 0, 0, 100, 100, 0, 0, 0);
        XDestroyWindow (display, gone);
        XSync (display, False);
        openAndCloseEditor (*plugin, frame, 20ms, gone);
    }
    expectNoBadAtom ();
}

// Without a window manager the server lacks the window manager's atoms: no request of the
// plug-in's may name a missing one, neither when the window opens nor while it is shown.
TEST_F (SessionCycles, NoXErrorsWithoutWindowManager)
{
    auto module = loadModule ();
    ASSERT_NE (module, nullptr);
    auto plugin = makePlugin (*module);
    ASSERT_NE (plugin, nullptr);
    ViewFrame frame (&loop);

    Watchdog watchdog (60s, "an editor shown for a second");
    openAndCloseEditor (*plugin, frame, 1000ms);
    XSync (display, False);
    EXPECT_TRUE (qvtest::xres::errorsSoFar ().empty ()) << qvtest::xres::describeErrors ();
}

// The last instance released and a new one made: the adapter's hosted Quorvalin.so goes with
// the last instance and comes back with the next.
TEST_F (SessionCycles, InstanceReloadsLeaveNothingBehind)
{
    auto module = loadModule ();
    ASSERT_NE (module, nullptr);
    std::vector<float> left, right;

    Watchdog watchdog (120s, "instance rounds");
    expectNoGrowth ("instance release and remake", 3, 30, heapSlackPerRound,
                    [&]
                    {
                        auto plugin = makePlugin (*module);
                        ASSERT_NE (plugin, nullptr);
                        ASSERT_TRUE (plugin->activate (48000.0, 256));
                        ASSERT_TRUE (plugin->process (256, {{0, 60, 1.0f}}, left, right));
                    });
}

// The whole VST3 module unloaded and loaded again (a host's rescan), with one instance each time.
TEST_F (SessionCycles, Vst3ModuleReloadsLeaveNothingBehind)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer names no frame of a module that was unloaded and loaded again, so the
    // suppressions of JUCE's own races (tests/support/tsan.supp) no longer match there; the
    // threads of one load are covered by the other tests.
    GTEST_SKIP () << "ThreadSanitizer cannot symbolise a reloaded module";
#endif
    std::vector<float> left, right;
    Watchdog watchdog (180s, "VST3 module rounds");
    expectNoGrowth ("VST3 module unload and reload", 3, 20, heapSlackPerRound,
                    [&]
                    {
                        auto module = loadModule ();
                        ASSERT_NE (module, nullptr);
                        auto plugin = makePlugin (*module);
                        ASSERT_NE (plugin, nullptr);
                        ASSERT_TRUE (plugin->activate (48000.0, 256));
                        ASSERT_TRUE (plugin->process (256, {{0, 60, 1.0f}}, left, right));
                    });
}

// Quorvalin.so opened and closed by a VST 2.4 host that scans it: entry point, one instance, close.
TEST_F (SessionCycles, Vst2ModuleReloadsLeaveNothingBehind)
{
    Watchdog watchdog (120s, "VST2 module rounds");
    expectNoGrowth ("VST2 module unload and reload", 3, 30, heapSlackPerRound,
                    [&]
                    {
                        void* handle = dlopen (QV_INSTRUMENT_MODULE, RTLD_NOW | RTLD_LOCAL);
                        ASSERT_NE (handle, nullptr) << dlerror ();
                        auto entry =
                            reinterpret_cast<qvtest::vst2::EntryPoint> (dlsym (handle, "VSTPluginMain"));
                        ASSERT_NE (entry, nullptr);
                        {
                            qvtest::vst2::Instance instance (entry);
                            ASSERT_NE (instance.get (), nullptr);
                            instance.startProcessing (48000.0f, 256);
                            instance.render (512, 256);
                        }
                        dlclose (handle);
                    });
}

} // namespace
