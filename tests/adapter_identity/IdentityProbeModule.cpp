// A stand-in for Quorvalin.so that asks its host every identity request from its entry point, its
// construction, effOpen and its first processing call, and records the answers for the tests.
#include "IdentityProbe.h"

#include <vst2abi/Vst2Abi.h>

#include <cstring>

namespace
{
using namespace identityprobe;

// One record for the whole library, shared by every probe instance and read through
// identityProbeRecord.
Record record;

// Packs four characters with the first in the top byte: code[0] << 24, then code[1], code[2],
// code[3] down to the low byte.
constexpr VstInt32 fourCharCode (const char (&code)[5])
{
    return static_cast<VstInt32> ((static_cast<unsigned> (code[0]) << 24) |
                                  (static_cast<unsigned> (code[1]) << 16) |
                                  (static_cast<unsigned> (code[2]) << 8) | static_cast<unsigned> (code[3]));
}

// The editor rectangle the probe announces: distinct from the instrument's, so tests can tell
// whose window the adapter handed out.
constexpr short editorWidth = 320;
constexpr short editorHeight = 240;
// ERect is ordered top, left, bottom, right, so bottom 240 is the height and right 320 the width;
// one static rectangle serves every instance.
ERect editorRect{0, 0, editorHeight, editorWidth};

// Owns the AEffect handed to the host; effect.object points back here, which is how probeOf finds
// it.
struct Probe
{
    AEffect effect{};
    audioMasterCallback host = nullptr;
    bool opened = false;
};

// Each call replaces the stage's answers with a fresh set, so a later ask for the same stage
// overwrites the earlier one.
void ask (audioMasterCallback host, AEffect* effect, Stage stage)
{
    auto& answers = record.stages[stage];
    answers = StageAnswers{};
    answers.hadEffect = effect != nullptr;

    for (int i = 0; i < numNumericRequests; ++i)
        answers.numeric[i] = host (effect, numericRequests[i], 0, 0, nullptr, 0.0f);

    for (int i = 0; i < numCapabilityTexts; ++i)
        answers.capability[i] =
            host (effect, audioMasterCanDo, 0, 0, const_cast<char*> (capabilityTexts[i]), 0.0f);

    // Filling both buffers with untouchedByte first lets tests see whether the host wrote
    // anything, and how much.
    std::memset (answers.vendor, untouchedByte, sizeof (answers.vendor));
    std::memset (answers.product, untouchedByte, sizeof (answers.product));
    answers.vendorResult = host (effect, audioMasterGetVendorString, 0, 0, answers.vendor, 0.0f);
    answers.productResult = host (effect, audioMasterGetProductString, 0, 0, answers.product, 0.0f);
    // The same requests with a null buffer, recorded separately to see how the host copes with
    // nowhere to write.
    answers.nullVendorResult = host (effect, audioMasterGetVendorString, 0, 0, nullptr, 0.0f);
    answers.nullProductResult = host (effect, audioMasterGetProductString, 0, 0, nullptr, 0.0f);
    // Set to 1, not incremented: it only marks that the stage was asked.
    answers.timesAsked = 1;
}

Probe* probeOf (AEffect* effect)
{
    return effect != nullptr ? static_cast<Probe*> (effect->object) : nullptr;
}

VstIntPtr dispatcher (AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    auto* probe = probeOf (effect);
    if (probe == nullptr)
        return 0;

    switch (opcode)
    {
    case effOpen:
        // The first effOpen fills effectOpen; any later one on the same probe fills effectReopen.
        ask (probe->host, effect, probe->opened ? effectReopen : effectOpen);
        probe->opened = true;
        return 0;
    case effClose:
        // Deletes the Probe and the AEffect inside it, so the host's effect pointer is dangling
        // after effClose returns.
        delete probe;
        return 0;
    case effGetVstVersion:
        return 2400;
    case effGetPlugCategory:
        return kPlugCategSynth;
    case effGetEffectName:
    case effGetProductString:
        if (ptr != nullptr)
            std::strcpy (static_cast<char*> (ptr), "Identity Probe");
        return 1;
    case effGetVendorString:
        if (ptr != nullptr)
            std::strcpy (static_cast<char*> (ptr), "Quorvalin tests");
        return 1;
    case effEditGetRect:
        // ptr is taken as the address of an ERect pointer, as effEditGetRect passes it.
        if (ptr != nullptr)
            *static_cast<ERect**> (ptr) = &editorRect;
        return 1;
    case effEditOpen:
        // Reports success without creating a window, so the editor shows nothing of its own.
        return 1;
    case effCanDo:
        // Only "receiveVstMidiEvent" answers 1; every other text, or a null one, gives 0.
        return ptr != nullptr && std::strcmp (static_cast<const char*> (ptr), "receiveVstMidiEvent") == 0 ? 1
                                                                                                          : 0;
    default:
        return 0;
    }
}

void processReplacing (AEffect* effect, float**, float** outputs, VstInt32 frames)
{
    auto* probe = probeOf (effect);
    if (probe == nullptr)
        return;

    // The processing stage is asked only once per loaded library, on the first processReplacing of
    // any instance.
    if (record.stages[processing].timesAsked == 0)
        ask (probe->host, effect, processing);

    // Two channels, matching numOutputs; output is silence.
    for (int channel = 0; channel < 2; ++channel)
        if (outputs != nullptr && outputs[channel] != nullptr && frames > 0)
            std::memset (outputs[channel], 0, sizeof (float) * static_cast<std::size_t> (frames));
}

void setParameter (AEffect*, VstInt32, float) {}

float getParameter (AEffect*, VstInt32)
{
    return 0.0f;
}
} // namespace

// C linkage and default visibility keep the name unmangled and exported from the shared object.
extern "C" __attribute__ ((visibility ("default"))) const identityprobe::Record* identityProbeRecord ()
{
    return &record;
}

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
    // A null host gives no effect, and no stage is recorded.
    if (host == nullptr)
        return nullptr;

    // Asked before any AEffect exists, so requests at the entry point carry a null effect.
    ask (host, nullptr, entryPoint);

    auto* probe = new Probe;
    probe->host = host;
    auto& effect = probe->effect;
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = 1;
    effect.numParams = 0;
    effect.numInputs = 2;
    effect.numOutputs = 2;
#ifdef IDENTITY_PROBE_WITHOUT_EDITOR
    // The variant built without an editor leaves out effFlagsHasEditor.
    effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
#else
    effect.flags = effFlagsHasEditor | effFlagsCanReplacing | effFlagsIsSynth;
#endif
    effect.object = probe;
    effect.uniqueID = fourCharCode ("Qvln");
    effect.version = 1;

    // Asked only after the AEffect is fully filled in, so the host can read any of its fields.
    ask (host, &effect, construction);
    return &effect;
}
