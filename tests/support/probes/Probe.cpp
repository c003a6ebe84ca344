// The probe skeleton's effect record, callbacks and entry point (see Probe.h). Entry point variants
// for the adapter's search: QV_PROBE_NULL_ENTRY (VSTPluginMain answers null) and QV_PROBE_NO_ENTRY
// (no VSTPluginMain at all).
#include "Probe.h"

#include <algorithm>
#include <cstring>

namespace qvprobe
{
namespace
{
// The host hands the effect record back with every call: a null one gets nothing done.
Probe* probeOf (AEffect* effect)
{
    // The constructor stores the probe in the record's object field, and this cast recovers it
    // from the record the host hands back.
    return effect != nullptr ? static_cast<Probe*> (effect->object) : nullptr;
}

VstIntPtr dispatchCallback (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt)
{
    Probe* probe = probeOf (effect);
    if (probe == nullptr)
        return 0;

    // effClose ends the probe here, before dispatch runs. The record lives inside the probe, so
    // the effect pointer dangles afterwards and must not be called again.
    if (opcode == effClose)
    {
        delete probe;
        return 1;
    }
    return probe->dispatch (opcode, index, value, ptr, opt);
}

void setParameterCallback (AEffect* effect, VstInt32 index, float value)
{
    if (Probe* probe = probeOf (effect))
        probe->setParameter (index, value);
}

float getParameterCallback (AEffect* effect, VstInt32 index)
{
    Probe* probe = probeOf (effect);
    return probe != nullptr ? probe->getParameter (index) : 0.0f;
}

void processReplacingCallback (AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    if (Probe* probe = probeOf (effect))
        probe->process (inputs, outputs, frames);
}
} // namespace

Probe::Probe (audioMasterCallback host, const Description& probeDescription)
    : callback (host), description (probeDescription)
{
    // object = this is what lets every callback find this probe from its record.
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatchCallback;
    effectRecord.setParameter = setParameterCallback;
    effectRecord.getParameter = getParameterCallback;
    effectRecord.processReplacing = processReplacingCallback;
    effectRecord.numPrograms = 1;
    effectRecord.numParams = description.numParams;
    effectRecord.numInputs = 2;
    effectRecord.numOutputs = 2;
    // The flags always include replacing and synth, plus whatever the description adds. numParams
    // and uniqueID come from the description.
    effectRecord.flags = effFlagsCanReplacing | effFlagsIsSynth | description.extraFlags;
    effectRecord.object = this;
    effectRecord.uniqueID = description.uniqueID;
    effectRecord.version = 1;
}

VstIntPtr Probe::callHost (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // The host sees the same record pointer that VSTPluginMain returned. Without a host callback,
    // every request answers 0.
    return callback != nullptr ? callback (&effectRecord, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr Probe::dispatch (VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode)
    {
    case effGetVstVersion:
        return 2400;
    case effGetPlugCategory:
        return kPlugCategSynth;
    case effGetEffectName:
    case effGetProductString:
        writeText (ptr, description.name, 32);
        return 1;
    case effGetVendorString:
        writeText (ptr, description.vendor, 32);
        return 1;
    // Answers 1 only for the exact string receiveVstMidiEvent, and only when the description says
    // the probe receives MIDI. A null ptr or any other capability gives 0.
    case effCanDo:
        return description.receivesMidi && ptr != nullptr &&
                       std::strcmp (static_cast<const char*> (ptr), "receiveVstMidiEvent") == 0
                   ? 1
                   : 0;
    default:
        return 0;
    }
}

void Probe::setParameter (VstInt32, float) {}

float Probe::getParameter (VstInt32)
{
    return 0.0f;
}

void Probe::process (float**, float** outputs, VstInt32 frames)
{
    // Inputs are ignored. Each of the two declared outputs that is not null is zeroed for frames
    // samples. A null output array, or frames of 0 or less, writes nothing.
    if (outputs == nullptr || frames <= 0)
        return;
    for (VstInt32 channel = 0; channel < effectRecord.numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            std::fill (outputs[channel], outputs[channel] + frames, 0.0f);
}

} // namespace qvprobe

#if defined(QV_PROBE_NO_ENTRY)
// A shared object like any other, only without the entry point.
QV_PROBE_EXPORT int quorvalinProbeWithoutEntry ()
{
    return 1;
}
#else
QV_PROBE_EXPORT AEffect* VSTPluginMain (audioMasterCallback host)
{
#if defined(QV_PROBE_NULL_ENTRY)
    (void)host;
    return nullptr;
#else
    // A null host gets no probe. Otherwise the probe is created and its record returned, and only
    // effClose frees that probe.
    return host != nullptr ? qvprobe::createProbe (host)->effect () : nullptr;
#endif
}
#endif
