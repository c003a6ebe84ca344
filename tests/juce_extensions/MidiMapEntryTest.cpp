// Decoding MIDI messages into mapping records, and the learner's own bookkeeping.
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace juce;

namespace
{

struct EntryCase
{
    const char* label;
    std::vector<uint8> bytes;
    const char* type;
    int channel;
    int number;
    float value;
};

MidiMessage messageOf (const std::vector<uint8>& bytes, double timestamp = 0.0)
{
    return MidiMessage (bytes.data(), static_cast<int> (bytes.size()), timestamp);
}

std::ostream& operator<< (std::ostream& os, const EntryCase& c)  { return os << c.label; }

class MidiMapEntryDecoding : public testing::TestWithParam<EntryCase> {};

// Each case decodes at timestamp 12.5, and the entry must keep that time while device name, target
// tag and target parent name stay empty, because the message-only constructor has nothing to fill
// them with.
TEST_P (MidiMapEntryDecoding, FieldsFollowTheStatusByte)
{
    const auto& c = GetParam();
    const MidiMapEntry entry (messageOf (c.bytes, 12.5));

    EXPECT_EQ (entry.type, String (c.type));
    EXPECT_EQ (entry.channel, c.channel);
    EXPECT_EQ (entry.number, c.number);
    EXPECT_FLOAT_EQ (entry.value, c.value);
    EXPECT_DOUBLE_EQ (entry.timestamp, 12.5);
    EXPECT_TRUE (entry.deviceName.isEmpty());
    EXPECT_TRUE (entry.targetTag.isEmpty());
    EXPECT_TRUE (entry.targetParentName.isEmpty());
}

// The expected values follow from the status byte. A controller value of 3 records 0 while 4 is
// kept. A note-off is recorded as "NoteOn" with value 0. Pitch wheel yields (first | second << 7)
// / 127, for example 0x7f, 0x7f gives 16383 / 127 = 129 and 0x00, 0x40 gives 8192 / 127 ≈ 64.504.
// Types without a name still fill channel and number. Clock has channel 0, and sysex takes the
// byte after 0xf0 as its number.
INSTANTIATE_TEST_SUITE_P (Messages, MidiMapEntryDecoding, testing::Values (
    EntryCase { "controller3", { 0xb0, 7, 3 }, "Control", 1, 7, 0.0f },
    EntryCase { "controller4", { 0xb0, 7, 4 }, "Control", 1, 7, 4.0f },
    EntryCase { "controller127", { 0xb0, 7, 127 }, "Control", 1, 7, 127.0f },
    EntryCase { "noteOff", { 0x80, 60, 64 }, "NoteOn", 1, 60, 0.0f },
    EntryCase { "noteOnVelocity0", { 0x90, 60, 0 }, "NoteOn", 1, 60, 0.0f },
    EntryCase { "noteOn100", { 0x93, 60, 100 }, "NoteOn", 4, 60, 100.0f },
    EntryCase { "pitchWheelTop", { 0xe0, 0x7f, 0x7f }, "PitchWheel", 1, 127, 129.0f },
    EntryCase { "pitchWheelCentre", { 0xe0, 0x00, 0x40 }, "PitchWheel", 1, 0, 64.503937f },
    EntryCase { "programOnChannel2", { 0xc1, 5 }, "Program", 2, 5, 5.0f },
    EntryCase { "aftertouch", { 0xa0, 60, 10 }, "", 1, 60, 0.0f },
    EntryCase { "channelPressure", { 0xdf, 10 }, "", 16, 10, 0.0f },
    EntryCase { "clock", { 0xf8 }, "", 0, 0, 0.0f },
    EntryCase { "sysex", { 0xf0, 0x7e, 0x01, 0xf7 }, "", 0, 0x7e, 0.0f },
    // JUCE carries data bytes as given; they are read as unsigned bytes, never sign-extended.
    EntryCase { "outOfRangeController", { 0xb2, 0xff, 0xff }, "Control", 3, 255, 255.0f },
    EntryCase { "outOfRangePitchWheel", { 0xe0, 0xff, 0xff }, "PitchWheel", 1, 255, 32767.0f / 127.0f },
    EntryCase { "truncatedNoteOn", { 0x90 }, "NoteOn", 1, 0, 0.0f }),
    [] (const testing::TestParamInfo<EntryCase>& p) { return std::string (p.param.label); });

// The device-name constructor decodes the message as the message-only one does, and only adds the
// name.
TEST (MidiMapEntry, DeviceConstructorKeepsTheName)
{
    const MidiMapEntry entry ("Keys A", MidiMessage::controllerEvent (1, 7, 64));
    EXPECT_EQ (entry.deviceName, String ("Keys A"));
    EXPECT_EQ (entry.type, String ("Control"));
}

// Collects every value passed to handleMidiValue, so a test can see what a learner received from
// the MIDI bus.
struct CountingLearner : MidiLearner
{
    void handleMidiValue (float v) override  { values.push_back (v); }
    std::vector<float> values;
};

TEST (MidiLearner, StartsWithTheDefaults)
{
    const MidiLearner learner;
    EXPECT_DOUBLE_EQ (learner.skew, 1.0);
    EXPECT_DOUBLE_EQ (learner.maxValue, 1.0);
    EXPECT_DOUBLE_EQ (learner.minValue, 0.0);
    EXPECT_FALSE (learner.learning);
    EXPECT_DOUBLE_EQ (learner.lastTimestamp, 0.0);
    EXPECT_EQ (learner.getNumMappings(), 0);
    EXPECT_TRUE (learner.name.isEmpty());
}

// An unnamed learner drops the mapping and stays in learning mode. A named one appends each entry
// and leaves learning mode. An index past the end returns an entry with an empty type, and a null
// pointer is ignored.
TEST (MidiLearner, AddMappingKeepsEntriesOnlyForANamedLearner)
{
    MidiLearner learner;
    learner.learning = true;
    learner.addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 10)));
    EXPECT_EQ (learner.getNumMappings(), 0);
    EXPECT_TRUE (learner.learning);

    learner.name = "cutoff";
    learner.addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 10)));
    learner.addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 10)));
    EXPECT_EQ (learner.getNumMappings(), 2);   // no duplicate check
    EXPECT_FALSE (learner.learning);
    EXPECT_EQ (learner.getMapping (1).number, 7);
    EXPECT_TRUE (learner.getMapping (5).type.isEmpty());

    learner.addMapping (nullptr);
    EXPECT_EQ (learner.getNumMappings(), 2);
}

// A learner that is built and destroyed without registering must not disturb the bus's other
// listeners. The bystander's scope ends before the event is sent.
TEST (GlobalMidi, ALearnerThatNeverListenedLeavesTheBusAlone)
{
    CountingLearner listener;
    listener.name = "listener";
    listener.addMapping (new MidiMapEntry (MidiMessage::controllerEvent (1, 7, 0)));
    globalMidi.addChangeListener (&listener);

    {
        const MidiLearner bystander;
    }

    // sendChangeMessage delivers asynchronously, so the loop is pumped until the listener has a
    // value. Controller value 42 arrives as 42.0f.
    globalMidi.clear();
    globalMidi.addEvent (MidiMessage::controllerEvent (1, 7, 42), 0);
    globalMidi.sendChangeMessage();
    EXPECT_TRUE (qvtest::dispatchUntil ([&] { return ! listener.values.empty(); }));
    EXPECT_EQ (listener.values, std::vector<float> { 42.0f });

    // The bus is global, so the listener and the event are removed to keep later tests from seeing
    // them.
    globalMidi.removeChangeListener (&listener);
    globalMidi.clear();
}

} // namespace
