// The relaying play head: its defaults, the numbers it derives from a host position, bad host
// input, the threads it is shared between, and its real-time behaviour.
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <thread>

using namespace juce;

namespace
{

// A host play head whose answer the test sets; an empty answer is "no position".
struct FakeHost : AudioPlayHead
{
    // Hands back whatever answer holds at the moment of the call, so each refresh sees the
    // position the test set just before it.
    Optional<PositionInfo> getPosition() const override  { return answer; }
    // Starts empty, so until a test assigns it the host reports no position at all.
    Optional<PositionInfo> answer;
};

// The sample time and seconds are fixed and unrelated to bpm and ppq, so a test can check that
// they are relayed unchanged rather than derived.
AudioPlayHead::PositionInfo playing (double bpm, int numerator, int denominator, double ppq, bool isPlaying = true)
{
    AudioPlayHead::PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (AudioPlayHead::TimeSignature { numerator, denominator });
    info.setPpqPosition (ppq);
    info.setTimeInSamples (12345);
    info.setTimeInSeconds (0.28);
    info.setIsPlaying (isPlaying);
    return info;
}

// A play head relaying a fake host; block() is one processing call's refresh.
struct PlayHeadRig
{
    // Without this pointer refreshFromHost has nothing to read and leaves the cache as it was, as
    // the first test shows.
    PlayHeadRig()  { head.hostPlayHead = &host; }

    // Setting the answer first matters: refreshFromHost reads the host synchronously, so the
    // refresh sees exactly this position.
    void block (const AudioPlayHead::PositionInfo& hostPosition)
    {
        host.answer = hostPosition;
        head.refreshFromHost();
    }

    FakeHost host;
    CustomPlayHead head;
};

struct HostedPlayHead : testing::Test, PlayHeadRig {};

void expectDefaults (const AudioPlayHead::PositionInfo& p)
{
    // A missing bpm becomes 0, so only a cached 120 passes.
    EXPECT_EQ (p.getBpm().orFallback (0.0), 120.0);
    EXPECT_EQ (p.getTimeSignature()->numerator, 4);
    EXPECT_EQ (p.getTimeSignature()->denominator, 4);
    EXPECT_EQ (*p.getTimeInSamples(), 0);
    EXPECT_EQ (*p.getTimeInSeconds(), 0.0);
    EXPECT_EQ (*p.getPpqPosition(), 0.0);
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_EQ (*p.getEditOriginTime(), 0.0);
    EXPECT_EQ (p.getLoopPoints()->ppqStart, 0.0);
    EXPECT_EQ (p.getLoopPoints()->ppqEnd, 0.0);
    EXPECT_EQ (p.getFrameRate()->getType(), AudioPlayHead::fps23976);
    // Bar count and host time are the two fields the defaults leave empty, while every other
    // optional field holds a value.
    EXPECT_FALSE (p.getBarCount().hasValue());
    EXPECT_FALSE (p.getHostTimeNs().hasValue());
    EXPECT_FALSE (p.getIsPlaying());
    EXPECT_FALSE (p.getIsRecording());
    EXPECT_FALSE (p.getIsLooping());
}

TEST (CustomPlayHead, ReportsJuceDefaultsBeforeAnyHostPlayHead)
{
    CustomPlayHead head;
    const auto position = head.getPosition();
    ASSERT_TRUE (position.hasValue());
    expectDefaults (*position);

    head.refreshFromHost();   // no host: nothing changes
    expectDefaults (*head.getPosition());
    // The tempo Value starts at 1.0 even though the cached position reports 120, so the two are
    // independent until a playing block arrives.
    EXPECT_DOUBLE_EQ (static_cast<double> (head.tempoValue.getValue()), 1.0);
    EXPECT_EQ (head.tempoValue.name, String ("masterBpm"));
    // No beat has been published yet, so the beat Value is still void rather than 0.
    EXPECT_TRUE (head.beatValue.getValue().isVoid());
    EXPECT_EQ (head.samplesPerBar.load(), 0u);
}

// One playing block's host input and the values expected from it; the expected values follow from
// bar length = numerator * 60 / bpm * 44100 samples, with the denominator unused (6/8 at 120 gives
// 6 * 0.5 * 44100 = 132300).
struct BarCase
{
    const char* label;
    double bpm;
    int numerator, denominator;
    double ppq;
    uint32 samplesPerBar;
    double barFraction;
    float samplesIntoBar;
    int beat;
};

// Lets gtest print a failing case by its label instead of raw bytes.
std::ostream& operator<< (std::ostream& os, const BarCase& c)  { return os << c.label; }

class PlayingBlock : public testing::TestWithParam<BarCase>, public PlayHeadRig {};

TEST_P (PlayingBlock, DerivesBarAndBeat)
{
    const auto& c = GetParam();
    block (playing (c.bpm, c.numerator, c.denominator, c.ppq));

    // For sevenFour100 the exact product 7 * 0.6 * 44100 = 185220 comes out one lower, which
    // matches the float rounding noted by the setTempo test.
    EXPECT_EQ (head.samplesPerBar.load(), c.samplesPerBar);
    // barFraction is the fractional part of ppq / numerator with the sign kept: 5.5 / 4 = 1.375
    // gives 0.375, and the pre-roll -1.5 / 4 gives -0.375 rather than 0.625.
    EXPECT_NEAR (head.barFraction, c.barFraction, 1e-6);
    // samplesIntoBar is barFraction times samplesPerBar: 0.375 * 88200 = 33075, and 0.2083333 *
    // 132300 = 27562.5 for 6/8.
    EXPECT_FLOAT_EQ (head.samplesIntoBar, c.samplesIntoBar);
    EXPECT_DOUBLE_EQ (static_cast<double> (head.tempoValue.getValue()), c.bpm);

    // The beat is the whole beats into the bar, truncated toward zero: 1.5 beats gives 1, -1.5
    // gives -1, 0.2 gives 0. Because the beat Value is only written when the beat differs from the
    // previous one, a first block on beat 0 leaves it void.
    if (c.beat == 0)
        EXPECT_TRUE (head.beatValue.getValue().isVoid());   // previous beat was 0 as well
    else
        EXPECT_EQ (static_cast<int> (head.beatValue.getValue()), c.beat);

    const auto position = head.getPosition();
    EXPECT_EQ (*position->getBpm(), c.bpm);
    EXPECT_EQ (*position->getPpqPosition(), c.ppq);
    EXPECT_TRUE (position->getIsPlaying());
}

// The test name suffix comes from each case's label via the lambda at the end.
INSTANTIATE_TEST_SUITE_P (Hosts, PlayingBlock, testing::Values (
    BarCase { "fourFour120", 120.0, 4, 4, 5.5, 88200, 0.375, 33075.0f, 1 },
    BarCase { "sevenFour100", 100.0, 7, 4, 0.0, 185219, 0.0, 0.0f, 0 },
    BarCase { "sixEight120", 120.0, 6, 8, 7.25, 132300, 0.2083333, 27562.5f, 1 },
    BarCase { "preRoll", 120.0, 4, 4, -1.5, 88200, -0.375, -33075.0f, -1 },
    BarCase { "tempoZero", 0.0, 4, 4, 5.5, 0, 0.375, 0.0f, 1 },
    BarCase { "firstBeat", 120.0, 4, 4, 8.2, 88200, 0.05, 4410.0f, 0 }),
    [] (const testing::TestParamInfo<BarCase>& p) { return std::string (p.param.label); });

TEST_F (HostedPlayHead, NumeratorZeroUpdatesOnlyTempoAndBarLength)
{

    // The first block sets barFraction 0.375 and beat 1, which the second block must leave alone.
    block (playing (120.0, 4, 4, 5.5));
    block (playing (90.0, 0, 4, 9.75));

    // A zero numerator still yields a bar length, 0, and the new tempo, but barFraction and beat
    // keep their previous values.
    EXPECT_EQ (head.samplesPerBar.load(), 0u);
    EXPECT_DOUBLE_EQ (static_cast<double> (head.tempoValue.getValue()), 90.0);
    EXPECT_DOUBLE_EQ (head.barFraction, 0.375);
    EXPECT_EQ (static_cast<int> (head.beatValue.getValue()), 1);
}

TEST_F (HostedPlayHead, StoppedBlocksFollowTheHostButKeepTheMusicalPosition)
{

    block (playing (120.0, 4, 4, 5.5));
    // A stopped block changes tempo, numerator and ppq at once, so each kept value below can be
    // traced to the earlier playing block.
    block (playing (140.0, 3, 4, 2.0, false));

    const auto position = head.getPosition();
    EXPECT_FALSE (position->getIsPlaying());
    EXPECT_EQ (*position->getBpm(), 140.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 3);
    // Only playing blocks advance the remembered musical position; the stopped block's ppq of 2.0
    // is not stored.
    EXPECT_DOUBLE_EQ (head.previousPpqPosition, 5.5);
    EXPECT_DOUBLE_EQ (static_cast<double> (head.tempoValue.getValue()), 120.0);
    EXPECT_EQ (head.samplesPerBar.load(), 88200u);
    EXPECT_EQ (static_cast<int> (head.beatValue.getValue()), 1);

    // A host with no position at all: the cache falls back to the defaults, the rest stays.
    host.answer = nullopt;
    head.refreshFromHost();
    expectDefaults (*head.getPosition());
    EXPECT_EQ (head.samplesPerBar.load(), 88200u);
}

TEST (CustomPlayHeadNotices, AFreshPlayHeadAnnouncesNothingAndKeepsItsDefaults)
{
    // Runs the same checks for a play head built on the message thread and one built elsewhere, so
    // construction on either thread must leave nothing to deliver.
    for (const bool builtOffMessageThread : { false, true })
    {
        SCOPED_TRACE (builtOffMessageThread ? "built on another thread" : "built on the message thread");
        std::unique_ptr<CustomPlayHead> head;

        if (builtOffMessageThread)
            qvtest::onOwnThread ([&] { head = std::make_unique<CustomPlayHead>(); });
        else
            head = std::make_unique<CustomPlayHead>();

        qvtest::ChangeCounter counter (head->tempoValue);
        // deliverPending flushes anything queued for the message thread, so a zero count means
        // construction posted no change at all.
        ASSERT_TRUE (qvtest::deliverPending());

        EXPECT_EQ (counter.changes, 0);
        expectDefaults (*head->getPosition());
        EXPECT_EQ (head->samplesPerBar.load(), 0u);
        EXPECT_DOUBLE_EQ (static_cast<double> (head->tempoValue.getValue()), 1.0);
    }
}

// The adapter refreshes on the host's audio thread; tests elsewhere run blocks on the message
// thread, where JUCE's own rule applies directly.
class TempoNotices : public testing::TestWithParam<bool>, public PlayHeadRig
{
protected:
    void blockFromHost (const AudioPlayHead::PositionInfo& position)
    {
        // The parameter picks the thread: true runs the block on a separate thread as a host's
        // audio thread would, false runs it here on the message thread.
        if (GetParam())
            qvtest::onOwnThread ([&] { block (position); });
        else
            block (position);
    }
};

TEST_P (TempoNotices, TheFirstPlayingBlockAnnouncesTheTempoOnce)
{
    qvtest::ChangeCounter counter (head.tempoValue);   // listening from construction on
    ASSERT_TRUE (qvtest::deliverPending());

    // Three blocks at one tempo, the last one stopped, must add up to a single notice: repeats are
    // not announced and a stopped block announces nothing.
    blockFromHost (playing (133.3, 4, 4, 1.0));
    blockFromHost (playing (133.3, 4, 4, 1.25));
    blockFromHost (playing (133.3, 4, 4, 1.5, false));
    ASSERT_TRUE (qvtest::deliverPending());
    EXPECT_EQ (counter.changes, 1);

    // valueChanged ran: the cached tempo and bar length went through float, until the next refresh.
    EXPECT_EQ (*head.getPosition()->getBpm(), static_cast<double> (133.3f));
    // 133.3 is not exact in float, so the bar length after valueChanged differs from the one a
    // double tempo would give.
    EXPECT_EQ (head.samplesPerBar.load(), CustomPlayHead::barLengthInSamples (4, static_cast<double> (133.3f)));
    blockFromHost (playing (133.3, 4, 4, 1.75));
    // The following playing refresh replaces the float-narrowed tempo with the host's exact
    // double.
    EXPECT_EQ (*head.getPosition()->getBpm(), 133.3);

    blockFromHost (playing (90.0, 4, 4, 2.0));
    ASSERT_TRUE (qvtest::deliverPending());
    EXPECT_EQ (counter.changes, 2);
}

TEST_P (TempoNotices, AHostTempoEqualToTheValueHeldIsNotAnnounced)
{
    qvtest::ChangeCounter counter (head.tempoValue);
    blockFromHost (playing (1.0, 4, 4, 0.5));
    ASSERT_TRUE (qvtest::deliverPending());

    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (*head.getPosition()->getBpm(), 1.0);
    // 4 beats at 1 bpm is 4 * 60 * 44100 = 10584000 samples, computed by the refresh even though
    // no notice was sent.
    EXPECT_EQ (head.samplesPerBar.load(), 10584000u);   // from the refresh itself
}

TEST_P (TempoNotices, AnnouncesEachBeatChangeOverSeveralBlocks)
{
    struct BeatRecorder : Value::Listener
    {
        // Records the beat each time the Value reports a change, in delivery order.
        void valueChanged (Value& v) override  { beats.push_back (static_cast<int> (v.getValue())); }
        std::vector<int> beats;
    } recorder;

    head.beatValue.addListener (&recorder);
    auto previousFraction = 0.0;

    // Two bars of 4/4 in sixteenths, the message loop running between blocks.
    for (int sixteenth = 0; sixteenth < 32; ++sixteenth)
    {
        // ppq advances a quarter beat per block, so in 4/4 the bar fraction steps by 1/16 and
        // wraps to 0 every 16 blocks.
        blockFromHost (playing (120.0, 4, 4, sixteenth * 0.25));
        EXPECT_DOUBLE_EQ (head.previousBarFraction, previousFraction) << sixteenth;
        EXPECT_DOUBLE_EQ (head.barFraction, (sixteenth % 16) / 16.0) << sixteenth;
        previousFraction = head.barFraction;
        ASSERT_TRUE (qvtest::deliverPending());
    }

    // A stopped block keeps both fractions and announces nothing.
    blockFromHost (playing (120.0, 4, 4, 2.0, false));
    // The stopped block at ppq 2.0 would be bar position 0, yet both fractions stay as the last
    // playing block left them.
    EXPECT_DOUBLE_EQ (head.previousBarFraction, 14.0 / 16.0);
    EXPECT_DOUBLE_EQ (head.barFraction, 15.0 / 16.0);
    ASSERT_TRUE (qvtest::deliverPending());

    // Each beat 0 through 3 is seen twice over two bars, but only the changes are recorded; the
    // very first beat 0 is absent because the beat was already 0 before it.
    EXPECT_EQ (recorder.beats, (std::vector<int> { 1, 2, 3, 0, 1, 2, 3 }));
    head.beatValue.removeListener (&recorder);
}

INSTANTIATE_TEST_SUITE_P (Threads, TempoNotices, testing::Bool(),
    [] (const testing::TestParamInfo<bool>& p) { return std::string (p.param ? "audioThread" : "messageThread"); });

TEST_F (HostedPlayHead, RelaysEveryHostFieldWhetherPlayingOrNot)
{
    for (const bool isPlaying : { true, false })
    {
        auto position = playing (97.5, 5, 8, 12.75, isPlaying);
        // Every relayed field is set to a value distinct from the defaults, including negative
        // sample time and seconds, so a field copied from the defaults would fail.
        position.setFrameRate (AudioPlayHead::FrameRate().withBaseRate (30).withDrop());
        position.setEditOriginTime (2.5);
        position.setIsRecording (true);
        position.setPpqPositionOfLastBarStart (10.0);
        position.setLoopPoints (AudioPlayHead::LoopPoints { 4.0, 8.0 });
        position.setIsLooping (false);
        position.setTimeInSamples (-480);
        position.setTimeInSeconds (-0.01);
        block (position);

        const auto reported = head.getPosition();
        ASSERT_TRUE (reported.hasValue());
        EXPECT_EQ (reported->getFrameRate()->getType(), AudioPlayHead::fps30drop) << isPlaying;
        EXPECT_EQ (*reported->getEditOriginTime(), 2.5);
        EXPECT_TRUE (reported->getIsRecording());
        EXPECT_EQ (*reported->getPpqPositionOfLastBarStart(), 10.0);
        EXPECT_EQ (reported->getLoopPoints()->ppqStart, 4.0);   // also while not looping
        EXPECT_EQ (reported->getLoopPoints()->ppqEnd, 8.0);
        EXPECT_FALSE (reported->getIsLooping());
        EXPECT_EQ (reported->getIsPlaying(), isPlaying);
        EXPECT_EQ (*reported->getTimeInSamples(), -480);
        EXPECT_EQ (*reported->getTimeInSeconds(), -0.01);
        EXPECT_EQ (*reported->getPpqPosition(), 12.75);
        EXPECT_EQ (reported->getTimeSignature()->numerator, 5);
        EXPECT_EQ (reported->getTimeSignature()->denominator, 8);
        EXPECT_FALSE (reported->getBarCount().hasValue());
        EXPECT_FALSE (reported->getHostTimeNs().hasValue());
    }
}

TEST (CustomPlayHead, SetTempoChangesOnlyTheCacheAndBarLength)
{
    CustomPlayHead head;
    // setTempo takes a float, and only the cached bpm and samplesPerBar change; the tempo Value
    // keeps its initial 1.0.
    head.setTempo (100.0f);
    EXPECT_EQ (*head.getPosition()->getBpm(), 100.0);
    EXPECT_EQ (head.samplesPerBar.load(), 105839u);   // 4/100 is not exact in float
    EXPECT_DOUBLE_EQ (static_cast<double> (head.tempoValue.getValue()), 1.0);
}

TEST (CustomPlayHead, BarLengthRuleIsDefinedForEveryInput)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // Same formula as the parameterized cases: 4 * 60 / 120 * 44100 = 88200.
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, 120.0), 88200u);
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (7, 100.0), 185219u);
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, 0.0), 0u);
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, -0.0), 0u);
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, std::nan ("")), 0u);
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, inf), 0u);
    // 4 * 60 / 1e-300 * 44100 is far larger than 64 bits can hold, so the rule returns 0 there
    // too.
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, 1e-300), 0u);      // beyond 64 bits
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (0, 120.0), 0u);
    // Negative bars keep the low 32 bits of the 64-bit truncation.
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (4, -120.0), static_cast<uint32> (-88200));
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (-4, 120.0), static_cast<uint32> (-88200));
    // 2^32 samples wraps to its low bits: 4 beats at 0.0024609375 bpm.
    EXPECT_EQ (CustomPlayHead::barLengthInSamples (1, 60.0 * 44100.0 / 4294967296.0 / 1.0), 0u);
}

TEST_F (HostedPlayHead, HostileHostPositionsNeverBreakIt)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::nan ("");
    // Each tempo, ppq and numerator combination is tried: 7 * 8 * 6 = 336 blocks, including NaN,
    // infinities, zero and the int extremes.
    const double tempos[] = { 0.0, -120.0, nan, inf, -inf, 1e-300, 1e300 };
    const double ppqs[] = { 0.0, -1.5, 1e12, -1e12, 1e300, -1e300, nan, inf };
    const int numerators[] = { 4, 0, -3, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() };

    for (auto bpm : tempos)
        for (auto ppq : ppqs)
            for (auto numerator : numerators)
            {
                block (playing (bpm, numerator, 4, ppq));
                const auto position = head.getPosition();
                ASSERT_TRUE (position.hasValue());
                // Whatever the derived values, the numerator is passed through to the cached
                // position unchanged.
                EXPECT_EQ (position->getTimeSignature()->numerator, numerator);
            }

    // Lets the queued tempo notices reach valueChanged on the message thread, so they also run
    // with the hostile values.
    qvtest::dispatchFor (20);   // the tempo notices run valueChanged with the same values
}

TEST_F (HostedPlayHead, AudioAndMessageThreadShareTheTempoWithoutTearing)
{
    std::atomic<bool> stop { false };
    std::atomic<int> badAnswers { 0 };

    // Every block changes tempo and numerator, so valueChanged keeps running on this thread.
    std::thread audio ([&]
    {
        const double tempos[] = { 120.0, 97.3, 133.3 };

        for (int n = 0; ! stop; ++n)
        {
            // Cycling three tempos and two numerators makes every block a tempo change, so notices
            // are posted continuously while this thread keeps refreshing.
            block (playing (tempos[n % 3], 3 + n % 2, 4, n * 0.25));
            const auto reported = *head.getPosition()->getBpm();

            // Either the host's tempo or one of them narrowed to float by valueChanged.
            bool known = false;
            for (auto t : tempos)
                known = known || reported == t || reported == static_cast<double> (static_cast<float> (t));

            if (! known)
                ++badAnswers;
        }
    });

    // This thread is the message thread; it dispatches the notices for 300 ms while the other
    // thread keeps refreshing, then stops it.
    qvtest::dispatchFor (300);
    stop = true;
    audio.join();
    EXPECT_EQ (badAnswers.load(), 0);
}

TEST (CustomPlayHeadLifetime, DestroyedOffTheMessageThreadWhileItsTempoNoticeIsDelivered)
{
    FakeHost host;

    // The message thread dispatches while the host's last block posts a tempo notice and another
    // thread destroys the play head: the notice must neither race the listener leaving nor reach
    // the destroyed play head.
    for (int round = 0; round < 40; ++round)
    {
        auto* head = new CustomPlayHead();
        head->hostPlayHead = &host;
        // Changing tempo and ppq every round makes the final refresh post both a tempo and a beat
        // notice just before the delete.
        host.answer = playing (100.0 + round, 4, 4, 1.0 + round * 0.5);   // the beat changes too

        std::atomic<bool> gone { false };
        std::thread lastBlockThenGone ([&]
        {
            head->refreshFromHost();
            delete head;
            gone = true;
        });

        // Dispatching continues until the other thread has deleted the play head, so delivery and
        // destruction overlap.
        EXPECT_TRUE (qvtest::dispatchUntil ([&] { return gone.load(); }));
        lastBlockThenGone.join();
    }

    // Anything still queued after all 40 rounds must be deliverable without touching a destroyed
    // play head.
    EXPECT_TRUE (qvtest::deliverPending());
}

TEST (CustomPlayHeadLifetime, DestructionOffTheMessageThreadNeverWaitsForIt)
{
    // This thread is the message thread and dispatches nothing while the other one destroys.
    auto head = std::make_unique<CustomPlayHead>();
    // The reset runs on another thread while this one does not dispatch; it must finish
    // regardless.
    EXPECT_TRUE (qvtest::finishesWithoutDispatching ([&] { head.reset(); }));
}

TEST (CustomPlayHeadLifetime, DestructionOffTheMessageThreadReturnsOnceTheLoopIsQuitting)
{
    // Runs in a child process, since the dispatch loop is stopped for good; std::_Exit(0) ends it
    // without running static destructors, and the exit code proves the destroying thread returned.
    EXPECT_EXIT ({
        qvtest::exitIfHungAfter (20000, 3);
        auto head = std::make_unique<CustomPlayHead>();
        FakeHost host;
        host.answer = playing (140.0, 4, 4, 3.0);
        head->hostPlayHead = &host;
        MessageManager::getInstance()->stopDispatchLoop();
        qvtest::onOwnThread ([&] { head->refreshFromHost(); head.reset(); });
        std::_Exit (0);
    }, testing::ExitedWithCode (0), "");
}

TEST_F (HostedPlayHead, SteadyBlocksDoNotAllocate)
{
    // The tempo then stays at 120 for every counted block, so no tempo notice is posted inside the
    // counted region.
    block (playing (120.0, 4, 4, 0.0));   // the first block announces the tempo

    long allocations = 0;
    {
        const qvtest::AllocationCounter counter;

        for (int n = 0; n < 1000; ++n)
        {
            block (playing (120.0, 4, 4, n * 0.1));
            (void) head.getPosition();
        }

        // Read before the counter leaves scope, counting only the 1000 refreshes and position
        // reads.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
}

} // namespace
