// The host's side of plug-in editors as a Linux DAW has it: one run loop on the host's UI thread
// that serves every plug-in's descriptors and timers, however many views are open; a frame per
// view that answers that run loop; and a view's life from createView to release.
//
// Everything here runs on the thread that plays the host's UI thread, and is not thread-safe.
#pragma once

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <chrono>
#include <functional>
#include <vector>

namespace qvtest::vst3
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's run loop. It keeps what plug-ins register (a handler may register several
// descriptors; unregistering a handler drops all of its descriptors, as the SDK's loop does) and
// serves them only while one of the run calls below runs.
class HostRunLoop final : public Steinberg::Linux::IRunLoop
{
  public:
    HostRunLoop () = default;
    virtual ~HostRunLoop () = default;
    HostRunLoop (const HostRunLoop&) = delete;
    HostRunLoop& operator= (const HostRunLoop&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    // The loop lives on the test's stack, longer than any view.
    Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
    Steinberg::uint32 PLUGIN_API release () override { return 1; }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // Serves descriptors and timers for the whole duration (sleeping in 5 ms slices when nothing
    // is registered). A handler or timer unregistered during the pass is not called again.
    void run (std::chrono::milliseconds duration);
    // The same until done() answers true (asked after every pass) or the limit is reached; true
    // when done.
    bool runUntil (const std::function<bool ()>& done, std::chrono::milliseconds limit);

    // What is registered now: descriptors (with their handlers) and timers.
    int numDescriptors () const { return static_cast<int> (handlers.size ()); }
    int numTimers () const { return static_cast<int> (timers.size ()); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Handler
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point last;
    };

    void servePass ();
    bool isRegistered (Steinberg::Linux::IEventHandler* handler, int fd) const;
    bool isRegistered (Steinberg::Linux::ITimerHandler* handler) const;

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The host's frame around one view. With a run loop it answers IRunLoop with that loop (shared
// by every frame of the host); without one it answers only IPlugFrame, as a host without a run
// loop does.
class ViewFrame final : public Steinberg::IPlugFrame
{
  public:
    explicit ViewFrame (HostRunLoop* loop) : runLoop (loop) {}
    virtual ~ViewFrame () = default;
    ViewFrame (const ViewFrame&) = delete;
    ViewFrame& operator= (const ViewFrame&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override;
    // The frame lives on the test's stack, longer than its view.
    Steinberg::uint32 PLUGIN_API addRef () override { return 1; }
    Steinberg::uint32 PLUGIN_API release () override { return 1; }

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    int numResizeRequests () const { return resizeRequests; }

  private:
    HostRunLoop* runLoop;
    int resizeRequests = 0;
};

#pragma GCC diagnostic pop

// One editor view of a controller: created, given its frame and attached to an X11 window of the
// host's on construction; removed, given no frame and released by remove() or destruction.
class EditorView
{
  public:
    EditorView (Steinberg::Vst::IEditController& controller, ViewFrame& frame, unsigned long parentWindow);
    ~EditorView ();
    EditorView (const EditorView&) = delete;
    EditorView& operator= (const EditorView&) = delete;

    // Null when the controller made no view.
    Steinberg::IPlugView* get () const { return view; }
    // Whether attached() answered kResultTrue.
    bool isAttached () const { return attached; }
    // The view's size as it reports it (all zero without a view).
    Steinberg::ViewRect size () const;
    // removed (when attached), setFrame (nullptr), release; only the first call does anything.
    void remove ();

  private:
    Steinberg::IPlugView* view = nullptr;
    bool attached = false;
};

} // namespace qvtest::vst3
