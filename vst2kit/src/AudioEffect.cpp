// The kit's AEffect record and its C entries: each trampoline checks the record it is handed and
// forwards to the C++ effect behind the record's object field.
#include <vst2abi/Codes.h>
#include <vst2kit/AEffEditor.h>
#include <vst2kit/AudioEffect.h>

#include <climits>
#include <cstring>

namespace
{
// The host's one entry for requests. A record whose magic does not match answers 0 before anything
// else runs. effClose is handled here, ahead of the virtual dispatcher, so no override can skip
// close() or the delete, and the answer 1 needs nothing from the deleted object.
VstIntPtr dispatchTrampoline (AEffect* effect, int opcode, int index, VstIntPtr value, void* const ptr,
                              float opt)
{
    AudioEffect* e = AudioEffect::fromAeffect (effect);
    if (e == nullptr)
        return 0;
    // effClose ends the instance: the effect deletes itself and the record with it, so nothing
    // may touch `e` afterwards.
    // No exception may cross into the host (the editor's requests allocate): a request that
    // fails that way answers 0.
    try
    {
        if (opcode == effClose)
        {
            // close() runs while the derived effect is still whole. The destructor that follows
            // deletes the editor.
            e->close ();
            delete e;
            return 1;
        }
        return e->dispatcher (opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

// There is no answer to give, so a record that is not ours is ignored. This entry may run on the
// audio thread, so it does nothing but look up the effect and forward the call.
void setParameterTrampoline (AEffect* effect, int index, float value)
{
    if (AudioEffect* e = AudioEffect::fromAeffect (effect))
        e->setParameter (index, value);
}

// A record that is not ours reads as 0.0f.
float getParameterTrampoline (AEffect* effect, int index)
{
    AudioEffect* e = AudioEffect::fromAeffect (effect);
    return e != nullptr ? e->getParameter (index) : 0.0f;
}

// Like the two processing entries below, a record that fails the magic test processes nothing and
// leaves the host's output buffers as they were.
void processTrampoline (AEffect* effect, float** inputs, float** outputs, int frames)
{
    if (AudioEffect* e = AudioEffect::fromAeffect (effect))
        e->process (inputs, outputs, frames);
}

void processReplacingTrampoline (AEffect* effect, float** inputs, float** outputs, int frames)
{
    if (AudioEffect* e = AudioEffect::fromAeffect (effect))
        e->processReplacing (inputs, outputs, frames);
}

void processDoubleReplacingTrampoline (AEffect* effect, double** inputs, double** outputs, int frames)
{
    if (AudioEffect* e = AudioEffect::fromAeffect (effect))
        e->processDoubleReplacing (inputs, outputs, frames);
}
} // namespace

// Wires each C entry to its trampoline. It sets defaults of 1 input, 2 outputs, version 1 and
// unique ID 0, which derived constructors change through the set-up helpers. The record is a
// member, so the pointer from getAeffect lives exactly as long as the effect.
AudioEffect::AudioEffect (audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster (master), numPrograms (programs), numParams (params)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    cEffect.process = processTrampoline;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    cEffect.processReplacing = processReplacingTrampoline;
    cEffect.processDoubleReplacing = processDoubleReplacingTrampoline;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.initialDelay = 0;
    cEffect.float1 = 1.0f; // ioRatio
    // Here `this` is the AudioEffect subobject, which is the type fromAeffect casts back to. A
    // derived class with other bases still finds its way back.
    cEffect.object = this;
    cEffect.uniqueID = 0;
    cEffect.version = 1;
}

// The member is cleared before the delete, so a getEditor() reached during the editor's destructor
// sees null rather than the editor being torn down.
AudioEffect::~AudioEffect ()
{
    AEffEditor* e = editor;
    editor = nullptr;
    delete e;
}

// Only the magic number is checked. Any record carrying it is taken to be one of ours.
AudioEffect* AudioEffect::fromAeffect (AEffect* effect)
{
    if (effect == nullptr || effect->magic != kEffectMagic)
        return nullptr;
    return static_cast<AudioEffect*> (effect->object);
}

VstIntPtr AudioEffect::dispatcher (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // The same pointer read as a string buffer; only the text requests below use it.
    char* text = static_cast<char*> (ptr);
    switch (opcode)
    {
    case effOpen:
        open ();
        return 0;
    case effSetProgram:
        // A program number that does not fit 32 bits is no program: never let it wrap to one.
        if (value >= INT_MIN && value <= INT_MAX)
            setProgram (static_cast<VstInt32> (value));
        return 0;
    case effGetProgram:
        return getProgram ();
    // Each text request skips a null buffer and answers 0 whether or not it wrote anything.
    case effSetProgramName:
        if (text != nullptr)
            setProgramName (text);
        return 0;
    case effGetProgramName:
        if (text != nullptr)
            getProgramName (text);
        return 0;
    case effGetParamLabel:
        if (text != nullptr)
            getParameterLabel (index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr)
            getParameterDisplay (index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr)
            getParameterName (index, text);
        return 0;
    // The rate arrives in opt, not in value.
    case effSetSampleRate:
        setSampleRate (opt);
        return 0;
    // Same guard as effSetProgram: a value of 4294967296 is ignored instead of wrapping to a block
    // size of 0.
    case effSetBlockSize:
        if (value >= INT_MIN && value <= INT_MAX)
            setBlockSize (static_cast<VstInt32> (value));
        return 0;
    // Any non-zero value turns processing on (resume); 0 turns it off (suspend).
    case effMainsChanged:
        if (value != 0)
            resume ();
        else
            suspend ();
        return 0;
    // ptr is the host's ERect* slot. Without an editor or a slot, nothing is written and the
    // answer is 0.
    case effEditGetRect:
        if (editor == nullptr || ptr == nullptr)
            return 0;
        return editor->getRect (static_cast<ERect**> (ptr)) ? 1 : 0;
    case effEditOpen:
        // The answer is 1 only when an editor exists and its open() returns true. The base
        // AEffEditor::open stores the window but answers false.
        return editor != nullptr && editor->open (ptr) ? 1 : 0;
    case effEditClose:
        if (editor != nullptr)
            editor->close ();
        return 0;
    case effEditIdle:
        if (editor != nullptr)
            editor->idle ();
        return 0;
    // index non-zero asks for a preset rather than the whole bank. ptr is the host's slot for the
    // chunk address, and the answer is the chunk's size in bytes.
    case effGetChunk:
        if (ptr == nullptr)
            return 0;
        return getChunk (static_cast<void**> (ptr), index != 0);
    // value is the chunk's byte size. A negative size or one above INT_MAX is refused before the
    // cast, so setChunk only sees 0..INT_MAX.
    case effSetChunk:
        if (value < 0 || value > INT_MAX)
            return 0;
        return setChunk (ptr, static_cast<VstInt32> (value), index != 0);
    // The last stop for opcodes: AudioEffectX passes its unknown ones here, and anything still
    // unknown answers 0.
    default:
        return 0;
    }
}

void AudioEffect::getParameterLabel (VstInt32 index, char* label)
{
    (void)index;
    // The default label, display and name are empty strings, written with the kVstMaxParamStrLen
    // bound.
    vst2abi::copyText (label, "", kVstMaxParamStrLen);
}

void AudioEffect::getParameterDisplay (VstInt32 index, char* text)
{
    (void)index;
    vst2abi::copyText (text, "", kVstMaxParamStrLen);
}

void AudioEffect::getParameterName (VstInt32 index, char* text)
{
    (void)index;
    vst2abi::copyText (text, "", kVstMaxParamStrLen);
}

// The host's slot is cleared so it never reads a stale address next to the size 0.
VstInt32 AudioEffect::getChunk (void** data, bool isPreset)
{
    (void)isPreset;
    if (data != nullptr)
        *data = nullptr;
    return 0;
}

VstInt32 AudioEffect::setChunk (void* data, VstInt32 byteSize, bool isPreset)
{
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
}

// The default processing entries do nothing at all.
void AudioEffect::process (float** inputs, float** outputs, VstInt32 sampleFrames)
{
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

void AudioEffect::processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames)
{
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

void AudioEffect::processDoubleReplacing (double** inputs, double** outputs, VstInt32 sampleFrames)
{
    (void)inputs;
    (void)outputs;
    (void)sampleFrames;
}

// The effect stores the value before the host hears of it, so a host that reads getParameter
// during audioMasterAutomate already sees the new value.
void AudioEffect::setParameterAutomated (VstInt32 index, float value)
{
    setParameter (index, value);
    callHost (audioMasterAutomate, index, 0, nullptr, value);
}

bool AudioEffect::updateDisplay ()
{
    return callHost (audioMasterUpdateDisplay) != 0;
}

// Without a host callback, callHost gives 0, so beginEdit and endEdit answer false.
bool AudioEffect::beginEdit (VstInt32 index)
{
    return callHost (audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit (VstInt32 index)
{
    return callHost (audioMasterEndEdit, index) != 0;
}

// A null editor clears effFlagsHasEditor, so the host is told there is no editor.
void AudioEffect::setEditor (AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag (effFlagsHasEditor, newEditor != nullptr);
}

// The record's address tells the host which instance is calling.
VstIntPtr AudioEffect::callHost (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (audioMaster == nullptr)
        return 0;
    return audioMaster (&cEffect, opcode, index, value, ptr, opt);
}

// A host answer of 0 (or no callback) is read as VST 1.0. For example, an answer of 2400 comes
// back as 2400, cut to 32 bits.
VstInt32 AudioEffect::getMasterVersion ()
{
    const VstIntPtr version = callHost (audioMasterVersion);
    return version != 0 ? static_cast<VstInt32> (version) : 1;
}

// Only the given bits change. For example, flags 0 with effFlagsCanReplacing set true and then
// false returns to 0, leaving every other bit as it was.
void AudioEffect::setFlag (VstIntPtr flag, bool state)
{
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}
