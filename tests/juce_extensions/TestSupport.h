// Shared helpers of the extension tests: running steps on other threads, counting heap allocations
// on the calling thread and counting change notices; the message loop is run with the test
// support's MessagePump.h.
#pragma once

#include "MessagePump.h"

#include <quorvalin_juce_extensions/quorvalin_juce_extensions.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace qvtest
{

/** Runs fn on a thread of its own and waits for it, as a host's audio thread or a thread that
    creates or destroys a plug-in would run a step. */
inline void onOwnThread (const std::function<void()>& fn)
{
    std::thread thread (fn);
    thread.join();
}

/** Runs fn on a thread of its own while this, the message thread, waits without dispatching:
    true when fn returned. After guardMs the thread is given up for hung and left running. */
inline bool finishesWithoutDispatching (std::function<void()> fn, int guardMs = 5000)
{
    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([fn = std::move (fn), finished] { fn(); *finished = true; });
    const auto end = juce::Time::getMillisecondCounterHiRes() + guardMs;

    while (! finished->load() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (1);

    if (! finished->load())
    {
        thread.detach();
        return false;
    }

    thread.join();
    return true;
}

/** For death-test children: ends the process with exitCode after guardMs, so that a hang shows as
    a failure rather than as a stalled suite. */
inline void exitIfHungAfter (int guardMs, int exitCode)
{
    std::thread ([guardMs, exitCode]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (guardMs));
        std::_Exit (exitCode);
    }).detach();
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

/** Counts change notices of a Value, delivered on the message thread. It registers through the
    Value's own type, so a MidiLinkedValueObject gets its own addListener and a plain reference
    JUCE's. */
template <typename ValueType>
struct ChangeCounter  : juce::Value::Listener
{
    explicit ChangeCounter (ValueType& v) : value (v)   { value.addListener (this); }
    ~ChangeCounter() override                           { value.removeListener (this); }
    void valueChanged (juce::Value&) override           { ++changes; }

    ValueType& value;
    int changes = 0;
};

} // namespace qvtest
