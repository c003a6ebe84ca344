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

#include "RawVst3Host.h"
#include "Vst2Host.h"
#include "XServerUsage.h"

#include <pluginterfaces/gui/iplugview.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using namespace Steinberg;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// Ends the process when a round has not come back in time.
class Watchdog
{
  public:
    Watchdog (std::chrono::seconds limit, std::string what) : task (std::move (what))
    {
        thread = std::thread (
            [this, limit]
            {
                std::unique_lock<std::mutex> guard (lock);
                if (!done.wait_for (guard, limit, [this] { return finished; }))
                {
                    std::fprintf (stderr, "watchdog: %s did not come back within %lld s: a hang\n",
                                  task.c_str (), static_cast<long long> (limit.count ()));
                    std::fflush (stderr);
                    std::_Exit (3);
                }
            });
    }
    ~Watchdog ()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
        }
        done.notify_all ();
        thread.join ();
    }
    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

  private:
    std::string task;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's side of an editor: its frame, and (when the host offers one) the run loop that the
// plug-in's descriptors and timers are served from, on the host's thread.
class Frame final : public IPlugFrame, public Linux::IRunLoop
{
  public:
    explicit Frame (bool offersRunLoop) : runLoop (offersRunLoop) {}
    virtual ~Frame () = default;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (runLoop && FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        return *obj != nullptr ? kResultOk : kNoInterface;
    }
    // The frame lives on the test's stack, longer than any view.
    uint32 PLUGIN_API addRef () override { return 1; }
    uint32 PLUGIN_API release () override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({handler, fd});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin (), handlers.end (),
                                        [handler] (const auto& entry) { return entry.handler == handler; }),
                        handlers.end ());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler,
                                      Linux::TimerInterval milliseconds) override
    {
        timers.push_back ({handler, std::chrono::milliseconds (milliseconds), Clock::now ()});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin (), timers.end (),
                                      [handler] (const auto& entry) { return entry.handler == handler; }),
                      timers.end ());
        return kResultOk;
    }

    // Runs the host's loop for a while: the plug-in's descriptors and timers when it registered
    // any, otherwise just time passing (the plug-in's own message thread does the work).
    void run (std::chrono::milliseconds duration)
    {
        const auto end = Clock::now () + duration;
        while (Clock::now () < end)
        {
            std::vector<pollfd> fds;
            for (const auto& entry : handlers)
                fds.push_back ({entry.fd, POLLIN, 0});
            if (fds.empty ())
            {
                std::this_thread::sleep_for (5ms);
            }
            else
            {
                poll (fds.data (), fds.size (), 5);
                for (const auto& ready : fds)
                    if ((ready.revents & POLLIN) != 0)
                        for (const auto& entry : std::vector<Handler> (handlers))
                            if (entry.fd == ready.fd && isRegistered (entry.handler))
                                entry.handler->onFDIsSet (entry.fd);
            }
            for (auto& timer : std::vector<Timer> (timers))
                if (Clock::now () - timer.last >= timer.interval && isRegistered (timer.handler))
                {
                    timer.handler->onTimer ();
                    for (auto& kept : timers)
                        if (kept.handler == timer.handler)
                            kept.last = Clock::now ();
                }
        }
    }

  private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point last;
    };

    bool isRegistered (Linux::IEventHandler* handler) const
    {
        return std::any_of (handlers.begin (), handlers.end (),
                            [handler] (const auto& entry) { return entry.handler == handler; });
    }
    bool isRegistered (Linux::ITimerHandler* handler) const
    {
        return std::any_of (timers.begin (), timers.end (),
                            [handler] (const auto& entry) { return entry.handler == handler; });
    }

    bool runLoop;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

#pragma GCC diagnostic pop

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

    // One editor: created, attached to the parent window, shown for a while, removed, released.
    // The attach must succeed unless the parent given is no window any more.
    void openAndCloseEditor (qvtest::vst3::Plugin& plugin, Frame& frame, std::chrono::milliseconds shown,
                             Window parentGiven = 0)
    {
        IPlugView* view = plugin.controller ()->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        view->setFrame (&frame);
        const auto attached = view->attached (
            reinterpret_cast<void*> (parentGiven != 0 ? parentGiven : parent), kPlatformTypeX11EmbedWindowID);
        if (parentGiven == 0)
        {
            EXPECT_EQ (attached, kResultTrue);
        }
        frame.run (shown);
        view->removed ();
        view->setFrame (nullptr);
        view->release ();
        frame.run (20ms);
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
};

// A host that offers its run loop, as the common DAWs do: the plug-in's X connection and timers
// are served on the host's thread.
TEST_F (SessionCycles, EditorOpensLeaveNothingBehind)
{
    auto module = loadModule ();
    ASSERT_NE (module, nullptr);
    auto plugin = makePlugin (*module);
    ASSERT_NE (plugin, nullptr);
    Frame frame (true);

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
    Frame frame (false);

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
    Frame frame (false);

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
    Frame frame (true);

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
