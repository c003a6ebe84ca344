// Running JUCE's message loop from a test, as a host's UI thread runs it: for a while, until
// something happened, or until what was posted before has been delivered. Header-only, so that it
// serves programs on the shared JUCE runtime and programs on the plug-in's own JUCE build alike.
// Every function here must be called on the message thread.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qvtest
{

/** Runs the message loop for a while, delivering whatever is pending. */
inline void dispatchFor (int ms)
{
    juce::MessageManager::getInstance ()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until done() holds or timeoutMs passed; true when done() held. done() is
    asked again after every sliceMs of running the loop (0: after each pass over what is pending,
    for tests that take many short steps). */
inline bool dispatchUntil (const std::function<bool ()>& done, int timeoutMs = 3000, int sliceMs = 5)
{
    const auto end = juce::Time::getMillisecondCounterHiRes () + timeoutMs;

    while (!done ())
    {
        if (juce::Time::getMillisecondCounterHiRes () > end)
            return false;

        dispatchFor (sliceMs);
    }

    return true;
}

/** Runs the message loop until everything posted before this call has been delivered (the queue
    is first in, first out); true unless that took longer than timeoutMs. */
inline bool deliverPending (int timeoutMs = 3000, int sliceMs = 5)
{
    auto arrived = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    return dispatchUntil ([&arrived] { return arrived->load (); }, timeoutMs, sliceMs);
}

} // namespace qvtest
