// Learning mappings from MIDI inputs and the global bus, and which messages apply them.
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <thread>

using namespace juce;

namespace
{

// A learner named "cutoff" that keeps every value passed to its hook, so tests can check exactly
// which messages applied a mapping and in what order. Values can arrive on an input thread or the
// message thread while the test thread reads them, so the list is only touched under the lock.
struct RecordingLearner : MidiLearner
{
    RecordingLearner()  { name = "cutoff"; }
    // Leaving in the derived destructor's body means the bus is left before values and lock are
    // destroyed, since C++ destroys members only after this body has run.
    ~RecordingLearner() override  { leaveGlobalMidi(); }   // may die off the message thread

    void handleMidiValue (float v) override
    {
        // The hook can run on a MIDI input thread while the test thread calls recorded(), so both
        // take the same lock.
        const ScopedLock sl (lock);
        values.push_back (v);
    }

    // Returns a copy taken under the lock, so callers can compare it freely after the lock is
    // released.
    std::vector<float> recorded() const
    {
        const ScopedLock sl (lock);
        return values;
    }

    CriticalSection lock;
    std::vector<float> values;
};

// The message is taken by value, so the stamp is set on a copy. Input messages are only applied
// when their stamp is newer than the learner's last one, so tests choose these stamps with care.
MidiMessage at (MidiMessage m, double timestamp)
{
    m.setTimeStamp (timestamp);
    return m;
}

// Channels are 1-based, as JUCE's controllerEvent takes them.
MidiMessage cc (int channel, int controller, int value, double timestamp)
{
    return at (MidiMessage::controllerEvent (channel, controller, value), timestamp);
}

// Learns controller 7 on channel 1 from input "Keys A".
struct LearnedFromInput : testing::Test
{
    // The first message while armed becomes the mapping (device "Keys A", channel 1, controller 7)
    // and disarms learning. It adds exactly one mapping and calls no hook, so every later
    // expectation starts from an empty record.
    void SetUp() override
    {
        learner.learning = true;
        learner.handleDeviceMessage ("Keys A", cc (1, 7, 30, 1.0));
        ASSERT_FALSE (learner.learning);
        ASSERT_EQ (learner.getNumMappings(), 1);
        ASSERT_TRUE (learner.recorded().empty());   // the learning message applies nothing
    }

    RecordingLearner learner;
};

TEST_F (LearnedFromInput, AppliesMatchingInputMessagesByDeviceName)
{
    struct Case { const char* device; MidiMessage message; bool applies; };
    // Stamps rise from case to case, so only the device name, channel and controller decide
    // whether a case applies. The name test is a case-sensitive substring match in either
    // direction, and an empty incoming name matches any learned name.
    const Case cases[] = {
        { "Keys A", cc (1, 7, 64, 2.0), true },
        { "Keys A Port 2", cc (1, 7, 65, 3.0), true },    // contains the learned name
        { "Keys", cc (1, 7, 66, 4.0), true },             // contained in it
        { "keys a", cc (1, 7, 67, 5.0), false },          // case counts
        { "Keys A", cc (2, 7, 68, 6.0), false },          // other channel
        { "Keys A", cc (1, 8, 69, 7.0), false },          // other controller
        { "Other", cc (1, 7, 70, 8.0), false },
        { "", cc (1, 7, 71, 9.0), true },                 // an empty name meets every name
    };

    // Grows only for cases that apply and is compared after every message, so a failure names the
    // exact case that went wrong.
    std::vector<float> expected;

    for (const auto& c : cases)
    {
        learner.handleDeviceMessage (c.device, c.message);

        // The hook gets the raw controller value as a float, for example 64 becomes 64.0f, with no
        // scaling to a range.
        if (c.applies)
            expected.push_back (static_cast<float> (c.message.getControllerValue()));

        EXPECT_EQ (learner.recorded(), expected) << c.device << " " << c.message.getDescription();
    }
}

// Trace: 5.0 applies (64), 5.0 again is not newer and is dropped, 4.0 is older and is dropped, and
// 5.5 applies (67) and becomes lastTimestamp. The learning message at 1.0 did not advance the
// stamp, which is why 5.0 can apply at all.
TEST_F (LearnedFromInput, TimeStampsMustMoveForward)
{
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 64, 5.0));
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 65, 5.0));   // equal
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 66, 4.0));   // older
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 67, 5.5));
    EXPECT_EQ (learner.recorded(), (std::vector<float> { 64.0f, 67.0f }));
    EXPECT_DOUBLE_EQ (learner.lastTimestamp, 5.5);
}

TEST_F (LearnedFromInput, OnlyTheFirstMatchingMappingAppliesToAnInputMessage)
{
    // Arming again and sending the same message adds a second identical mapping: duplicates are
    // kept, not merged.
    learner.learning = true;
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 0, 2.0));
    ASSERT_EQ (learner.getNumMappings(), 2);

    // Two mappings match, yet this input message reaches the hook once, so input matching stops at
    // the first hit.
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 99, 3.0));
    EXPECT_EQ (learner.recorded(), std::vector<float> { 99.0f });
}

// With the same two duplicate mappings, a single bus event applies both of them, unlike an input
// message.
TEST_F (LearnedFromInput, InputMappingsAlsoApplyToBusEventsAllOfThem)
{
    learner.learning = true;
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 0, 2.0));
    // The bus notifies listeners through an asynchronous change message, so the test has to pump
    // the message loop with dispatchUntil to see the result.
    globalMidi.addChangeListener (&learner);

    // globalMidi is shared by every test, so it is cleared before use and cleared again at the
    // end.
    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 50), 17);
    globalMidi.sendChangeMessage();
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return learner.recorded().size() == 2; }));
    EXPECT_EQ (learner.recorded(), (std::vector<float> { 50.0f, 50.0f }));
    // The bus event's sample position (17) becomes lastTimestamp, on the same scale as input
    // timestamps in seconds.
    EXPECT_DOUBLE_EQ (learner.lastTimestamp, 17.0);

    // Input messages now have to be newer than that sample position.
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 60, 16.0));
    // 16.0 is not newer than 17.0, so this input message is dropped.
    EXPECT_EQ (learner.recorded().size(), 2u);

    globalMidi.removeChangeListener (&learner);
    globalMidi.clear();
}

TEST (MidiLearning, TheHookRunsBeforeTheTimeStampMovesOn)
{
    // Records lastTimestamp as the hook sees it, before the base class stores the value, to show
    // when the stamp is advanced.
    struct StampReader : RecordingLearner
    {
        void handleMidiValue (float v) override
        {
            stampsSeen.push_back (lastTimestamp);
            RecordingLearner::handleMidiValue (v);
        }

        std::vector<double> stampsSeen;
    } learner;

    learner.learning = true;
    // This is the learning message, and it leaves lastTimestamp at its starting 0.0. So the hook
    // for the 2.0 message sees 0.0, and the hook for the 3.0 message sees 2.0.
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 0, 1.0));
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 10, 2.0));
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 20, 3.0));
    EXPECT_EQ (learner.stampsSeen, (std::vector<double> { 0.0, 2.0 }));
    EXPECT_DOUBLE_EQ (learner.lastTimestamp, 3.0);

    // A bus event applies both matching mappings; the second hook sees the first one's stamp.
    learner.addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
    globalMidi.addChangeListener (&learner);
    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 30), 17);
    globalMidi.sendChangeMessage();
    // Four stamps in total: two from the input messages and two from the single bus event, one per
    // matching mapping.
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return learner.stampsSeen.size() == 4; }));
    // The first bus hook sees 3.0 and the second sees 17.0, so lastTimestamp moves after each
    // applied mapping, not once per event.
    EXPECT_EQ (learner.stampsSeen, (std::vector<double> { 0.0, 2.0, 3.0, 17.0 }));
    EXPECT_DOUBLE_EQ (learner.lastTimestamp, 17.0);

    globalMidi.removeChangeListener (&learner);
    globalMidi.clear();
}

TEST (MidiLearning, NotesPitchWheelAndProgramsMatchAsLearned)
{
    // Each learner arms once and learns from one kind of message on channel 3.
    RecordingLearner notes, wheel, program;
    notes.learning = wheel.learning = program.learning = true;
    notes.handleDeviceMessage ("In", at (MidiMessage::noteOn (3, 60, (uint8) 90), 1.0));
    wheel.handleDeviceMessage ("In", at (MidiMessage::pitchWheel (3, 100), 1.0));
    program.handleDeviceMessage ("In", at (MidiMessage::programChange (3, 5), 1.0));

    double t = 2.0;
    // t advances by 1 before each message, so every fed message is newer than the last one its
    // learner saw.
    const auto feed = [&t] (RecordingLearner& l, const MidiMessage& m) { l.handleDeviceMessage ("In", at (m, t += 1.0)); };

    feed (notes, MidiMessage::noteOff (3, 60));
    feed (notes, MidiMessage::noteOn (3, 60, (uint8) 100));
    feed (notes, MidiMessage::noteOn (3, 61, (uint8) 100));
    // For notes the hook gets the velocity. noteOff gives 0, noteOn for note 60 gives 100, and
    // note 61 is not the learned note, so it is ignored.
    EXPECT_EQ (notes.recorded(), (std::vector<float> { 0.0f, 100.0f }));

    feed (wheel, MidiMessage::pitchWheel (3, 16383));
    feed (wheel, MidiMessage::pitchWheel (3, 8192));
    feed (wheel, MidiMessage::pitchWheel (4, 8192));
    ASSERT_EQ (wheel.recorded().size(), 2u);
    // Both expected values equal the 14-bit wheel position divided by 127: 16383/127 = 129.0 and
    // 8192/127 ≈ 64.503937. The message on channel 4 is ignored.
    EXPECT_FLOAT_EQ (wheel.recorded()[0], 129.0f);
    EXPECT_FLOAT_EQ (wheel.recorded()[1], 64.503937f);

    // Only program 5 on channel 3 applies, and its value is the program number. Program 6 and
    // channel 2 do not match.
    feed (program, MidiMessage::programChange (3, 5));
    feed (program, MidiMessage::programChange (3, 6));
    feed (program, MidiMessage::programChange (2, 5));
    EXPECT_EQ (program.recorded(), std::vector<float> { 5.0f });
}

TEST (MidiLearning, AnUnnamedLearnerStopsLearningWithoutAMapping)
{
    RecordingLearner learner;
    learner.name = {};
    learner.learning = true;
    // A null input means no device name. With an empty learner name, learning still disarms but
    // records nothing.
    learner.handleIncomingMidiMessage (nullptr, cc (1, 7, 30, 1.0));
    EXPECT_FALSE (learner.learning);
    EXPECT_EQ (learner.getNumMappings(), 0);
}

// Channel pressure can be learned, but neither the matching pressure message, a clock message nor
// a single status byte with no data ever reaches the hook.
TEST (MidiLearning, MessagesWithoutAKindLearnButNeverApply)
{
    RecordingLearner learner;
    learner.learning = true;
    learner.handleDeviceMessage ("In", at (MidiMessage::channelPressureChange (1, 20), 1.0));
    ASSERT_EQ (learner.getNumMappings(), 1);

    learner.handleDeviceMessage ("In", at (MidiMessage::channelPressureChange (1, 20), 2.0));
    learner.handleDeviceMessage ("In", at (MidiMessage::midiClock(), 3.0));
    // A lone controller status byte with no controller number or value.
    const uint8 lonely[] = { 0xb0 };
    learner.handleDeviceMessage ("In", MidiMessage (lonely, 1, 4.0));
    EXPECT_TRUE (learner.recorded().empty());
}

// Learning from a non-message thread hands the mapping to the message thread and waits for it. If
// the loop were not pumped, the input thread would not finish.
TEST (MidiLearning, LearningFromAnInputThreadWaitsForTheMessageThread)
{
    RecordingLearner learner;
    learner.learning = true;

    std::atomic<bool> finished { false };
    std::thread input ([&]
    {
        learner.handleDeviceMessage ("Keys A", cc (1, 7, 30, 1.0));
        learner.handleDeviceMessage ("Keys A", cc (1, 7, 31, 2.0));
        finished = true;
    });

    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return finished.load(); }));
    input.join();
    EXPECT_EQ (learner.getNumMappings(), 1);
    // The second message applies, so the mapping already existed when the first call returned on
    // the input thread.
    EXPECT_EQ (learner.recorded(), std::vector<float> { 31.0f });
}

TEST (MidiLearning, InputThreadAppliesWhileTheMessageThreadAddsMappings)
{
    RecordingLearner learner;
    learner.learning = true;
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 30, 1.0));

    std::atomic<bool> stop { false };
    std::thread input ([&]
    {
        // Values wrap within 0..127 and stamps rise by 1, so every message is valid and newer than
        // the one before it.
        for (int i = 0; ! stop; ++i)
            learner.handleDeviceMessage ("Keys A", cc (1, 7, i % 128, 2.0 + i));
    });

    // These mappings are for controller 9, which the input stream never sends. They change the
    // list while it is being matched, without matching anything.
    for (int i = 0; i < 300; ++i)
        learner.addMapping (new MidiMapEntry ("Keys A", MidiMessage::controllerEvent (1, 9, 0)));

    // After all 300 additions, waits until at least one message has actually applied.
    while (learner.recorded().empty())
        Thread::yield();

    stop = true;
    input.join();
    EXPECT_EQ (learner.getNumMappings(), 301);
    EXPECT_FALSE (learner.recorded().empty());
}

// On the bus, the first event in the buffer is learned and the later events in the same buffer are
// then applied.
TEST (GlobalMidiBus, LearnsFromTheFirstEventAndAppliesTheRestOfTheSameBuffer)
{
    RecordingLearner learner;
    learner.learning = true;
    globalMidi.addChangeListener (&learner);

    globalMidi.clear();
    // Learned, so value 10 is never recorded.
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 10), 0);
    // Applied on the same delivery as the learning event, so 20 is the only value recorded.
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 20), 64);
    globalMidi.sendChangeMessage();
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return ! learner.recorded().empty(); }));
    EXPECT_EQ (learner.recorded(), std::vector<float> { 20.0f });
    EXPECT_FALSE (learner.learning);
    ASSERT_EQ (learner.getNumMappings(), 1);
    // A mapping learned from the bus carries no device name.
    EXPECT_TRUE (learner.getMapping (0).deviceName.isEmpty());

    // A mapping learned from the bus never applies to input messages.
    learner.handleDeviceMessage ("Keys A", cc (1, 7, 90, 1000.0));
    EXPECT_EQ (learner.recorded().size(), 1u);

    globalMidi.removeChangeListener (&learner);
    globalMidi.clear();
}

// The callback acts only when the caller is the global bus. Another broadcaster, or null, leaves
// learning armed.
TEST (GlobalMidiBus, OtherBroadcastersAreIgnored)
{
    RecordingLearner learner;
    learner.learning = true;
    ChangeBroadcaster other;
    learner.changeListenerCallback (&other);
    learner.changeListenerCallback (nullptr);
    EXPECT_TRUE (learner.learning);
}

// One learner is destroyed on the message thread and another on a plain thread while a broadcast
// is pending. Neither may be called, and the survivor must still be served.
TEST (GlobalMidiBus, LearnersDestroyedWhileListeningAreNeverCalled)
{
    RecordingLearner survivor;
    survivor.addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
    globalMidi.addChangeListener (&survivor);

    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 5), 0);

    {
        RecordingLearner onMessageThread;
        globalMidi.addChangeListener (&onMessageThread);
        // Queued here and only delivered later, by deliverPending.
        globalMidi.sendChangeMessage();   // pending while the learner goes away
    }

    // Deleting off the message thread while the loop is pumped lets the destructor finish, even if
    // leaving needs the message thread.
    auto* onOtherThread = new RecordingLearner();
    globalMidi.addChangeListener (onOtherThread);
    std::atomic<bool> gone { false };
    std::thread destroyer ([&] { delete onOtherThread; gone = true; });
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return gone.load(); }));
    destroyer.join();

    // The first broadcast, pending while both went, reaches only the survivor; so does the next.
    EXPECT_TRUE (qvtest::deliverPending());
    // The survivor's mapping is registered on the bus and applies value 5.
    EXPECT_EQ (survivor.recorded(), std::vector<float> { 5.0f });
    // The event sits at sample position 0 again, yet it applies again, so bus events are not held
    // to the rule that stamps must move forward, which input messages are.
    globalMidi.sendChangeMessage();
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return survivor.recorded().size() >= 2; }));
    // Gives any late extra delivery time to arrive, so that the exact count below is meaningful.
    qvtest::dispatchFor (20);
    EXPECT_EQ (survivor.recorded(), (std::vector<float> { 5.0f, 5.0f }));

    globalMidi.removeChangeListener (&survivor);
    globalMidi.clear();
}

// Repeats a pending broadcast racing a destructor on another thread for twenty rounds, to vary the
// timing. Passing means finishing without a crash or sanitizer error.
TEST (GlobalMidiBus, ValuesDestroyedOffTheMessageThreadWhileTheBusDeliversAreSafe)
{
    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 64), 0);

    for (int round = 0; round < 20; ++round)
    {
        auto* value = new MidiLinkedValueObject();
        value->setLearnerNameIfEmpty ("level");
        value->addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
        globalMidi.addChangeListener (value);
        globalMidi.sendChangeMessage();

        std::atomic<bool> gone { false };
        std::thread destroyer ([&] { delete value; gone = true; });
        EXPECT_TRUE (qvtest::dispatchUntil ([&] { return gone.load(); }));
        destroyer.join();
    }

    // Drains the deliveries still queued from the last round before the bus is cleared.
    qvtest::dispatchFor (20);
    globalMidi.clear();
}

// Learners that were never registered, or already removed, and an unregistered
// MidiLinkedValueObject must all be destroyed on this thread with no dispatching.
TEST (GlobalMidiBus, LearnersOffTheBusLeaveWithoutWaitingForTheMessageThread)
{
    // This thread is the message thread and dispatches nothing meanwhile; only a learner on the
    // bus has anything to wait for.
    auto neverJoined = std::make_unique<RecordingLearner>();
    auto joinedAndLeft = std::make_unique<RecordingLearner>();
    auto value = std::make_unique<MidiLinkedValueObject>();
    // Registered and then removed at once, so it has joined the bus but has nothing left to wait
    // for.
    globalMidi.addChangeListener (joinedAndLeft.get());
    globalMidi.removeChangeListener (joinedAndLeft.get());

    EXPECT_TRUE (qvtest::finishesWithoutDispatching ([&] { neverJoined.reset(); }));
    EXPECT_TRUE (qvtest::finishesWithoutDispatching ([&] { joinedAndLeft.reset(); }));
    EXPECT_TRUE (qvtest::finishesWithoutDispatching ([&] { value.reset(); }));
}

// Counts applied bus events where the count outlives the learner, so that a call after it is
// gone shows (and ASan sees the object it reached).
struct TallyLearner : MidiLearner
{
    // The counter is owned by the test and outlives the learner, so a call after destruction still
    // shows in the count. The optional hook runs after each count.
    explicit TallyLearner (std::atomic<int>& count, std::function<void()> hook = {})
        : calls (count), onValue (std::move (hook))
    {
        name = "cutoff";
        // Matches the single event fillBus puts on the bus.
        addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
    }

    ~TallyLearner() override  { leaveGlobalMidi(); }

    void handleMidiValue (float) override
    {
        ++calls;

        if (onValue)
            onValue();
    }

    std::atomic<int>& calls;
    std::function<void()> onValue;
};

// One controller 7 event, value 5, at sample 0, which every TallyLearner's mapping applies.
void fillBus()
{
    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 5), 0);
}

// Registering through this reference adds to ChangeBroadcaster's own listener list, not through
// whatever addChangeListener the bus's type declares.
ChangeBroadcaster& busAsBase()
{
    return globalMidi;
}

/** The longest time a learner took to leave in these tests, reported at the end of each. */
double longestLeaveMs = 0.0;

// Times only the delete, which is where the learner leaves the bus.
double timedDelete (MidiLearner* learner)
{
    const auto start = Time::getMillisecondCounterHiRes();
    delete learner;
    return Time::getMillisecondCounterHiRes() - start;
}

void reportLongestLeave()
{
    // Stored as a gtest test property, so it appears in the XML report as well as on stdout.
    testing::Test::RecordProperty ("longestLeaveMs", String (longestLeaveMs, 1).toStdString());
    std::printf ("longest wait of a learner leaving the bus so far: %.1f ms\n", longestLeaveMs);
}

// For each case, the learner is registered only through the base class and deleted on a plain
// thread. After that, neither an asynchronous nor a synchronous broadcast may reach it.
TEST (GlobalMidiBus, LearnersThatJoinedThroughTheBaseAreNeverCalledOnceDestroyedElsewhere)
{
    struct Case { const char* what; bool calledBefore; bool broadcastPending; };
    const Case cases[] = {
        { "never called before it goes", false, false },
        { "called once before it goes", true, false },
        { "a broadcast pending while it goes", false, true },
    };

    for (const auto& c : cases)
    {
        std::atomic<int> calls { 0 };
        auto* learner = new TallyLearner (calls);
        busAsBase().addChangeListener (learner);
        fillBus();

        if (c.calledBefore)
        {
            globalMidi.sendChangeMessage();
            ASSERT_TRUE (qvtest::dispatchUntil ([&] { return calls == 1; })) << c.what;
        }

        if (c.broadcastPending)
            globalMidi.sendChangeMessage();

        std::atomic<bool> gone { false };
        std::thread destroyer ([&] { delete learner; gone = true; });
        EXPECT_TRUE (qvtest::dispatchUntil ([&] { return gone.load(); })) << c.what;
        destroyer.join();

        // Calls made before deletion are legitimate, so the check compares against this snapshot
        // rather than against zero.
        const int callsWhenGone = calls;
        globalMidi.sendChangeMessage();
        EXPECT_TRUE (qvtest::deliverPending());
        // Calls the listeners directly on this thread, without going through the queue.
        globalMidi.sendSynchronousChangeMessage();
        EXPECT_EQ (calls, callsWhenGone) << c.what;
    }

    globalMidi.clear();
}

// The deleting thread must return while the message thread is still busy. In the first case, slow
// is registered before learner, so slow's hook sleeps in the middle of the bus's walk, before the
// walk reaches learner.
TEST (GlobalMidiBus, LearnersOnTheBusLeaveAPlainThreadWhileTheMessageThreadIsBusy)
{
    // Busy inside the bus's own walk (another learner's hook, called before the one that goes)
    // or with a message of its own; either way for far longer than leaving may take.
    constexpr int busyMs = 1500;

    for (const auto insideTheWalk : { true, false })
    {
        SCOPED_TRACE (insideTheWalk ? "busy in another learner's hook" : "busy with another message");
        std::atomic<bool> busy { false }, busyDone { false };
        // Sets busy first, so the destroyer starts only once the message thread is truly occupied,
        // and sets busyDone only when the sleep ends.
        const auto beBusy = [&]
        {
            busy = true;
            Thread::sleep (busyMs);
            busyDone = true;
        };

        std::atomic<int> slowCalls { 0 }, calls { 0 };
        TallyLearner slow (slowCalls, beBusy);
        auto* learner = new TallyLearner (calls);
        fillBus();

        if (insideTheWalk)
        {
            globalMidi.addChangeListener (&slow);
            globalMidi.addChangeListener (learner);
            globalMidi.sendChangeMessage();
        }
        else
        {
            globalMidi.addChangeListener (learner);
            // The async call keeps the loop busy with a message of its own while learner sits on
            // the bus.
            MessageManager::callAsync (beBusy);
        }

        std::atomic<bool> gone { false }, returnedWhileBusy { false };
        double waited = 0.0;
        std::thread destroyer ([&]
        {
            // Deleting before the busy period starts would not test anything, so the thread spins
            // until busy is set.
            while (! busy)
                std::this_thread::yield();

            waited = timedDelete (learner);
            // If the delete returned before the sleep ended, the leave did not wait for the busy
            // message thread.
            returnedWhileBusy = ! busyDone;
            gone = true;
        });

        // Allows ten times the busy period before the test gives up.
        EXPECT_TRUE (qvtest::dispatchUntil ([&] { return gone && busyDone; }, 10 * busyMs));
        destroyer.join();
        longestLeaveMs = jmax (longestLeaveMs, waited);
        EXPECT_TRUE (returnedWhileBusy) << "left after " << waited << " ms";

        globalMidi.sendChangeMessage();
        EXPECT_TRUE (qvtest::deliverPending());
        // In the first case, the walk that was interrupted by slow's hook resumes after the
        // learner is gone and must skip it.
        EXPECT_EQ (calls, 0);   // it went before the walk reached it, and nothing reaches it since

        // slow lives on the stack and is reused each iteration, so it is removed here before the
        // next round.
        globalMidi.removeChangeListener (&slow);
    }

    globalMidi.clear();
    reportLongestLeave();
}

// A death-test child: learners on the bus and on JUCE's list go on a plain thread while the
// message thread is busy and its loop has been told to quit.
[[noreturn]] void leaveWhileBusyAndQuitting()
{
    // Any exit code other than 0 fails the death test. The codes 4 and 5 below tell which check
    // failed.
    qvtest::exitIfHungAfter (20000, 3);
    constexpr int busyMs = 1500;
    std::atomic<int> calls { 0 };
    // Registered on the bus directly.
    auto* onBus = new TallyLearner (calls);
    // Registered through the ChangeBroadcaster base.
    auto* throughTheBase = new TallyLearner (calls);
    globalMidi.addChangeListener (onBus);
    busAsBase().addChangeListener (throughTheBase);

    std::atomic<bool> busy { false };
    std::atomic<bool> busyDone { false };
    std::atomic<bool> returnedWhileBusy { false };
    // Queued before the quit request, so the loop first runs this busy message and then quits.
    MessageManager::callAsync ([&]
    {
        busy = true;
        Thread::sleep (busyMs);
        busyDone = true;
    });
    MessageManager::getInstance()->stopDispatchLoop();

    double waited = 0.0;
    std::thread destroyer ([&]
    {
        while (! busy)
            std::this_thread::yield();

        // Both learners are deleted one after the other, and waited keeps the longer of the two
        // times.
        waited = timedDelete (onBus);
        waited = jmax (waited, timedDelete (throughTheBase));
        returnedWhileBusy = ! busyDone;
    });

    MessageManager::getInstance()->runDispatchLoop();   // the busy message, then the quit
    destroyer.join();
    std::fprintf (stderr, "leaving while the loop quits took %.1f ms\n", waited);

    // Code 4: a delete waited until the busy message had finished.
    if (! returnedWhileBusy)
        std::_Exit (4);

    fillBus();
    // Once the loop is gone, a synchronous broadcast is the only way left to reach listeners. Code
    // 5 means a deleted learner was called.
    globalMidi.sendSynchronousChangeMessage();
    std::_Exit (calls == 0 ? 0 : 5);
}

TEST (GlobalMidiBus, LearnersLeaveAPlainThreadWhileTheMessageThreadIsBusyAndTheLoopQuits)
{
    // Runs in a child process, so the stopped dispatch loop and the _Exit do not affect later
    // tests.
    EXPECT_EXIT (leaveWhileBusyAndQuitting(), testing::ExitedWithCode (0), "");
}

// The hook removes the learner from the bus during the bus's own delivery. It is called once and
// never again.
TEST (GlobalMidiBus, ALearnerMayLeaveFromItsOwnCallback)
{
    std::atomic<int> calls { 0 };
    TallyLearner learner (calls);
    learner.onValue = [&] { globalMidi.removeChangeListener (&learner); };
    globalMidi.addChangeListener (&learner);
    fillBus();

    globalMidi.sendChangeMessage();
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return calls == 1; }));
    // A synchronous broadcast after the removal must not reach it.
    globalMidi.sendSynchronousChangeMessage();
    EXPECT_EQ (calls, 1);
    globalMidi.clear();
}

TEST (GlobalMidiBus, LeavingAndLearningOffTheMessageThreadReturnOnceTheLoopIsQuitting)
{
    // A child process with its dispatch loop stopped. Learning and leaving on a plain thread must
    // both return anyway.
    EXPECT_EXIT ({
        qvtest::exitIfHungAfter (20000, 3);

        // The learner's storage outlives it, so that a bus still holding it would call a
        // destroyed object (a pure virtual call) rather than touch freed memory.
        alignas (RecordingLearner) unsigned char storage[sizeof (RecordingLearner)];
        auto* onBus = new (storage) RecordingLearner();
        onBus->addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
        globalMidi.addChangeListener (onBus);

        RecordingLearner armed;
        armed.learning = true;

        MessageManager::getInstance()->stopDispatchLoop();
        qvtest::onOwnThread ([&]
        {
            // With the loop stopped, this message cannot be learned. The call returns with
            // learning still armed and no mapping added.
            armed.handleDeviceMessage ("Keys A", cc (1, 7, 30, 1.0));
            // Explicit destructor call on placement storage. It must return without a running loop
            // and leave the bus, so the synchronous broadcast below reaches nothing.
            onBus->~RecordingLearner();
        });

        if (! armed.learning || armed.getNumMappings() != 0)
            std::_Exit (4);   // the message was to be dropped with learning still armed

        globalMidi.clear();
        globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 5), 0);
        globalMidi.sendSynchronousChangeMessage();
        std::_Exit (0);
    }, testing::ExitedWithCode (0), "");
}

// The echo goes to MIDI outputs by name. Without an ALSA sequencer there are none.
TEST (MidiEcho, NoOutputOfThatNameIsQuietlyNothing)
{
    // Neither an unknown name nor an empty name produces an error or a hang.
    MidiLearner::sendToNamedMidiOutput ("No Such Quorvalin Port", MidiMessage::controllerEvent (1, 7, 1));
    MidiLearner::sendToNamedMidiOutput ({}, MidiMessage::midiClock());

    RecordingLearner learner;
    // The mapping's device name has no output to echo to, yet applying still reaches the hook.
    learner.addMapping (new MidiMapEntry ("No Such Quorvalin Port", MidiMessage::controllerEvent (1, 7, 0)));
    learner.handleDeviceMessage ("No Such Quorvalin Port", cc (1, 7, 64, 1.0));
    EXPECT_EQ (learner.recorded(), std::vector<float> { 64.0f });
}

// Stores a description of every message a virtual input receives. This happens on a MIDI thread,
// so access goes through the lock.
struct Collector : MidiInputCallback
{
    void handleIncomingMidiMessage (MidiInput*, const MidiMessage& m) override
    {
        const ScopedLock sl (lock);
        received.push_back (m.getDescription());
    }

    size_t size() const
    {
        const ScopedLock sl (lock);
        return received.size();
    }

    CriticalSection lock;
    std::vector<String> received;
};

TEST (MidiEcho, EveryOutputOfTheInputsNameReceivesTheAppliedMessage)
{
    // JUCE leaks a port record when it tries to make a port without a sequencer, so ask first.
    if (! File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq), so no MIDI port can be made";

    // A virtual input port shows up as an output destination of the same name.
    const String port ("Quorvalin Echo Test");
    Collector first, second;
    // Two virtual inputs with the same name, so one echo must reach both of them.
    auto portA = MidiInput::createNewDevice (port, &first);
    auto portB = MidiInput::createNewDevice (port, &second);

    if (portA == nullptr || portB == nullptr)
        GTEST_SKIP() << "the ALSA sequencer refused to make a virtual MIDI port";

    portA->start();
    portB->start();

    RecordingLearner learner;
    learner.learning = true;
    // Learned from the device named like the virtual ports; nothing is applied yet.
    learner.handleDeviceMessage (port, cc (1, 7, 0, 1.0));
    // Applied, and its echo is sent to every output named like the input.
    learner.handleDeviceMessage (port, cc (1, 7, 64, 2.0));
    EXPECT_EQ (learner.recorded(), std::vector<float> { 64.0f });

    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return first.size() == 1 && second.size() == 1; }));
}

// A Component named by its argument. Learn-XY tags are built from this name.
struct Slider : Component
{
    explicit Slider (const String& n)  { setName (n); }
};

// Each XY step tags the entry with the target's name and a slot suffix. The test, as caller,
// stores each entry in its slot after the step.
TEST (LearnXYStep, TagsEachEntryWithItsSlot)
{
    Component panel ("panel");
    Slider pad ("pad");
    panel.addChildComponent (pad);

    XYLearnState state;
    state.armed = true;
    state.xyTarget = &pad;

    // A note fills the touch slot and also records the target's parent name.
    MidiMapEntry touch ("Pad", MidiMessage::noteOn (1, 40, (uint8) 100));
    MidiLearner::learnXYStep (state, touch);
    EXPECT_EQ (touch.targetTag, String ("pad-touch"));
    EXPECT_EQ (touch.targetParentName, String ("panel"));
    state.touchEntry = &touch;

    MidiMapEntry x ("Pad", MidiMessage::controllerEvent (1, 20, 2));
    MidiMapEntry staleY ("Pad", MidiMessage::controllerEvent (1, 21, 90));
    // A Y entry left over from an earlier pass.
    state.yEntry = &staleY;
    // Learning a new X clears the stale Y slot.
    MidiLearner::learnXYStep (state, x);
    EXPECT_EQ (x.targetTag, String ("pad-X"));
    EXPECT_EQ (state.yEntry, nullptr);
    state.xEntry = &x;

    // The same controller as X cannot become Y, so it gets no tag.
    MidiMapEntry sameController ("Pad", MidiMessage::controllerEvent (1, 20, 90));
    MidiLearner::learnXYStep (state, sameController);
    EXPECT_TRUE (sameController.targetTag.isEmpty());

    // A different controller becomes Y. Learning stays armed until the next step finds every slot
    // filled.
    MidiMapEntry y ("Pad", MidiMessage::controllerEvent (1, 21, 90));
    MidiLearner::learnXYStep (state, y);
    EXPECT_EQ (y.targetTag, String ("pad-Y"));
    EXPECT_TRUE (state.armed);
    state.yEntry = &y;

    // With touch, X and Y all filled, the entry gets the name with an empty suffix and learning
    // disarms.
    MidiMapEntry wheel ("Pad", MidiMessage::pitchWheel (1, 100));
    MidiLearner::learnXYStep (state, wheel);
    EXPECT_EQ (wheel.targetTag, String ("pad-"));
    EXPECT_FALSE (state.armed);   // all three slots are filled

    // Once disarmed, no entry is tagged.
    MidiMapEntry late ("Pad", MidiMessage::noteOn (1, 41, (uint8) 100));
    MidiLearner::learnXYStep (state, late);
    EXPECT_TRUE (late.targetTag.isEmpty());
}

// Program changes are never tagged, a controller cannot become Y before X exists, and a null
// target tags nothing and leaves learning armed.
TEST (LearnXYStep, IgnoresOtherKindsAndYWithoutX)
{
    Slider pad ("pad");
    XYLearnState state;
    state.armed = true;
    state.xyTarget = &pad;

    MidiMapEntry program ("Pad", MidiMessage::programChange (1, 3));
    MidiLearner::learnXYStep (state, program);
    EXPECT_TRUE (program.targetTag.isEmpty());

    MidiMapEntry y ("Pad", MidiMessage::controllerEvent (1, 21, 90));
    MidiLearner::learnXYStep (state, y);
    EXPECT_TRUE (y.targetTag.isEmpty());

    state.xyTarget = nullptr;
    MidiMapEntry touch ("Pad", MidiMessage::noteOn (1, 40, (uint8) 100));
    MidiLearner::learnXYStep (state, touch);
    EXPECT_TRUE (touch.targetTag.isEmpty());
    EXPECT_TRUE (state.armed);
}

} // namespace
