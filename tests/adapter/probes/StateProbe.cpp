// The state probe: parameter count and chunk support chosen at build time (QV_TEST_NUM_PARAMS,
// QV_TEST_CHUNKS). It records every chunk it is handed and lets a test make it send automation and
// gestures through exported hooks, which act on its most recently created instance.
#include "Probe.h"

#include <cstdio>
#include <vector>

#ifndef QV_TEST_NUM_PARAMS
#define QV_TEST_NUM_PARAMS 5
#endif
#ifndef QV_TEST_CHUNKS
#define QV_TEST_CHUNKS 0
#endif

namespace
{
constexpr int numParams = QV_TEST_NUM_PARAMS;
constexpr bool hasChunks = QV_TEST_CHUNKS != 0;

// Parameter names and texts chosen for the step probe and the hidden-parameter rule:
// 0 "Switch" reads Off/On around 0.5 (two texts), 1 "Word" always reads "Word" (one text),
// 2 "~Tilde" two texts, 3 "-Dash" two texts, 4 "Edge" changes text only at 1.0 (one text).
void parameterName (int index, char* out)
{
    static const char* const names[] = {"Switch", "Word", "~Tilde", "-Dash", "Edge"};
    if (index >= 0 && index < 5)
        qvprobe::Probe::writeText (out, names[index], 24);
    else
        std::snprintf (out, 24, "P%d", index);
}

void parameterDisplay (int index, float value, char* out)
{
    switch (index)
    {
    case 0:
    case 2:
    case 3:
        qvprobe::Probe::writeText (out, value < 0.5f ? "Off" : "On", 24);
        break;
    case 1:
        qvprobe::Probe::writeText (out, "Word", 24);
        break;
    case 4:
        qvprobe::Probe::writeText (out, value < 1.0f ? "low" : "top", 24);
        break;
    default:
        std::snprintf (out, 24, "%d", static_cast<int> (value * 100.0f));
        break;
    }
}

struct ChunkRecord
{
    float params[2048];
    char name[32];
};

class StateProbe;
StateProbe* current = nullptr;

class StateProbe final : public qvprobe::Probe
{
  public:
    explicit StateProbe (audioMasterCallback host)
        : Probe (host, {"QvTest", "Kestrova", vst2abi::fourCharCode ("QvTs"), numParams,
                        hasChunks ? effFlagsProgramChunks : 0, false})
    {
        writeText (ownChunk.name, "FromChunk", sizeof ownChunk.name);
        for (int i = 0; i < 2048; ++i)
            ownChunk.params[i] = static_cast<float> (i) * 0.25f;
        current = this;
    }

    ~StateProbe () override
    {
        if (current == this)
            current = nullptr;
    }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        switch (opcode)
        {
        case effGetParamName:
            if (ptr != nullptr && index >= 0 && index < numParams)
                parameterName (index, static_cast<char*> (ptr));
            return 0;
        case effGetParamDisplay:
            if (ptr != nullptr && index >= 0 && index < numParams)
                parameterDisplay (index, values[static_cast<std::size_t> (index)], static_cast<char*> (ptr));
            return 0;
        case effGetParamLabel:
            writeText (ptr, "", 1);
            return 0;
        case effCanBeAutomated:
            return 1;
        case effGetProgramName:
            writeText (ptr, programName, 25);
            return 0;
        case effSetProgramName:
            if (ptr != nullptr)
                writeText (programName, static_cast<const char*> (ptr), 25);
            return 0;
        case effGetChunk:
            if (!hasChunks || ptr == nullptr)
                return 0;
            *static_cast<void**> (ptr) = &ownChunk;
            return sizeof (ChunkRecord);
        case effSetChunk:
            // Recorded whether or not the module declares chunks: the tests read what arrived.
            ++setChunkCount;
            if (ptr != nullptr && value > 0)
                lastChunk.assign (static_cast<const unsigned char*> (ptr),
                                  static_cast<const unsigned char*> (ptr) + value);
            else
                lastChunk.clear ();
            if (automateOnChunk >= 0)
            {
                callHost (audioMasterAutomate, automateOnChunk, 0, nullptr, 0.5f);
                callHost (audioMasterBeginEdit, automateOnChunk);
                callHost (audioMasterEndEdit, automateOnChunk);
            }
            return 0;
        case effIdle:
            // Runs on the host's idle timer, the thread an editor's edits come from.
            if (idleEdit >= 0)
                announceEdit (idleEdit, idleValue);
            idleEdit = -1;
            return 0;
        default:
            return Probe::dispatch (opcode, index, value, ptr, opt);
        }
    }

    void setParameter (VstInt32 index, float value) override
    {
        ++setParameterCount;
        if (index >= 0 && index < numParams)
            values[static_cast<std::size_t> (index)] = value;
    }

    float getParameter (VstInt32 index) override
    {
        return index >= 0 && index < numParams ? values[static_cast<std::size_t> (index)] : 0.0f;
    }

    // A value change the module makes itself, with its gesture, as an editor would.
    void announceEdit (int index, float value)
    {
        callHost (audioMasterBeginEdit, index);
        setParameter (index, value);
        callHost (audioMasterAutomate, index, 0, nullptr, value);
        callHost (audioMasterEndEdit, index);
    }

    std::vector<float> values = std::vector<float> (numParams, 0.0f);
    char programName[32] = "Probe";
    int setChunkCount = 0;
    int setParameterCount = 0; // calls of the setParameter entry, any index
    std::vector<unsigned char> lastChunk;
    ChunkRecord ownChunk{};
    int automateOnChunk = -1; // parameter announced (value, then a gesture) whenever a chunk arrives
    int idleEdit = -1;        // parameter edited at the next idle call
    float idleValue = 0.0f;
};
} // namespace

qvprobe::Probe* qvprobe::createProbe (audioMasterCallback host)
{
    return new StateProbe (host);
}

// Test hooks: the most recently created instance.
QV_PROBE_EXPORT int qvTestSetChunkCount ()
{
    return current != nullptr ? current->setChunkCount : -1;
}

QV_PROBE_EXPORT int qvTestSetParameterCount ()
{
    return current != nullptr ? current->setParameterCount : -1;
}

QV_PROBE_EXPORT const unsigned char* qvTestLastChunk (int* size)
{
    if (current == nullptr)
    {
        *size = 0;
        return nullptr;
    }
    *size = static_cast<int> (current->lastChunk.size ());
    return current->lastChunk.data ();
}

QV_PROBE_EXPORT void qvTestAutomate (int index, float value)
{
    if (current == nullptr)
        return;
    current->setParameter (index, value);
    current->callHost (audioMasterAutomate, index, 0, nullptr, value);
}

QV_PROBE_EXPORT void qvTestGesture (int index, int begin)
{
    if (current != nullptr)
        current->callHost (begin ? audioMasterBeginEdit : audioMasterEndEdit, index);
}

QV_PROBE_EXPORT void qvTestAutomateOnChunk (int index)
{
    if (current != nullptr)
        current->automateOnChunk = index;
}

// The edit happens at the module's next idle call, which it asks its host for.
QV_PROBE_EXPORT void qvTestEditOnIdle (int index, float value)
{
    if (current == nullptr)
        return;
    current->idleEdit = index;
    current->idleValue = value;
    current->callHost (audioMasterNeedIdle);
}
