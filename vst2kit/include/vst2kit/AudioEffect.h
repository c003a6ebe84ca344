// The VST 1.x half of the kit: owns the AEffect record a host talks to, routes the record's C
// entries (dispatcher, process, setParameter, getParameter, processReplacing) into virtuals,
// and keeps the state every effect shares (host callback, editor, program index, sample rate).
#pragma once

#include <vst2abi/Vst2Abi.h>

class AEffEditor;

// Thread notes for every entry below: "interface" means the host's UI/main thread, "audio" the
// host's processing thread. Nothing in the kit allocates, locks or blocks except where noted.
class AudioEffect
{
  public:
    // Interface thread. Fills the AEffect record; stores sample rate 44100 and block size 1024.
    AudioEffect (audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Interface thread (effClose). Deletes the editor, if any.
    virtual ~AudioEffect ();

    AudioEffect (const AudioEffect&) = delete;
    AudioEffect& operator= (const AudioEffect&) = delete;

    // The effect from the record's object field, or null for a record that is not one of ours.
    static AudioEffect* fromAeffect (AEffect* effect);

    // Any thread the host uses for the request; see the opcode handled.
    virtual VstIntPtr dispatcher (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // Interface thread; no allocation.
    virtual void open () {}
    virtual void close () {}
    virtual void suspend () {}
    virtual void resume () {}

    virtual void setProgram (VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram () { return curProgram; }
    virtual void setProgramName (char* name) { (void)name; }
    virtual void getProgramName (char* name)
    {
        if (name != nullptr)
            *name = 0;
    }

    // Any thread (automation may arrive on the audio thread).
    virtual void setParameter (VstInt32 index, float value)
    {
        (void)index;
        (void)value;
    }
    virtual float getParameter (VstInt32 index)
    {
        (void)index;
        return 0.0f;
    }
    // Interface thread. Buffers are the host's, at least 8 bytes (kVstMaxParamStrLen).
    virtual void getParameterLabel (VstInt32 index, char* label);
    virtual void getParameterDisplay (VstInt32 index, char* text);
    virtual void getParameterName (VstInt32 index, char* text);

    // Interface thread. No chunks unless an effect declares programsAreChunks.
    virtual VstInt32 getChunk (void** data, bool isPreset);
    virtual VstInt32 setChunk (void* data, VstInt32 byteSize, bool isPreset);

    // Interface thread, processing stopped.
    virtual void setSampleRate (float rate) { sampleRate = rate; }
    virtual void setBlockSize (VstInt32 size) { blockSize = size; }

    // Audio thread. The host's buffers; frames may be any value the host sends.
    virtual void process (float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processDoubleReplacing (double** inputs, double** outputs, VstInt32 sampleFrames);

    // Editor side (interface thread): the effect's setParameter, then audioMasterAutomate with
    // the value exactly as given (the host records what the user did, not the clamped value).
    virtual void setParameterAutomated (VstInt32 index, float value);

    // audioMasterUpdateDisplay; true when the host answers non-zero. Interface thread.
    virtual bool updateDisplay ();
    // audioMasterBeginEdit / audioMasterEndEdit with the index passed on as given (editor
    // buttons send their tag, e.g. 9999); true when the host answers non-zero, false without a
    // host callback. Interface thread; editors reach them through AEffGUIEditor.
    virtual bool beginEdit (VstInt32 index);
    virtual bool endEdit (VstInt32 index);

    // Registers the editor (owned from now on) and raises effFlagsHasEditor.
    virtual void setEditor (AEffEditor* newEditor);
    AEffEditor* getEditor () const { return editor; }

    AEffect* getAeffect () { return &cEffect; }
    audioMasterCallback getAudioMaster () const { return audioMaster; }
    float getSampleRate () const { return sampleRate; }
    VstInt32 getBlockSize () const { return blockSize; }

    // Calls the host with this effect's record; 0 without a host callback. Thread of the caller.
    VstIntPtr callHost (VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                        float opt = 0.0f);
    // audioMasterVersion; 1 (VST 1.0) when the host has no answer or no callback exists.
    virtual VstInt32 getMasterVersion ();

    // Set-up helpers for constructors (interface thread).
    void setUniqueID (VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs (VstInt32 count) { cEffect.numInputs = count; }
    void setNumOutputs (VstInt32 count) { cEffect.numOutputs = count; }
    void setInitialDelay (VstInt32 delay) { cEffect.initialDelay = delay; }
    void canProcessReplacing (bool state = true) { setFlag (effFlagsCanReplacing, state); }
    void canDoubleReplacing (bool state = true) { setFlag (effFlagsCanDoubleReplacing, state); }
    void programsAreChunks (bool state = true) { setFlag (effFlagsProgramChunks, state); }

  protected:
    void setFlag (VstIntPtr flag, bool state);

    AEffect cEffect{};
    audioMasterCallback audioMaster = nullptr;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms = 0;
    VstInt32 numParams = 0;
    VstInt32 curProgram = 0;
};
