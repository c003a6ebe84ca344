// The record of one MIDI message: built for every incoming message and kept by a MidiLearner
// once it is learned as a mapping.
#pragma once

namespace juce
{

struct MidiMapEntry
{
    /** Any thread; reads only the bytes the message holds. deviceName stays empty. */
    explicit MidiMapEntry (const MidiMessage& message);

    /** The same, remembering the name of the MIDI input the message came from. */
    MidiMapEntry (const String& sourceDeviceName, const MidiMessage& message);

    /** True when this mapping is triggered by the incoming entry (channel, kind and number; any
        pitch-wheel message matches a pitch-wheel mapping of its channel). Any thread; no
        allocation. */
    bool matches (const MidiMapEntry& incoming) const noexcept;

    /** True when either device name contains the other (case-sensitive). No allocation. */
    bool deviceNamesMeet (const String& otherDeviceName) const noexcept;

    String deviceName;
    String type;            // "NoteOn", "Control", "Program", "PitchWheel" or empty
    int32 channel = 0;      // 1 to 16 for channel messages, 0 for system messages
    int32 number = 0;       // second byte, read as unsigned; 0 when there is none
    double timestamp = 0.0;
    String targetTag;
    String targetParentName;
    float value = 0.0f;

    JUCE_LEAK_DETECTOR (MidiMapEntry)
};

} // namespace juce
