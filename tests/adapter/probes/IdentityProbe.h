// What the identity probe module records about the host callback's answers, shared by the probe
// (a stand-in for Quorvalin.so) and the tests that read it back in the same process.
#pragma once

#include <cstdint>

namespace identityprobe
{
// Requests asked at every stage, in this order; a stage records one answer per entry.
constexpr std::int32_t numericRequests[] = {
    1, 2, 5, 11, 16, 17, 24, 30, 34, 45, 46, 50, 99, 1000, 0x7fffffff, -1, -2147483647 - 1};
constexpr int numNumericRequests = static_cast<int> (sizeof (numericRequests) / sizeof (numericRequests[0]));

// Capability texts asked with request 37, in this order (nullptr asks with a null pointer).
constexpr const char* capabilityTexts[] = {"supplyIdle",
                                           "sendVstEvents",
                                           "sendVstMidiEvent",
                                           "sendVstTimeInfo",
                                           "receiveVstEvents",
                                           "receiveVstMidiEvent",
                                           "supportShell",
                                           "sizeWindow",
                                           "shellCategory",
                                           "SendVstMidiEvent",
                                           "receiveVstTimeInfo",
                                           "sizeWindowX",
                                           "sizeWindo",
                                           "",
                                           nullptr};
constexpr int numCapabilityTexts = static_cast<int> (sizeof (capabilityTexts) / sizeof (capabilityTexts[0]));

// Filled into the name buffers before asking, so that a test sees how many bytes were written.
constexpr unsigned char untouchedByte = 0xA5;
constexpr int nameBufferSize = 128;

struct StageAnswers
{
    int timesAsked = 0;
    bool hadEffect = false;
    std::intptr_t numeric[numNumericRequests]{};
    std::intptr_t capability[numCapabilityTexts]{};
    std::intptr_t vendorResult = 0, productResult = 0;
    std::intptr_t nullVendorResult = 0, nullProductResult = 0;
    unsigned char vendor[nameBufferSize]{};
    unsigned char product[nameBufferSize]{};
};

// Stages at which the probe asks, in the order they happen to a module.
enum Stage
{
    entryPoint,   // VSTPluginMain, before an effect record exists
    construction, // in VSTPluginMain, with the new effect record
    effectOpen,   // first effOpen, still before the host attaches its instance
    effectReopen, // a later effOpen (JUCE opens again once its instance is attached)
    processing,   // first processReplacing
    numStages
};

struct Record
{
    StageAnswers stages[numStages];
};

// Exported by the probe with default visibility under this name.
using RecordAccessor = const Record* (*)();
constexpr const char* recordAccessorName = "identityProbeRecord";
} // namespace identityprobe
