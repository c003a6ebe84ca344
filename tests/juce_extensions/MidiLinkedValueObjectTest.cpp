// The MIDI-linked value: direct and eased sets, the MIDI hook's curve, and its lifetime.
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace juce;

namespace
{

// A new value holds the double 0.0, changes at once because the transition time is 0, ranges up to
// 1.0, and runs no glide thread.
TEST (MidiLinkedValue, StartsAtZeroAsADoubleWithDirectSets)
{
    MidiLinkedValueObject value;
    EXPECT_TRUE (value.getValue().isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (value.transitionTime.getValue()), 0.0);
    EXPECT_DOUBLE_EQ (value.maxValue, 1.0);
    EXPECT_FALSE (value.glide.isThreadRunning());
}

TEST (MidiLinkedValue, DirectSetsAnnounceOnlyRealChanges)
{
    MidiLinkedValueObject value;
    // Change notices are delivered asynchronously, so the count is read only after the loop has
    // been pumped.
    qvtest::ChangeCounter counter (value);

    value.setValueEased (3.7);
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 3.7);
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return counter.changes == 1; }));

    // Setting the same value again must announce nothing. The 30 ms pump gives a late notice time
    // to show.
    value.setValueEased (3.7);
    qvtest::dispatchFor (30);
    EXPECT_EQ (counter.changes, 1);

    value.setValueEased (120);   // an int var is stored as a double
    EXPECT_TRUE (value.getValue().isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 120.0);
    EXPECT_FALSE (value.glide.isThreadRunning());

    // A var that is not a number sets 0.0.
    value.setValueEased ("not a number");
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.0);
}

TEST (MidiLinkedValue, TooShortOrNegativeTimesLandAtOnceAndStopAGlide)
{
    // 0.002 s counts as too short. Negative and NaN times are treated the same way.
    for (const double seconds : { 0.002, -1.0, std::nan ("") })
    {
        MidiLinkedValueObject value;
        value.transitionTime = 10.0;
        // The 10 s time keeps the first glide running when the next set arrives.
        value.setValueEased (1.0);          // a long glide is running
        EXPECT_TRUE (value.glide.isThreadRunning());

        value.transitionTime = seconds;
        value.setValueEased (0.5);
        EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.5) << seconds;
        // The running glide must also stop, and the value must still be 0.5 afterwards.
        EXPECT_TRUE (qvtest::dispatchUntil ([&] { return ! value.glide.isThreadRunning(); }, 1000)) << seconds;
        EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.5) << seconds;
    }
}

TEST (MidiLinkedValue, AnEqualTargetStartsNoGlide)
{
    MidiLinkedValueObject value;
    value.setValue (0.25);
    value.transitionTime = 1.0;
    // The first setter reads transitionTime, the second takes its time in seconds as an argument;
    // neither starts a glide when the target already equals the value.
    value.setValueEased (0.25);
    value.setValueEasedFloat (0.25f, 1.0f);
    EXPECT_FALSE (value.glide.isThreadRunning());
}

TEST (MidiLinkedValue, GlidesOverTheTransitionTimeAndRestartsFromTheValueReached)
{
    MidiLinkedValueObject value;
    value.transitionTime = 0.5;
    value.setValueEased (1.0);
    // The glide starts from the current 0.0 rather than jumping.
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.0);   // nothing jumps

    qvtest::dispatchFor (200);
    const auto reached = static_cast<double> (value.getValue());
    EXPECT_GT (reached, 0.0);
    EXPECT_LT (reached, 1.0);

    // Reverses toward -1 over 0.3 s, starting from the point reached, not from the old target.
    value.setValueEasedFloat (-1.0f, 0.3f);
    qvtest::dispatchFor (60);
    const auto afterRestart = static_cast<double> (value.getValue());
    EXPECT_LE (afterRestart, reached);

    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return ! value.glide.isThreadRunning(); }));
    // The glide ends at the target to within 1e-6.
    EXPECT_NEAR (static_cast<double> (value.getValue()), -1.0, 1e-6);
}

TEST (MidiLinkedValue, ShortFloatEaseIsADirectSet)
{
    MidiLinkedValueObject value;
    value.setValueEasedFloat (0.75f, 0.001f);
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.75);
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return ! value.glide.isThreadRunning(); }, 1000));
}

TEST (MidiLinkedValue, DestroyedMidGlideStopsTheGlideFirst)
{
    auto value = std::make_unique<MidiLinkedValueObject>();
    Value observer;
    // The observer shares the value through Value::referTo and outlives the object, so a write
    // after destruction would show in it.
    observer.referTo (*value);
    value->transitionTime = 1.0;
    value->setValueEased (1.0);
    qvtest::dispatchFor (120);
    // Destroying the value in the middle of a glide must stop the glide thread, so the observed
    // value stays fixed afterwards.
    value.reset();

    const auto last = static_cast<double> (observer.getValue());
    qvtest::dispatchFor (120);
    EXPECT_DOUBLE_EQ (static_cast<double> (observer.getValue()), last);
}

struct MidiCase { double skew, minValue, maxValue; float midi; double expected; };

// Lets gtest print each case in failure messages.
std::ostream& operator<< (std::ostream& os, const MidiCase& c)
{
    return os << "skew " << c.skew << " range " << c.minValue << ".." << c.maxValue << " midi " << c.midi;
}

class HandleMidiValue : public testing::TestWithParam<MidiCase> {};

TEST_P (HandleMidiValue, MapsOntoTheRangeWithTheCurve)
{
    const auto& c = GetParam();
    MidiLinkedValueObject value;
    value.skew = c.skew;
    value.minValue = c.minValue;
    value.maxValue = c.maxValue;
    // A sentinel outside every range, so a dropped value cannot pass by matching the expected
    // result.
    value.setValue (-99.0);
    value.handleMidiValue (c.midi);
    EXPECT_NEAR (static_cast<double> (value.getValue()), c.expected, 1e-4);
}

// The expected values follow min + (max - min) * (midi / 127)^(1 / skew). For skew 2 and midi 64,
// that is sqrt(64/127) ≈ 0.7099. For 129 the curve gives 20 + 180 * 129/127 ≈ 202.83, with no
// clamp.
INSTANTIATE_TEST_SUITE_P (Curves, HandleMidiValue, testing::Values (
    MidiCase { 1.0, 0.0, 1.0, 127.0f, 1.0 },
    MidiCase { 1.0, 0.0, 1.0, 0.0f, 0.0 },
    MidiCase { 1.0, 0.0, 1.0, 64.0f, 64.0 / 127.0 },
    MidiCase { 2.0, 0.0, 1.0, 64.0f, 0.7099 },
    MidiCase { 2.0, 0.0, 1.0, 0.0f, 0.0 },                       // log(0) ends at 0, not NaN
    MidiCase { 1.0, 20.0, 200.0, 129.0f, 20.0 + 180.0 * 129.0 / 127.0 },   // unclamped
    // Skew 0: the curve's exponent is infinite, so below 127 it gives the minimum; at 127 (0/0)
    // and above (infinity) the maximum stands in for the number it cannot give.
    MidiCase { 0.0, 20.0, 200.0, 0.0f, 20.0 },
    MidiCase { 0.0, 20.0, 200.0, 64.0f, 20.0 },
    MidiCase { 0.0, 20.0, 200.0, 126.0f, 20.0 },
    MidiCase { 0.0, 20.0, 200.0, 127.0f, 200.0 },
    MidiCase { 0.0, 20.0, 200.0, 129.0f, 200.0 },
    MidiCase { 0.0, 5.0, 5.0, 129.0f, 5.0 }));                   // an empty range stays put

TEST (MidiLinkedValue, ValuesTheCurveCannotPlaceAreDropped)
{
    // Both inputs below give a result that is not finite, and such a result leaves 0.5 unchanged.
    MidiLinkedValueObject value;
    value.setValue (0.5);
    value.skew = -1.0;   // log(0) / -1 is +infinity
    value.handleMidiValue (0.0f);
    value.skew = 1.0;
    // A NaN input is dropped the same way.
    value.handleMidiValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 0.5);
}

TEST (MidiLinkedValue, ASetNobodyListenedToIsNeverAnnouncedLater)
{
    // The set comes from the message thread or, like the play head's tempo, from another thread;
    // the listener joins through the value itself or, on the message thread, through JUCE's.
    struct Case { const char* label; bool setOffMessageThread; bool throughPlainValue; };
    const Case cases[] = {
        { "message thread, value's own addListener", false, false },
        { "message thread, juce::Value's addListener", false, true },
        { "other thread, value's own addListener", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        MidiLinkedValueObject value;
        const auto set = [&] (double x)
        {
            if (c.setOffMessageThread)
                qvtest::onOwnThread ([&] { value.setValueEased (x); });
            else
                value.setValueEased (x);
        };

        // This set happens before any listener exists. No notice from it may reach a listener that
        // joins later.
        set (3.7);
        auto changes = 0;

        if (c.throughPlainValue)
        {
            // Counts through juce::Value's own listener list.
            qvtest::ChangeCounter<Value> counter (value);
            ASSERT_TRUE (qvtest::deliverPending());
            EXPECT_EQ (counter.changes, 0);
            set (4.2);
            ASSERT_TRUE (qvtest::deliverPending());
            changes = counter.changes;
        }
        else
        {
            // Counts through the value's own addListener.
            qvtest::ChangeCounter counter (value);
            ASSERT_TRUE (qvtest::deliverPending());
            EXPECT_EQ (counter.changes, 0);
            set (4.2);
            ASSERT_TRUE (qvtest::deliverPending());
            changes = counter.changes;
        }

        // Only the set made after joining is announced, and it is announced exactly once.
        EXPECT_EQ (changes, 1);
    }
}

TEST (MidiLinkedValue, LearnerNameIsSetOnlyOnce)
{
    MidiLinkedValueObject value;
    // An empty Identifier does not count as a name, so a later name can still be set.
    value.setLearnerNameIfEmpty (Identifier());
    EXPECT_TRUE (value.name.isEmpty());
    value.setLearnerNameIfEmpty ("masterBpm");
    // Ignored: the name is already set.
    value.setLearnerNameIfEmpty ("other");
    EXPECT_EQ (value.name, String ("masterBpm"));
}

TEST (MidiLinkedValue, LearnedControllerDrivesTheValue)
{
    MidiLinkedValueObject value;
    value.setLearnerNameIfEmpty ("gain");
    value.learning = true;
    // Learns controller 7 from the zero-value message. The message carries no timestamp and does
    // not move the learner's last stamp.
    value.handleDeviceMessage ("Keys", MidiMessage::controllerEvent (1, 7, 0));
    auto message = MidiMessage::controllerEvent (1, 7, 127);
    message.setTimeStamp (5.0);
    value.handleDeviceMessage ("Keys", message);
    // 127/127 is the top of the curve, so the value lands on maxValue (1.0). It lands at once
    // because the transition time is still 0.
    EXPECT_DOUBLE_EQ (static_cast<double> (value.getValue()), 1.0);
}

} // namespace
