// The easing thread: one write about every 50 ms under the message-manager lock.
namespace juce
{

ValueTransitionThread::ValueTransitionThread()
    : Thread ("Value Easing Thread")
{
}

ValueTransitionThread::~ValueTransitionThread()
{
    // A pending message-manager lock attempt gives up as soon as the exit is signalled, and the
    // run loop notices it within one 50 ms pause.
    stopThread (-1);
}

void ValueTransitionThread::startTransition (float newTarget, double seconds)
{
    if (isThreadRunning())
        stopThread (100);

    target = newTarget;
    durationMs = quorvalin::toFloat (seconds * 1000.0);
    startTimeMs = Time::getMillisecondCounterHiRes();

    if (! isThreadRunning())
        startThread();
}

void ValueTransitionThread::followValue (const Value& v)
{
    easedValue.referTo (v);
}

void ValueTransitionThread::run()
{
    if (quorvalin::toFloat (static_cast<double> (easedValue.getValue())) == target)
        return;

    startTimeMs = Time::getMillisecondCounterHiRes();
    const auto startValue = static_cast<double> (easedValue.getValue());
    const auto duration = static_cast<double> (durationMs);
    auto progress = 0.0;

    for (;;)
    {
        if (threadShouldExit())
            return;

        // Starters never hand over a duration below 5 ms; anything not positive (or NaN) from a
        // direct caller just lands on the target.
        progress = duration > 0.0 ? jlimit (0.0, 1.0, (Time::getMillisecondCounterHiRes() - startTimeMs) / duration)
                                  : 1.0;

        if (threadShouldExit())
        {
            Thread::sleep (50);
            return;
        }

        {
            const MessageManagerLock lock (Thread::getCurrentThread());

            if (lock.lockWasGained())
                easedValue = ((static_cast<double> (target) - startValue) * progress + startValue);
        }

        Thread::sleep (50);

        if (! (progress < 1.0))
            return;
    }
}

} // namespace juce
