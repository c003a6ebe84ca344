// The easing thread on a real message loop: what it writes, when, and how it ends.
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace juce;

namespace
{

// Records every write the glide makes, with the time it landed.
struct RecordingSource : Value::ValueSource
{
    explicit RecordingSource (double initial) : current (initial) {}

    // The glide thread writes while the test thread reads, so every access to the value and the
    // record is taken under the lock.
    var getValue() const override
    {
        const ScopedLock sl (lock);
        return current;
    }

    void setValue (const var& v) override
    {
        const ScopedLock sl (lock);
        current = static_cast<double> (v);
        writes.push_back ({ Time::getMillisecondCounterHiRes(), current });
    }

    struct Write { double timeMs; double value; };

    // Returns a copy made under the lock, so the caller can iterate it while the glide keeps
    // writing.
    std::vector<Write> recorded() const
    {
        const ScopedLock sl (lock);
        return writes;
    }

    CriticalSection lock;
    double current;
    std::vector<Write> writes;
};

struct Glide : testing::Test
{
    void SetUp() override
    {
        // The source is reference-counted and stays alive through this pointer. The shared Value
        // wraps it, and followValue ties the glide to that Value.
        source = new RecordingSource (0.0);
        shared = Value (source.get());
        glide.followValue (shared);
    }

    bool runUntilStopped (int timeoutMs = 5000)
    {
        // Writes wait for the message lock, so the loop must be dispatched for the glide to
        // progress and finish.
        return qvtest::dispatchUntil ([this] { return ! glide.isThreadRunning(); }, timeoutMs);
    }

    ReferenceCountedObjectPtr<RecordingSource> source;
    Value shared;
    ValueTransitionThread glide;
};

TEST_F (Glide, RisesLinearlyWithElapsedTimeInStepsOfAbout50ms)
{
    const auto begin = Time::getMillisecondCounterHiRes();
    glide.startTransition (1.0f, 1.0);
    EXPECT_EQ (glide.getThreadName(), String ("Value Easing Thread"));
    ASSERT_TRUE (runUntilStopped());
    const auto end = Time::getMillisecondCounterHiRes();

    const auto writes = source->recorded();
    ASSERT_GE (writes.size(), 5u);
    EXPECT_LE (writes.size(), 22u);   // 1000 ms / 50 ms + 1 at most
    EXPECT_DOUBLE_EQ (writes.back().value, 1.0);
    EXPECT_GE (end - writes.back().timeMs, 45.0);   // the thread pauses once more before it ends

    // Each write is compared with the elapsed share of the 1 s glide, for example a write 500 ms
    // in expects 0.5 ± 0.1. Writes must also never fall back and must be at least 45 ms apart.
    for (size_t i = 0; i < writes.size(); ++i)
    {
        // Progress is taken just before the lock, so a write may trail its time slightly.
        const auto expected = jlimit (0.0, 1.0, (writes[i].timeMs - begin) / 1000.0);
        EXPECT_NEAR (writes[i].value, expected, 0.1) << "write " << i;

        if (i > 0)
        {
            EXPECT_GE (writes[i].value, writes[i - 1].value);
            EXPECT_GE (writes[i].timeMs - writes[i - 1].timeMs, 45.0) << "write " << i;
        }
    }
}

TEST_F (Glide, ATargetEqualToThePresentValueWritesNothing)
{
    // The assignment itself records a write through setValue, so the count is taken after it.
    shared = 0.25;
    const auto before = source->recorded().size();
    glide.startTransition (0.25f, 1.0);
    ASSERT_TRUE (runUntilStopped (1000));
    EXPECT_EQ (source->recorded().size(), before);
}

TEST_F (Glide, RestartingMidwayContinuesFromTheValueReached)
{
    glide.startTransition (1.0f, 1.0);
    qvtest::dispatchFor (300);
    const auto reached = static_cast<double> (shared.getValue());
    ASSERT_GT (reached, 0.0);

    const auto restartBegin = Time::getMillisecondCounterHiRes();
    // The restart must return within 150 ms rather than wait out the old glide. Its first write
    // starts from the value already reached and heads down towards -1.
    glide.startTransition (-1.0f, 0.2);
    EXPECT_LT (Time::getMillisecondCounterHiRes() - restartBegin, 150.0);
    const auto firstOfNewGlide = source->recorded().size();
    ASSERT_TRUE (runUntilStopped());

    const auto writes = source->recorded();
    ASSERT_GT (writes.size(), firstOfNewGlide);
    EXPECT_LE (writes[firstOfNewGlide].value, reached + 1e-9);
    EXPECT_GT (writes[firstOfNewGlide].value, reached - 0.5);
    EXPECT_DOUBLE_EQ (writes.back().value, -1.0);
}

TEST_F (Glide, AnExitWhileWaitingForTheMessageLockWritesNothing)
{
    // This thread is the message thread and does not dispatch, so the lock cannot be had.
    glide.startTransition (1.0f, 1.0);
    Thread::sleep (100);
    glide.signalThreadShouldExit();
    EXPECT_TRUE (glide.waitForThreadToExit (2000));
    EXPECT_TRUE (source->recorded().empty());
}

// After the thread is destroyed no further write lands. The source's count returning to 1 shows
// that the glide and the Value released it.
TEST (GlideLifetime, DestroyingTheThreadMidGlideEndsItBeforeTheValueGoes)
{
    ReferenceCountedObjectPtr<RecordingSource> source (new RecordingSource (0.0));

    {
        Value shared (source.get());
        auto glide = std::make_unique<ValueTransitionThread>();
        glide->followValue (shared);
        glide->startTransition (1.0f, 1.0);
        qvtest::dispatchFor (120);
        glide.reset();
    }

    const auto count = source->recorded().size();
    qvtest::dispatchFor (120);
    EXPECT_EQ (source->recorded().size(), count);
    EXPECT_EQ (source->getReferenceCount(), 1);
}

} // namespace
