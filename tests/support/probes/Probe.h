// The skeleton every probe module shares. A probe is a small VST 2.4 module that stands where the
// adapter looks for Quorvalin.so and shows a test what the adapter did to it. The effect record,
// the C callbacks a host calls (each checks its effect pointer before handing over), the dispatcher's
// common answers and the text plumbing are here once; a probe's behaviour is one file that derives
// from Probe and defines createProbe. qv_add_probe_module() (CMakeLists.txt) builds one.
//
// A probe runs on whatever thread its host calls it from and is no more thread-safe than a plain
// module: the tests call it from one thread at a time.
#pragma once

#include <vst2abi/Codes.h>
#include <vst2abi/Vst2Abi.h>

#include <cstddef>

// What a probe exports for its tests to find with dlsym (everything else stays hidden).
#define QV_PROBE_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace qvprobe
{

// What a host learns of a probe from its effect record and the dispatcher's common requests.
struct Description
{
    const char* name = "Probe"; // effect and product name
    const char* vendor = "Quorvalin tests";
    VstInt32 uniqueID = 0;
    VstInt32 numParams = 0;
    VstInt32 extraFlags = 0;  // beyond effFlagsCanReplacing | effFlagsIsSynth
    bool receivesMidi = true; // the answer to canDo "receiveVstMidiEvent"
};

class Probe
{
  public:
    Probe (audioMasterCallback host, const Description& description);
    virtual ~Probe () = default;
    Probe (const Probe&) = delete;
    Probe& operator= (const Probe&) = delete;

    AEffect* effect () { return &effectRecord; }
    audioMasterCallback hostCallback () const { return callback; }
    // The host callback, asked as this probe's effect.
    VstIntPtr callHost (VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                        float opt = 0.0f);

    // A probe answers its own opcodes and hands the rest on to Probe::dispatch, which answers the
    // version, the category, the names and the MIDI capability, and 0 to everything else. effClose
    // never arrives here: the callback deletes the probe.
    virtual VstIntPtr dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    virtual void setParameter (VstInt32 index, float value);
    virtual float getParameter (VstInt32 index);
    // processReplacing: silence on every output unless a probe writes more.
    virtual void process (float** inputs, float** outputs, VstInt32 frames);

    // Text into a host's buffer of `capacity` bytes, cut to fit (nothing into a null buffer).
    static void writeText (void* buffer, const char* text, std::size_t capacity)
    {
        vst2abi::copyText (static_cast<char*> (buffer), text, capacity);
    }

  private:
    AEffect effectRecord{};
    audioMasterCallback callback;
    Description description;
};

// Defined by each probe's behaviour file: the probe VSTPluginMain hands out to a host (never null).
Probe* createProbe (audioMasterCallback host);

} // namespace qvprobe
