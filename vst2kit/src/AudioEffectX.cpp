// The 2.x requests of the kit's dispatcher. Host pointers are checked before any method that
// writes through them runs; everything else goes on to the 1.x dispatcher.
#include <vst2kit/AEffEditor.h>
#include <vst2kit/AudioEffectX.h>

#include <climits>

AudioEffectX::AudioEffectX (audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : AudioEffect (master, programs, params)
{
}

// The 2.x opcodes are tried first and everything else falls through to AudioEffect::dispatcher. A
// derived dispatcher should forward its unknown opcodes here so that both layers still answer.
VstIntPtr AudioEffectX::dispatcher (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*> (ptr);
    switch (opcode)
    {
    // The events block goes on as given, and the effect's own answer is returned.
    case effProcessEvents:
        return processEvents (static_cast<VstEvents*> (ptr));
    case effCanBeAutomated:
        return canParameterBeAutomated (index) ? 1 : 0;
    case effString2Parameter:
        return string2parameter (index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        if (text == nullptr)
            return 0;
        // value is the category, which VST 2.4 effects may ignore: pass it on cut to 32 bits.
        return getProgramNameIndexed (static_cast<VstInt32> (value), index, text) ? 1 : 0;
    case effGetInputProperties:
        if (ptr == nullptr)
            return 0;
        return getInputProperties (index, static_cast<VstPinProperties*> (ptr)) ? 1 : 0;
    case effGetOutputProperties:
        if (ptr == nullptr)
            return 0;
        return getOutputProperties (index, static_cast<VstPinProperties*> (ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory ();
    case effGetEffectName:
        // The && stops at a null buffer, so the getter is never called and the answer is 0.
        return text != nullptr && getEffectName (text) ? 1 : 0;
    case effGetVendorString:
        return text != nullptr && getVendorString (text) ? 1 : 0;
    case effGetProductString:
        return text != nullptr && getProductString (text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion ();
    case effVendorSpecific:
        return vendorSpecific (index, value, ptr, opt);
    case effCanDo:
        // The effect's answer passes through unchanged, -1 included.
        return text != nullptr ? canDo (text) : 0;
    case effGetTailSize:
        return getTailSize ();
    case effGetParameterProperties:
        if (ptr == nullptr)
            return 0;
        return getParameterProperties (index, ptr) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion ();
    // index carries the character, value the virtual key and opt the modifier bits, each cut to a
    // byte. For example, opt 3.0f becomes modifier 3.
    case effEditKeyDown:
    case effEditKeyUp:
    {
        if (editor == nullptr)
            return 0;
        VstKeyCode key{index, static_cast<unsigned char> (value), static_cast<unsigned char> (opt)};
        const bool used = opcode == effEditKeyDown ? editor->onKeyDown (key) : editor->onKeyUp (key);
        return used ? 1 : 0;
    }
    // A knob mode that does not fit 32 bits is refused rather than wrapped.
    case effSetEditKnobMode:
        if (editor == nullptr || value < INT_MIN || value > INT_MAX)
            return 0;
        return editor->setKnobMode (static_cast<VstInt32> (value)) ? 1 : 0;
    case effSetBypass:
        // Any non-zero value means bypass on.
        return setBypass (value != 0) ? 1 : 0;
    case effSetProcessPrecision:
        if (value < INT_MIN || value > INT_MAX)
            return 0;
        return setProcessPrecision (static_cast<VstInt32> (value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels ();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels ();
    default:
        return AudioEffect::dispatcher (opcode, index, value, ptr, opt);
    }
}

// The category follows the synth flag: after isSynth() it is kPlugCategSynth, otherwise
// kPlugCategUnknown.
VstInt32 AudioEffectX::getPlugCategory ()
{
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

// A synth asks for MIDI each time processing turns on. The base resume() is empty, so there is
// nothing to forward to.
void AudioEffectX::resume ()
{
    if ((cEffect.flags & effFlagsIsSynth) != 0)
        wantEvents ();
}

// The filter travels in the value argument, and the host's answer is discarded.
void AudioEffectX::wantEvents (VstInt32 filter)
{
    callHost (audioMasterWantMidi, 0, filter);
}
