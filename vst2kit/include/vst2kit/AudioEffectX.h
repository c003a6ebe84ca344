// The VST 2.x half of the kit: the 2.x requests (events, identity, pins, capabilities, edit
// notices) on top of AudioEffect, with the answers a plain effect gives.
#pragma once

#include <vst2kit/AudioEffect.h>

class AudioEffectX : public AudioEffect
{
  public:
    AudioEffectX (audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    VstIntPtr dispatcher (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Audio thread, before the processing call of the same block. Returns 1 when handled.
    virtual VstInt32 processEvents (VstEvents* events)
    {
        (void)events;
        return 0;
    }

    // Interface thread.
    virtual bool canParameterBeAutomated (VstInt32 index)
    {
        (void)index;
        return true;
    }
    virtual bool string2parameter (VstInt32 index, char* text)
    {
        (void)index;
        (void)text;
        return false;
    }
    // The record's layout is the host's; the kit never writes it.
    virtual bool getParameterProperties (VstInt32 index, void* properties)
    {
        (void)index;
        (void)properties;
        return false;
    }
    virtual bool getProgramNameIndexed (VstInt32 category, VstInt32 index, char* text)
    {
        (void)category;
        (void)index;
        (void)text;
        return false;
    }
    virtual bool getInputProperties (VstInt32 index, VstPinProperties* properties)
    {
        (void)index;
        (void)properties;
        return false;
    }
    virtual bool getOutputProperties (VstInt32 index, VstPinProperties* properties)
    {
        (void)index;
        (void)properties;
        return false;
    }
    // Buffers of at least 32 (effect name) and 64 (vendor, product) bytes.
    virtual bool getEffectName (char* name)
    {
        (void)name;
        return false;
    }
    virtual bool getVendorString (char* text)
    {
        (void)text;
        return false;
    }
    virtual bool getProductString (char* text)
    {
        (void)text;
        return false;
    }
    virtual VstInt32 getVendorVersion () { return 0; }
    virtual VstIntPtr vendorSpecific (VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        (void)index;
        (void)value;
        (void)ptr;
        (void)opt;
        return 0;
    }
    // 1 can do, -1 cannot, 0 don't know. text is never null here (the dispatcher checks).
    virtual VstInt32 canDo (char* text)
    {
        (void)text;
        return 0;
    }
    virtual VstInt32 getVstVersion () { return 2400; }
    virtual VstInt32 getPlugCategory ();
    virtual VstInt32 getTailSize () { return 0; }
    virtual bool setBypass (bool onOff)
    {
        (void)onOff;
        return false;
    }
    virtual bool setProcessPrecision (VstInt32 precision)
    {
        (void)precision;
        return false;
    }
    virtual VstInt32 getNumMidiInputChannels () { return 0; }
    virtual VstInt32 getNumMidiOutputChannels () { return 0; }

    // effMainsChanged on: a synth asks for MIDI (audioMasterWantMidi).
    void resume () override;

    void isSynth (bool state = true) { setFlag (effFlagsIsSynth, state); }
    // audioMasterWantMidi; the host's answer is not needed.
    void wantEvents (VstInt32 filter = 1);
};
