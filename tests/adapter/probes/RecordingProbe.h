// What the recording probe module was told in each processing call: the answer of its host callback
// to audioMasterGetTime, the events handed to it for the call and its parameter values. Shared by the
// probe (a stand-in for Quorvalin.so) and the tests that read it back in the same process; plain
// types only, so that a test needs no VST 2.4 header.
#pragma once

#include <cstdint>

namespace recordingprobe
{
constexpr int numParameters = 3;
constexpr int maxCalls = 64;
constexpr int maxEventsPerCall = 32;
constexpr int maxEventBytes = 16;

// The VST 2.4 time record's fields, as the host callback answered. A field other than the first
// two means something only while its flag is set (the flags' VST 2.4 values are below).
namespace timeFlags
{
constexpr std::int32_t nanosValid = 1 << 8, ppqPosValid = 1 << 9, tempoValid = 1 << 10, barsValid = 1 << 11,
                       cyclePosValid = 1 << 12, timeSigValid = 1 << 13, smpteValid = 1 << 14, clockValid = 1 << 15;
}

struct Time
{
    double samplePos, sampleRate, nanoSeconds, ppqPos, tempo, barStartPos, cycleStartPos, cycleEndPos;
    std::int32_t timeSigNumerator, timeSigDenominator, samplesToNextClock, flags, smpteFrameRate, smpteOffset;
};

// A VST 2.4 event: its type (1 MIDI, 6 system exclusive), frame, byte count and first bytes.
struct Event
{
    std::int32_t type, deltaFrames, size;
    unsigned char bytes[maxEventBytes];
};

struct Call
{
    std::int32_t frames;
    bool timeAnswered;
    Time time;
    float parameters[numParameters];
    std::int32_t numEvents; // beyond maxEventsPerCall only counted
    Event events[maxEventsPerCall];
};

struct Log
{
    std::int32_t numCalls; // beyond maxCalls only counted
    Call calls[maxCalls];
};

// Exported by the probe with default visibility under this name: the log of its most recently
// created instance, or null before one exists.
using LogAccessor = const Log* (*) ();
constexpr const char* logAccessorName = "recordingProbeLog";
} // namespace recordingprobe
