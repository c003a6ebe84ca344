// The recording probe: three automatable parameters, silence on its outputs, and a log of what each
// processing call told it (RecordingProbe.h), kept for its most recently created instance.
#include "RecordingProbe.h"

#include "Probe.h"

#include <algorithm>
#include <cstring>

namespace
{
// Declared ahead of the class so that the constructor and destructor can set and clear the single
// pointer that the exported log accessor reads.
class RecordingProbe;
// Each construction overwrites this, so it always names the most recently created instance.
RecordingProbe* current = nullptr;

class RecordingProbe final : public qvprobe::Probe
{
  public:
    explicit RecordingProbe (audioMasterCallback host)
        : Probe (host, {"Recorder", "Quorvalin tests", vst2abi::fourCharCode ("QvRc"), recordingprobe::numParameters})
    {
        current = this;
    }

    ~RecordingProbe () override
    {
        // Cleared only while this instance is still the current one, so destroying an older
        // instance leaves a newer one's log readable; afterwards recordingProbeLog returns null.
        if (current == this)
            current = nullptr;
    }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        switch (opcode)
        {
        case effGetParamName:
        {
            static const char* const names[] = {"Alpha", "Beta", "Gamma"};
            // Only indexes 0 to 2 have names; any other index leaves the buffer as it was, and 0
            // is returned either way.
            if (index >= 0 && index < recordingprobe::numParameters)
                writeText (ptr, names[index], 24);
            return 0;
        }
        case effCanBeAutomated:
            return 1;
        case effProcessEvents:
            // A null list is ignored but still answered with 1; a non-null one is held until the
            // next processing call.
            if (ptr != nullptr)
                keep (*static_cast<const VstEvents*> (ptr));
            return 1;
        default:
            return Probe::dispatch (opcode, index, value, ptr, opt);
        }
    }

    void setParameter (VstInt32 index, float value) override
    {
        if (index >= 0 && index < recordingprobe::numParameters)
            values[index] = value;
    }

    float getParameter (VstInt32 index) override
    {
        return index >= 0 && index < recordingprobe::numParameters ? values[index] : 0.0f;
    }

    void process (float** inputs, float** outputs, VstInt32 frames) override
    {
        // The base processing runs before the log check, so outputs are still produced once the
        // log is full.
        Probe::process (inputs, outputs, frames);
        // numCalls counts every call, stored or not: the 65th call gets index 64 and returns on
        // the next line, leaving numCalls at 65.
        const auto callIndex = log.numCalls++;
        if (callIndex >= recordingprobe::maxCalls)
            return;

        auto& call = log.calls[callIndex];
        call.frames = frames;
        std::copy (values, values + recordingprobe::numParameters, call.parameters);
        // The events kept since the previous processing call belong to this one; resetting the
        // count afterwards starts the next call's collection empty.
        call.numEvents = pending.numEvents;
        std::copy (pending.events, pending.events + recordingprobe::maxEventsPerCall, call.events);
        pending.numEvents = 0;

        // Asked once for each stored call; a null answer sets timeAnswered false and leaves
        // call.time at the zeros of the log's value-initialisation.
        const auto* time = reinterpret_cast<const VstTimeInfo*> (callHost (audioMasterGetTime, 0, 0xffff));
        call.timeAnswered = time != nullptr;
        if (time != nullptr)
            call.time = {time->samplePos,        time->sampleRate,         time->nanoSeconds,
                         time->ppqPos,           time->tempo,              time->barStartPos,
                         time->cycleStartPos,    time->cycleEndPos,        time->timeSigNumerator,
                         time->timeSigDenominator, time->samplesToNextClock, time->flags,
                         time->smpteFrameRate,   time->smpteOffset};
    }

    recordingprobe::Log log{};

  private:
    // The events of one effProcessEvents, held for the processing call that follows it.
    void keep (const VstEvents& list)
    {
        for (VstInt32 i = 0; i < list.numEvents; ++i)
        {
            const VstEvent* event = list.events[i];
            // The slot is taken even for a null or excess event, so numEvents reports the list's
            // full length: a list of 40 events gives numEvents 40 with 32 kept.
            const auto slot = pending.numEvents++;
            if (event == nullptr || slot >= recordingprobe::maxEventsPerCall)
                continue;
            auto& kept = pending.events[slot];
            // Types other than MIDI and system exclusive keep size 0 and zeroed bytes.
            kept = {event->type, event->deltaFrames, 0, {}};
            if (event->type == kVstMidiType)
            {
                const auto* midi = reinterpret_cast<const VstMidiEvent*> (event);
                kept.size = 4;
                std::memcpy (kept.bytes, midi->midiData, 4);
            }
            else if (event->type == kVstSysExType)
            {
                const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*> (event);
                // size keeps the full dumpBytes while at most maxEventBytes bytes are copied:
                // dumpBytes 40 gives size 40 and 16 stored bytes.
                kept.size = static_cast<std::int32_t> (sysex->dumpBytes);
                if (sysex->sysexDump != nullptr && kept.size > 0)
                    std::memcpy (kept.bytes, sysex->sysexDump,
                                 static_cast<std::size_t> (std::min (kept.size, recordingprobe::maxEventBytes)));
            }
        }
    }

    struct Pending
    {
        std::int32_t numEvents = 0;
        recordingprobe::Event events[recordingprobe::maxEventsPerCall]{};
    } pending;
    // Parameters read 0 until the host first sets them.
    float values[recordingprobe::numParameters] = {0.0f, 0.0f, 0.0f};
};
} // namespace

qvprobe::Probe* qvprobe::createProbe (audioMasterCallback host)
{
    return new RecordingProbe (host);
}

QV_PROBE_EXPORT const recordingprobe::Log* recordingProbeLog ()
{
    // Null before any instance exists, or once the current one has been destroyed.
    return current != nullptr ? &current->log : nullptr;
}
