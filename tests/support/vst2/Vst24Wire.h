// The VST 2.4 numbers a host and a module exchange, written out as the standard has them. Host
// tests send and expect these literals, not the project's ABI header, so that a wrong number in
// that header shows up as a failing test instead of passing unseen on both sides.
#pragma once

#include <cstdint>

namespace wire
{
// Requests a host sends to the effect's dispatcher.
enum EffectRequest : std::int32_t
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effStartProcess = 71,
    effStopProcess = 72
};

// Requests the effect sends to the host's callback.
enum HostRequest : std::int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44
};

// The effect record's magic ("VstP") and flags, the synth category, event types and pin flags.
constexpr std::int32_t kEffectMagic = 0x56737450;
constexpr std::int32_t effFlagsHasEditor = 1 << 0;
constexpr std::int32_t effFlagsCanReplacing = 1 << 4;
constexpr std::int32_t effFlagsIsSynth = 1 << 8;
constexpr std::int32_t kPlugCategSynth = 2;
constexpr std::int32_t kVstMidiType = 1;
constexpr std::int32_t kVstSysExType = 6;
constexpr std::int32_t kVstPinIsActive = 1 << 0;
constexpr std::int32_t kVstPinIsStereo = 1 << 1;
// A four-character code as the standard lays it out: the letters' bytes, most significant first.
// Written here rather than taken from the product, so that a test compares against its own reading.
constexpr std::int32_t fourCC (const char (&c)[5])
{
    return static_cast<std::int32_t> ((std::uint32_t (static_cast<unsigned char> (c[0])) << 24) |
                                      (std::uint32_t (static_cast<unsigned char> (c[1])) << 16) |
                                      (std::uint32_t (static_cast<unsigned char> (c[2])) << 8) |
                                      std::uint32_t (static_cast<unsigned char> (c[3])));
}
static_assert (fourCC ("Qvln") == 0x51766C6E, "the unique ID's letters");
} // namespace wire
