// Decoding one MIDI message into a mapping record, reading only the bytes it holds.
namespace juce
{

MidiMapEntry::MidiMapEntry (const MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const auto size = raw != nullptr ? message.getRawDataSize() : 0;
    // Any index past the message's bytes reads as 0, so a short message or a null buffer leaves
    // its missing fields at 0 instead of reading beyond the data.
    const auto byteAt = [raw, size] (int index) -> uint32 { return index < size ? static_cast<uint32> (raw[index]) : 0u; };

    const auto status = byteAt (0);
    const auto second = byteAt (1);
    const auto third = byteAt (2);

    // Status bytes from 0xf0 up are system messages with no channel; a channel message's low
    // nibble 0 to 15 becomes 1 to 16, so 0x93 gives channel 4.
    channel = status < 0xf0 ? static_cast<int32> (status & 0x0f) + 1 : 0;
    number = static_cast<int32> (second);
    timestamp = message.getTimeStamp();

    // Only the high nibble picks the kind; any other status falls to default and keeps an empty
    // type and value 0.
    switch (status & 0xf0)
    {
        case 0x80:
            type = "NoteOn";
            break;

        case 0x90:
            type = "NoteOn";
            value = static_cast<float> (third);
            break;

        case 0xb0:
            type = "Control";
            // A dead zone at the bottom of the travel: controller values 0 to 3 all read as 0.
            value = third > 3 ? static_cast<float> (third) : 0.0f;
            break;

        case 0xc0:
            type = "Program";
            value = static_cast<float> (second);
            break;

        case 0xe0:
            type = "PitchWheel";
            value = static_cast<float> ((third << 7) | second) / 127.0f;
            break;

        default:
            break;
    }
}

MidiMapEntry::MidiMapEntry (const String& sourceDeviceName, const MidiMessage& message)
    : MidiMapEntry (message)
{
    deviceName = sourceDeviceName;
}

bool MidiMapEntry::matches (const MidiMapEntry& incoming) const noexcept
{
    // An entry with no type never matches. For pitch-wheel messages the number is the wheel's low
    // byte, so it is not compared.
    return incoming.type.isNotEmpty()
        && channel == incoming.channel
        && type.contains (incoming.type)
        && (number == incoming.number || incoming.type.containsIgnoreCase ("Pitch"));
}

bool MidiMapEntry::deviceNamesMeet (const String& otherDeviceName) const noexcept
{
    // An empty name is contained in any string, so it meets every device name.
    return otherDeviceName.contains (deviceName) || deviceName.contains (otherDeviceName);
}

} // namespace juce
