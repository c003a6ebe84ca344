// The host's run loop, a view's frame and a view's life; see EditorHost.h.
#include "EditorHost.h"

#include <poll.h>

#include <algorithm>
#include <thread>

namespace qvtest::vst3
{
using namespace Steinberg;
using namespace std::chrono_literals;

// FUnknown and IRunLoop are answered with the same pointer. No reference is added because
// reference counting is a no-op for this loop.
tresult PLUGIN_API HostRunLoop::queryInterface (const TUID queried, void** obj)
{
    *obj = nullptr;
    if (FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        *obj = static_cast<Linux::IRunLoop*> (this);
    return *obj != nullptr ? kResultOk : kNoInterface;
}

tresult PLUGIN_API HostRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // The same handler with the same descriptor is kept once. The same handler with another
    // descriptor adds an entry, so one handler can watch several descriptors.
    if (!isRegistered (handler, fd))
        handlers.push_back ({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Every entry of the handler goes, whatever its descriptor. A handler that was never
    // registered still gets kResultOk.
    handlers.erase (std::remove_if (handlers.begin (), handlers.end (),
                                    [handler] (const Handler& entry) { return entry.handler == handler; }),
                    handlers.end ());
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // last starts at registration, so the first onTimer comes one interval later, not on the next
    // pass.
    timers.push_back ({handler, std::chrono::milliseconds (milliseconds), Clock::now ()});
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin (), timers.end (),
                                  [handler] (const Timer& entry) { return entry.handler == handler; }),
                  timers.end ());
    return kResultOk;
}

bool HostRunLoop::isRegistered (Linux::IEventHandler* handler, int fd) const
{
    return std::any_of (handlers.begin (), handlers.end (),
                        [&] (const Handler& entry) { return entry.handler == handler && entry.fd == fd; });
}

bool HostRunLoop::isRegistered (Linux::ITimerHandler* handler) const
{
    return std::any_of (timers.begin (), timers.end (),
                        [handler] (const Timer& entry) { return entry.handler == handler; });
}

void HostRunLoop::servePass ()
{
    if (handlers.empty ())
    {
        // Without descriptors there is nothing to poll, so the sleep keeps run() from spinning
        // between timer checks.
        std::this_thread::sleep_for (5ms);
    }
    else
    {
        std::vector<pollfd> fds;
        for (const auto& entry : handlers)
            fds.push_back ({entry.fd, POLLIN, 0});
        // The poll waits at most 5 ms, and its result is ignored; readiness is read from each
        // revents field. A hang-up or error also counts as ready, so the handler gets to see it.
        poll (fds.data (), fds.size (), 5);
        // A callback may register or unregister: work on copies, and ask again before each call.
        const auto registered = handlers;
        // A descriptor registered by several handlers calls each of them that is still registered
        // after the earlier callbacks.
        for (const auto& ready : fds)
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                for (const auto& entry : registered)
                    if (entry.fd == ready.fd && isRegistered (entry.handler, entry.fd))
                        entry.handler->onFDIsSet (entry.fd);
    }

    // The timer list is iterated over a copy, because onTimer may register or unregister timers.
    for (const auto& timer : std::vector<Timer> (timers))
    {
        if (Clock::now () - timer.last < timer.interval || !isRegistered (timer.handler))
            continue;
        timer.handler->onTimer ();
        // last is set after onTimer returns, so the interval runs from the end of the call. Every
        // entry with that handler is updated.
        for (auto& kept : timers)
            if (kept.handler == timer.handler)
                kept.last = Clock::now ();
    }
}

void HostRunLoop::run (std::chrono::milliseconds duration)
{
    const auto end = Clock::now () + duration;
    // The do-while serves at least one pass, even for a zero duration.
    do
        servePass ();
    while (Clock::now () < end);
}

bool HostRunLoop::runUntil (const std::function<bool ()>& done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now () + limit;
    // When done() is already true, this returns true without serving a pass.
    while (!done ())
    {
        if (Clock::now () >= end)
            return false;
        servePass ();
    }
    return true;
}

//==============================================================================
tresult PLUGIN_API ViewFrame::queryInterface (const TUID queried, void** obj)
{
    *obj = nullptr;
    // The frame answers IRunLoop only with a loop. Without one, a plug-in that asks the frame for
    // a run loop gets kNoInterface.
    if (FUnknownPrivate::iidEqual (queried, IPlugFrame::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
        *obj = static_cast<IPlugFrame*> (this);
    else if (runLoop != nullptr && FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid))
        *obj = static_cast<Linux::IRunLoop*> (runLoop);
    return *obj != nullptr ? kResultOk : kNoInterface;
}

tresult PLUGIN_API ViewFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    // Every request is counted, even one with a null argument. A valid request is applied at once
    // through the view's onSize, and its result is passed back.
    ++resizeRequests;
    return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
}

//==============================================================================
EditorView::EditorView (Vst::IEditController& controller, ViewFrame& frame, unsigned long parentWindow)
    : view (controller.createView (Vst::ViewType::kEditor))
{
    // With no view, attached stays false and remove() does nothing.
    if (view == nullptr)
        return;
    // The frame is set before attached(), so during attached() the plug-in can already query the
    // frame for the run loop.
    view->setFrame (&frame);
    attached = view->attached (reinterpret_cast<void*> (parentWindow), kPlatformTypeX11EmbedWindowID) == kResultTrue;
}

EditorView::~EditorView ()
{
    remove ();
}

ViewRect EditorView::size () const
{
    ViewRect rect{};
    if (view != nullptr)
        view->getSize (&rect);
    return rect;
}

void EditorView::remove ()
{
    // After the first call the view is null, so later calls and the destructor do nothing.
    if (view == nullptr)
        return;
    // removed() is sent only to a view that accepted attached(), then the frame is cleared, and
    // release drops the reference that createView returned.
    if (attached)
        view->removed ();
    view->setFrame (nullptr);
    view->release ();
    view = nullptr;
    attached = false;
}

} // namespace qvtest::vst3
