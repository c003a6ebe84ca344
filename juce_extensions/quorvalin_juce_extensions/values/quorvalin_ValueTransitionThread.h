// A thread that moves one juce::Value in a straight line to a target, one write about every
// 50 ms, each made while holding JUCE's message-manager lock.
#pragma once

namespace juce
{

class ValueTransitionThread  : public Thread
{
public:
    /** Any thread. The thread is named "Value Easing Thread" and is not started. */
    ValueTransitionThread();

    /** Asks the glide to end and waits for it (no time-out) before any member is released. */
    ~ValueTransitionThread() override;

    /** Caller's thread; may block up to 100 ms while a running glide stops, then starts the
        thread again towards target over the given time. */
    void startTransition (float newTarget, double seconds);

    /** Caller's thread, only while the thread is not running: makes easedValue share v's source. */
    void followValue (const Value& v);

    /** The glide thread. */
    void run() override;

    // Written only while the thread is stopped (the running thread rewrites startTimeMs once).
    float target = 0.0f;
    double startTimeMs = 0.0;
    float durationMs = 0.0f;
    Value easedValue;

private:
    JUCE_DECLARE_NON_COPYABLE (ValueTransitionThread)
};

} // namespace juce
