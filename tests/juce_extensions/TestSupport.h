// Shared helpers of the extension tests: running the message loop until something happened,
// and counting heap allocations on the calling thread.
#pragma once

#include <quorvalin_juce_extensions/quorvalin_juce_extensions.h>
#include <functional>

namespace qvtest
{

/** Runs the message loop (this must be the message thread) until done() holds or timeoutMs
    passed; true when done() held. */
inline bool dispatchUntil (const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Runs the message loop for a while, delivering whatever is pending. */
inline void dispatchFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Counts operator new calls made on this thread while alive. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    long count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};

/** Counts change notices of a Value, delivered on the message thread. */
struct ChangeCounter  : juce::Value::Listener
{
    explicit ChangeCounter (juce::Value& v) : value (v)  { value.addListener (this); }
    ~ChangeCounter() override                           { value.removeListener (this); }
    void valueChanged (juce::Value&) override           { ++changes; }

    juce::Value& value;
    int changes = 0;
};

} // namespace qvtest
