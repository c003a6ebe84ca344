// A small VST 2.4 module for the adapter's tests. Its parameter count and chunk support are chosen
// at build time (QV_TEST_NUM_PARAMS, QV_TEST_CHUNKS); it records every chunk it is handed and lets
// a test make it send automation and gestures through exported hooks.
#include <vst2abi/Vst2Abi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#ifndef QV_TEST_NUM_PARAMS
// Five by default, one for each named parameter below.
#define QV_TEST_NUM_PARAMS 5
#endif
#ifndef QV_TEST_CHUNKS
// Chunks are off unless the build turns them on.
#define QV_TEST_CHUNKS 0
#endif

#define QV_TEST_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
// Parameter names and texts chosen for the step probe and the hidden-parameter rule:
// 0 "Switch" reads Off/On around 0.5 (two texts), 1 "Word" always reads "Word" (one text),
// 2 "~Tilde" two texts, 3 "-Dash" two texts, 4 "Edge" changes text only at 1.0 (one text).
void parameterName (int index, char* out)
{
    // Callers check against QV_TEST_NUM_PARAMS, so with fewer parameters the later names are never
    // reached; indexes 5 and up read "P5", "P6" and so on, at most 23 characters.
    static const char* const names[] = { "Switch", "Word", "~Tilde", "-Dash", "Edge" };
    if (index >= 0 && index < 5)
        std::snprintf (out, 24, "%s", names[index]);
    else
        std::snprintf (out, 24, "P%d", index);
}

// The default case shows value times 100, truncated: 0.257 reads "25".
void parameterDisplay (int index, float value, char* out)
{
    switch (index)
    {
        case 0:
        case 2:
        // Values below 0.5 read "Off" and from 0.5 up "On", giving exactly two texts across 0..1.
        case 3: std::snprintf (out, 24, "%s", value < 0.5f ? "Off" : "On"); break;
        case 1: std::snprintf (out, 24, "Word"); break;
        // Only a value of 1.0 or more reads "top", so stepping short of the end shows one text.
        case 4: std::snprintf (out, 24, "%s", value < 1.0f ? "low" : "top"); break;
        default: std::snprintf (out, 24, "%d", static_cast<int> (value * 100.0f)); break;
    }
}

// The block effGetChunk hands out: 2048 floats plus 32 name bytes, 8224 bytes in all.
struct ChunkRecord
{
    float params[2048];
    char name[32];
};

// One per effect; effect.object points here and effClose deletes it.
struct Module
{
    AEffect effect {};
    audioMasterCallback host = nullptr;
    // One value per parameter, all starting at 0.
    std::vector<float> values = std::vector<float> (QV_TEST_NUM_PARAMS, 0.0f);
    char programName[32] = "Probe";
    int setChunkCount = 0;
    std::vector<unsigned char> lastChunk;
    ChunkRecord ownChunk {};
    int automateOnChunk = -1; // parameter announced (value, then a gesture) whenever a chunk arrives
    int idleEdit = -1;        // parameter edited at the next idle call, as an editor would
    // Value that goes with idleEdit at the next effIdle.
    float idleValue = 0.0f;
};

// Begin, automate and end, in that order, so the value change sits inside a gesture; the value is
// stored only for an index in range, but all three requests go out for any index.
void announceEdit (Module& m, int index, float value)
{
    m.host (&m.effect, audioMasterBeginEdit, index, 0, nullptr, 0.0f);
    if (index >= 0 && index < QV_TEST_NUM_PARAMS)
        m.values[static_cast<std::size_t> (index)] = value;
    m.host (&m.effect, audioMasterAutomate, index, 0, nullptr, value);
    m.host (&m.effect, audioMasterEndEdit, index, 0, nullptr, 0.0f);
}

// The newest instance, which the exported test hooks act on; null before the first VSTPluginMain
// and after that instance closes.
Module* current = nullptr;

Module* moduleOf (AEffect* effect)
{
    return effect != nullptr ? static_cast<Module*> (effect->object) : nullptr;
}

VstIntPtr dispatch (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float)
{
    auto* m = moduleOf (effect);
    if (m == nullptr)
        return 0;
    switch (opcode)
    {
        case effClose:
            // current is cleared only when the closing instance is the newest, so closing an older
            // one leaves the hooks working.
            if (current == m)
                current = nullptr;
            delete m;
            return 1;
        case effGetParamName:
            if (ptr != nullptr && index >= 0 && index < QV_TEST_NUM_PARAMS)
                parameterName (index, static_cast<char*> (ptr));
            // Out-of-range indexes leave the host's buffer unchanged.
            return 0;
        case effGetParamDisplay:
            if (ptr != nullptr && index >= 0 && index < QV_TEST_NUM_PARAMS)
                parameterDisplay (index, m->values[static_cast<std::size_t> (index)], static_cast<char*> (ptr));
            return 0;
        case effGetParamLabel:
            if (ptr != nullptr)
                static_cast<char*> (ptr)[0] = 0;
            return 0;
        case effCanBeAutomated: return 1;
        case effGetProgram: return 0;
        case effGetProgramName:
            if (ptr != nullptr)
                std::memcpy (ptr, m->programName, 25);
            return 0;
        case effSetProgramName:
            if (ptr != nullptr)
                std::snprintf (m->programName, 25, "%s", static_cast<const char*> (ptr));
            return 0;
        case effGetChunk:
            // With chunks off the request gets 0, ptr untouched; with them on it gets a pointer
            // and size.
            if (! QV_TEST_CHUNKS || ptr == nullptr)
                return 0;
            *static_cast<void**> (ptr) = &m->ownChunk;
            return sizeof (ChunkRecord);
        case effSetChunk:
            // Recorded whether or not the module declares chunks: the tests read what arrived.
            ++m->setChunkCount;
            // value is the byte count; a null pointer or a size of 0 leaves lastChunk empty.
            if (ptr != nullptr && value > 0)
                m->lastChunk.assign (static_cast<const unsigned char*> (ptr),
                                     static_cast<const unsigned char*> (ptr) + value);
            else
                m->lastChunk.clear();
            // Here the value comes first and an empty begin/end pair follows; the 0.5 is not
            // written into values.
            if (m->automateOnChunk >= 0 && m->host != nullptr)
            {
                m->host (effect, audioMasterAutomate, m->automateOnChunk, 0, nullptr, 0.5f);
                m->host (effect, audioMasterBeginEdit, m->automateOnChunk, 0, nullptr, 0.0f);
                m->host (effect, audioMasterEndEdit, m->automateOnChunk, 0, nullptr, 0.0f);
            }
            return 0;
        case effIdle:
            // Runs on the host's idle timer, the thread an editor's edits come from.
            if (m->idleEdit >= 0 && m->host != nullptr)
                announceEdit (*m, m->idleEdit, m->idleValue);
            // Reset in every case, so each qvTestEditOnIdle request edits once at most.
            m->idleEdit = -1;
            return 0;
        case effGetVstVersion: return 2400;
        case effGetPlugCategory: return kPlugCategSynth;
        case effGetEffectName:
        case effGetProductString:
            if (ptr != nullptr)
                std::snprintf (static_cast<char*> (ptr), 32, "QvTest");
            return 1;
        case effGetVendorString:
            if (ptr != nullptr)
                std::snprintf (static_cast<char*> (ptr), 32, "Kestrova");
            return 1;
        default: return 0;
    }
}

// Out-of-range indexes are ignored and read back as 0.
void setParameter (AEffect* effect, int index, float value)
{
    if (auto* m = moduleOf (effect); m != nullptr && index >= 0 && index < QV_TEST_NUM_PARAMS)
        m->values[static_cast<std::size_t> (index)] = value;
}

float getParameter (AEffect* effect, int index)
{
    if (auto* m = moduleOf (effect); m != nullptr && index >= 0 && index < QV_TEST_NUM_PARAMS)
        return m->values[static_cast<std::size_t> (index)];
    return 0.0f;
}

void processReplacing (AEffect* effect, float**, float** outputs, int frames)
{
    if (outputs == nullptr || frames <= 0)
        return;
    // Silences every output the effect declares; inputs are not read.
    for (int c = 0; c < effect->numOutputs; ++c)
        if (outputs[c] != nullptr)
            std::fill (outputs[c], outputs[c] + frames, 0.0f);
}
} // namespace

QV_TEST_EXPORT AEffect* VSTPluginMain (audioMasterCallback host)
{
    // A fresh Module for each call; the host pointer is stored even if null, and hooks that call
    // the host check it first.
    auto* m = new Module();
    m->host = host;
    m->effect.magic = kEffectMagic;
    m->effect.dispatcher = dispatch;
    m->effect.setParameter = setParameter;
    m->effect.getParameter = getParameter;
    m->effect.processReplacing = processReplacing;
    m->effect.numPrograms = 1;
    m->effect.numParams = QV_TEST_NUM_PARAMS;
    m->effect.numInputs = 2;
    m->effect.numOutputs = 2;
    m->effect.flags = effFlagsCanReplacing | effFlagsIsSynth | (QV_TEST_CHUNKS ? effFlagsProgramChunks : 0);
    m->effect.object = m;
    m->effect.uniqueID = 0x51765473; // "QvTs"
    m->effect.version = 1;
    // params[i] = i * 0.25, so params[4] is 1.0 and params[2047] is 511.75.
    std::snprintf (m->ownChunk.name, sizeof m->ownChunk.name, "FromChunk");
    for (int i = 0; i < 2048; ++i)
        m->ownChunk.params[i] = static_cast<float> (i) * 0.25f;
    // Each new instance replaces the previous one as the hooks' target.
    current = m;
    return &m->effect;
}

// Test hooks: the most recently created instance.
QV_TEST_EXPORT int qvTestSetChunkCount()
{
    // -1 means there is no instance to ask.
    return current != nullptr ? current->setChunkCount : -1;
}

QV_TEST_EXPORT const unsigned char* qvTestLastChunk (int* size)
{
    if (current == nullptr)
    {
        *size = 0;
        return nullptr;
    }
    *size = static_cast<int> (current->lastChunk.size());
    // size must be non-null; the pointer stays valid only until the next effSetChunk or effClose.
    return current->lastChunk.data();
}

QV_TEST_EXPORT void qvTestAutomate (int index, float value)
{
    if (current == nullptr || current->host == nullptr)
        return;
    // Stores the value through setParameter (so an out-of-range index is dropped) and then sends
    // audioMasterAutomate with no gesture around it.
    setParameter (&current->effect, index, value);
    current->host (&current->effect, audioMasterAutomate, index, 0, nullptr, value);
}

QV_TEST_EXPORT void qvTestGesture (int index, int begin)
{
    if (current != nullptr && current->host != nullptr)
        current->host (&current->effect, begin ? audioMasterBeginEdit : audioMasterEndEdit, index, 0, nullptr, 0.0f);
}

QV_TEST_EXPORT void qvTestAutomateOnChunk (int index)
{
    // A negative index turns the behaviour off, since effSetChunk checks automateOnChunk >= 0.
    if (current != nullptr)
        current->automateOnChunk = index;
}

// The edit happens at the module's next idle call, which it asks its host for.
QV_TEST_EXPORT void qvTestEditOnIdle (int index, float value)
{
    if (current == nullptr || current->host == nullptr)
        return;
    current->idleEdit = index;
    current->idleValue = value;
    // audioMasterNeedIdle asks the host for idle calls; the edit happens only when effIdle
    // arrives.
    current->host (&current->effect, audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
}
