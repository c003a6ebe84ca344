// The hosting probe: it names its first parameter after the file it was loaded from (so a test can
// tell which candidate loaded), and its first output samples report what it saw: the MXCSR on
// entry, MIDI events, the host's transport and the wrapper kind. Then it leaves the thread's MXCSR
// changed, as a careless module might.
#include "Probe.h"

#include <dlfcn.h>
#include <xmmintrin.h>

#include <string>

namespace
{

// Written by process, read by the tests through the output samples.
enum ProbeSample
{
    sampleMxcsr = 0,      // left 0: MXCSR on entry
    sampleMidiEvents = 1, // left 1: MIDI events received since the last block
    sampleTempo = 0,      // right 0: tempo from audioMasterGetTime
    samplePpq = 1,        // right 1: ppq position
    samplePlaying = 2,    // right 2: 1 while the transport plays
    sampleWrapperKind = 3 // right 3: what the host wrote into resvd1
};

// What the probe leaves in MXCSR: rounding toward +infinity, FTZ and DAZ off, masks kept.
constexpr unsigned int probeMxcsr = (0x1F80u | 0x4000u);

std::string pathOfThisModule ()
{
    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> (&pathOfThisModule), &info) == 0 || info.dli_fname == nullptr)
        return "unknown";

    return info.dli_fname;
}

class HostingProbe final : public qvprobe::Probe
{
  public:
    explicit HostingProbe (audioMasterCallback host)
        : Probe (host, {"Probe", "Quorvalin tests", vst2abi::fourCharCode ("QvPb"), 3})
    {
    }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        switch (opcode)
        {
        case effGetParamName:
            // Hosts read names into 256 bytes; the path is what the tests need. The third is hidden.
            if (index == 0)
                writeText (ptr, pathOfThisModule ().c_str (), 200);
            else
                writeText (ptr, index == 1 ? "Level" : "~Fine", 24);
            return 0;
        case effGetParamDisplay:
            writeText (ptr, index == 0 ? "zero" : "other", 8);
            return 0;
        case effGetProgramName:
        case effGetProgramNameIndexed:
            writeText (ptr, "Probe", 24);
            return opcode == effGetProgramNameIndexed ? 1 : 0;
        case effProcessEvents:
            if (ptr != nullptr)
                midiEvents += static_cast<VstEvents*> (ptr)->numEvents;
            return 1;
        default:
            return Probe::dispatch (opcode, index, value, ptr, opt);
        }
    }

    void setParameter (VstInt32 index, float value) override
    {
        if (index >= 0 && index < 3)
            values[index] = value;
    }

    float getParameter (VstInt32 index) override { return index >= 0 && index < 3 ? values[index] : 0.0f; }

    void process (float** inputs, float** outputs, VstInt32 frames) override
    {
        const unsigned int entryMxcsr = _mm_getcsr ();

        if (outputs == nullptr || frames <= 0)
            return;

        Probe::process (inputs, outputs, frames);
        float* left = outputs[0];
        float* right = outputs[1];

        left[sampleMxcsr] = static_cast<float> (entryMxcsr);

        if (frames > sampleMidiEvents)
            left[sampleMidiEvents] = static_cast<float> (midiEvents);

        midiEvents = 0;

        const auto* time = reinterpret_cast<const VstTimeInfo*> (
            callHost (audioMasterGetTime, 0, kVstTempoValid | kVstPpqPosValid));

        if (frames > sampleWrapperKind)
            right[sampleWrapperKind] = static_cast<float> (effect ()->resvd1);

        if (time != nullptr && frames > samplePlaying)
        {
            right[sampleTempo] = static_cast<float> (time->tempo);
            right[samplePpq] = static_cast<float> (time->ppqPos);
            right[samplePlaying] = (time->flags & kVstTransportPlaying) != 0 ? 1.0f : 0.0f;
        }

        _mm_setcsr (probeMxcsr);
    }

  private:
    int midiEvents = 0;
    float values[3] = {0.25f, 0.5f, 0.75f};
};

} // namespace

qvprobe::Probe* qvprobe::createProbe (audioMasterCallback host)
{
    return new HostingProbe (host);
}
