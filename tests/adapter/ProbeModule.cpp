// A tiny VST 2.4 instrument for the adapter's tests. It names its first parameter after the file it
// was loaded from (so a test can tell which candidate loaded), and its first output block
// samples report what it saw: the MXCSR on entry, MIDI events, and the host's transport. Then it
// leaves the thread's MXCSR changed, as a careless module might.
// Variants: QV_PROBE_NULL_ENTRY (the entry point returns null), QV_PROBE_NO_ENTRY (no entry point).
#include <vst2abi/Vst2Abi.h>

#include <dlfcn.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>

namespace
{

// Written by the probe's processReplacing, read by the tests through the output samples.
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

struct Probe
{
    AEffect effect{};
    audioMasterCallback host = nullptr;
    int midiEvents = 0;
    float values[3] = {0.25f, 0.5f, 0.75f};
};

Probe* probeOf (AEffect* effect)
{
    return effect != nullptr ? static_cast<Probe*> (effect->object) : nullptr;
}

std::string pathOfThisModule ()
{
    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> (&pathOfThisModule), &info) == 0 || info.dli_fname == nullptr)
        return "unknown";

    return info.dli_fname;
}

void copyText (void* destination, const std::string& text, size_t capacity)
{
    if (destination == nullptr)
        return;

    auto* out = static_cast<char*> (destination);
    const size_t n = std::min (text.size (), capacity - 1);
    std::memcpy (out, text.data (), n);
    out[n] = 0;
}

[[maybe_unused]] VstIntPtr dispatch (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr,
                                     float)
{
    Probe* probe = probeOf (effect);

    if (probe == nullptr)
        return 0;

    switch (opcode)
    {
    case effClose:
        delete probe;
        return 1;
    case effGetParamName:
        // Hosts read names into 256 bytes; the path is what the tests need. The third is hidden.
        copyText (ptr,
                  index == 0   ? pathOfThisModule ()
                  : index == 1 ? std::string ("Level")
                               : std::string ("~Fine"),
                  index == 0 ? 200 : 24);
        return 0;
    case effGetParamDisplay:
        copyText (ptr, index == 0 ? "zero" : "other", 8);
        return 0;
    case effGetProgramName:
    case effGetProgramNameIndexed:
        copyText (ptr, "Probe", 24);
        return opcode == effGetProgramNameIndexed ? 1 : 0;
    case effProcessEvents:
        if (ptr != nullptr)
            probe->midiEvents += static_cast<VstEvents*> (ptr)->numEvents;
        return 1;
    case effGetPlugCategory:
        return kPlugCategSynth;
    case effGetEffectName:
    case effGetProductString:
        copyText (ptr, "Probe", 32);
        return 1;
    case effGetVendorString:
        copyText (ptr, "Quorvalin tests", 32);
        return 1;
    case effGetVstVersion:
        return 2400;
    case effCanDo:
        return ptr != nullptr && std::strcmp (static_cast<const char*> (ptr), "receiveVstMidiEvent") == 0 ? 1
                                                                                                          : 0;
    default:
        (void)value;
        return 0;
    }
}

[[maybe_unused]] void setParameter (AEffect* effect, int index, float value)
{
    if (Probe* probe = probeOf (effect); probe != nullptr && index >= 0 && index < 3)
        probe->values[index] = value;
}

[[maybe_unused]] float getParameter (AEffect* effect, int index)
{
    Probe* probe = probeOf (effect);
    return probe != nullptr && index >= 0 && index < 3 ? probe->values[index] : 0.0f;
}

[[maybe_unused]] void processReplacing (AEffect* effect, float** inputs, float** outputs, int frames)
{
    (void)inputs;
    const unsigned int entryMxcsr = _mm_getcsr ();
    Probe* probe = probeOf (effect);

    if (probe == nullptr || frames <= 0)
        return;

    for (int channel = 0; channel < 2; ++channel)
        std::memset (outputs[channel], 0, sizeof (float) * static_cast<size_t> (frames));

    float* left = outputs[0];
    float* right = outputs[1];

    left[sampleMxcsr] = static_cast<float> (entryMxcsr);

    if (frames > sampleMidiEvents)
        left[sampleMidiEvents] = static_cast<float> (probe->midiEvents);

    probe->midiEvents = 0;

    const auto* time = reinterpret_cast<const VstTimeInfo*> (
        probe->host (effect, audioMasterGetTime, 0, kVstTempoValid | kVstPpqPosValid, nullptr, 0.0f));

    if (frames > sampleWrapperKind)
        right[sampleWrapperKind] = static_cast<float> (effect->resvd1);

    if (time != nullptr && frames > samplePlaying)
    {
        right[sampleTempo] = static_cast<float> (time->tempo);
        right[samplePpq] = static_cast<float> (time->ppqPos);
        right[samplePlaying] = (time->flags & kVstTransportPlaying) != 0 ? 1.0f : 0.0f;
    }

    _mm_setcsr (probeMxcsr);
}

} // namespace

#if !defined(QV_PROBE_NO_ENTRY)
extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
#if defined(QV_PROBE_NULL_ENTRY)
    (void)host;
    return nullptr;
#else
    if (host == nullptr)
        return nullptr;

    auto* probe = new Probe ();
    probe->host = host;
    AEffect& e = probe->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = 1;
    e.numParams = 3;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsIsSynth;
    e.object = probe;
    e.uniqueID = 0x51765062; // "QvPb"
    e.version = 1;
    return &e;
#endif
}
#else
extern "C" __attribute__ ((visibility ("default"))) int quorvalinProbeWithoutEntry ()
{
    return 1;
}
#endif
