// A small VST 2.4 host for tests: loads Quorvalin.so with dlopen, creates instances through its
// entry point with a recording host callback, and drives them only through the AEffect record.
#pragma once

#include "Vst24Wire.h"

#include <vst2abi/Vst2Abi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <vector>

namespace qvtest
{
// One callback from the module as the host received it; the pointer argument is not kept.
struct HostCall
{
    int opcode;
    int index;
    VstIntPtr value;
    float opt;
};

// What the host saw, and how it answers. One per process: gtest runs tests one at a time.
struct HostLog
{
    // Every call in arrival order, from all live instances alike, since there is only one log.
    std::vector<HostCall> calls;
    VstIntPtr versionAnswer = 2400;
    VstIntPtr editAnswer = 1;

    int count (int opcode) const
    {
        int n = 0;
        for (const HostCall& c : calls)
            n += c.opcode == opcode ? 1 : 0;
        return n;
    }
};

inline HostLog& hostLog ()
{
    // A function-local static, created on first use and shared by every Instance and every call of
    // recordingHost.
    static HostLog log;
    return log;
}

inline VstIntPtr recordingHost (AEffect*, int opcode, int index, VstIntPtr value, void*, float opt)
{
    HostLog& log = hostLog ();
    // The call is logged before it is answered, so even the calls the switch answers with 0 appear
    // in the log.
    log.calls.push_back ({opcode, index, value, opt});
    switch (opcode)
    {
    case wire::audioMasterVersion:
        return log.versionAnswer;
    case wire::audioMasterBeginEdit:
    case wire::audioMasterEndEdit:
    case wire::audioMasterUpdateDisplay:
        return log.editAnswer;
    default:
        return 0;
    }
}

using EntryPoint = AEffect* (*)(audioMasterCallback);

// The built module, loaded once per process.
class Module
{
  public:
    static Module& get ()
    {
        static Module module;
        return module;
    }
    EntryPoint entry () const { return vstPluginMain; }
    void* symbol (const char* name) const { return handle != nullptr ? dlsym (handle, name) : nullptr; }

  private:
    Module ()
    {
        // RTLD_NOW resolves all of the module's symbols before dlopen returns, so an unresolved
        // one makes loading fail here instead of at a later call; RTLD_LOCAL keeps its symbols out
        // of the lookup for modules loaded afterwards.
        handle = dlopen (QV_INSTRUMENT_SO, RTLD_NOW | RTLD_LOCAL);
        // If loading fails the entry stays null, and Instance then makes no effect.
        if (handle != nullptr)
            vstPluginMain = reinterpret_cast<EntryPoint> (dlsym (handle, "VSTPluginMain"));
    }
    // The handle is never closed, so the module and every pointer into it stay valid for the rest
    // of the process.
    void* handle = nullptr;
    EntryPoint vstPluginMain = nullptr;
};

// A growable VstEvents list (the record's event array is open-ended).
class EventList
{
  public:
    void add (const VstMidiEvent& event) { midi.push_back (event); }
    void addRaw (VstEvent* event) { extra.push_back (event); }

    // Rebuilds the record on each call: header plus count pointers and two spare slots,
    // zero-filled, then the MIDI events in order followed by the raw ones. The pointers refer to
    // vector elements and the list lives in storage, so both stay valid only until the next add,
    // addRaw or get.
    VstEvents* get ()
    {
        const std::size_t count = midi.size () + extra.size ();
        storage.assign (sizeof (VstEvents) + (count + 2) * sizeof (VstEvent*), 0);
        auto* list = reinterpret_cast<VstEvents*> (storage.data ());
        list->numEvents = static_cast<int> (count);
        std::size_t i = 0;
        for (VstMidiEvent& m : midi)
            list->events[i++] = reinterpret_cast<VstEvent*> (&m);
        for (VstEvent* e : extra)
            list->events[i++] = e;
        return list;
    }

  private:
    std::vector<VstMidiEvent> midi;
    std::vector<VstEvent*> extra;
    std::vector<unsigned char> storage;
};

inline VstMidiEvent midiEvent (unsigned char status, unsigned char data1, unsigned char data2,
                               int deltaFrames)
{
    // Value-initialised, so every field not set below is zero.
    VstMidiEvent e{};
    e.type = static_cast<decltype (e.type)> (wire::kVstMidiType);
    e.byteSize = sizeof (VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = status;
    e.midiData[1] = data1;
    e.midiData[2] = data2;
    return e;
}

inline VstMidiEvent noteOn (int deltaFrames, unsigned char channel = 0, unsigned char velocity = 100)
{
    // Status is 0x90 with the channel in the low four bits, on note 60; channel 2 gives 0x92.
    return midiEvent (static_cast<unsigned char> (0x90 | channel), 60, velocity, deltaFrames);
}

// One plug-in instance, closed with effClose when it goes.
class Instance
{
  public:
    Instance ()
    {
        // Clearing the shared log makes it start with this instance's construction calls.
        hostLog ().calls.clear ();
        EntryPoint entry = Module::get ().entry ();
        effect = entry != nullptr ? entry (recordingHost) : nullptr;
    }
    ~Instance ()
    {
        if (effect != nullptr)
            effect->dispatcher (effect, wire::effClose, 0, 0, nullptr, 0.0f);
    }
    // Copies are forbidden because each copy would send effClose to the same effect.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    AEffect* operator->() const { return effect; }
    explicit operator bool () const { return effect != nullptr; }

    // The effect must exist: none of these helpers checks for null, so check the instance as bool
    // first.
    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }
    void set (int index, float value) { effect->setParameter (effect, index, value); }
    float get (int index) { return effect->getParameter (effect, index); }
    void setSampleRate (float rate) { dispatch (wire::effSetSampleRate, 0, 0, nullptr, rate); }
    VstIntPtr send (EventList& list) { return dispatch (wire::effProcessEvents, 0, 0, list.get ()); }

    // Renders `frames` frames in blocks through processReplacing; checks that both outputs carry
    // the same value in every frame and returns one of them.
    std::vector<float> render (int frames, int block = 512)
    {
        std::vector<float> result;
        result.reserve (static_cast<std::size_t> (frames));
        std::vector<float> in (static_cast<std::size_t> (block), 0.25f);
        std::vector<float> left (static_cast<std::size_t> (block)), right (left.size ());
        float* inputs[2] = {in.data (), in.data ()};
        float* outputs[2] = {left.data (), right.data ()};
        bool identical = true;
        for (int done = 0; done < frames; done += block)
        {
            // The last block may be short: 1100 frames at 512 run as 512, 512 and 76.
            const int n = std::min (block, frames - done);
            effect->processReplacing (effect, inputs, outputs, n);
            // Only the n frames just rendered are compared, and one differing block makes the
            // whole render fail.
            identical = identical && std::memcmp (left.data (), right.data (), n * sizeof (float)) == 0;
            result.insert (result.end (), left.begin (), left.begin () + n);
        }
        EXPECT_TRUE (identical) << "the two outputs differ";
        return result;
    }

  private:
    AEffect* effect = nullptr;
};

// The recording's samples as built into the module.
inline const std::vector<std::int16_t>& recordingSamples ()
{
    static const std::vector<std::int16_t> samples = []
    {
        std::vector<std::int16_t> s;
        std::ifstream file (QV_RECORDING_PCM, std::ios::binary);
        unsigned char b[2];
        // Reads pairs of bytes as little-endian 16-bit values: 0x34 then 0x12 gives 0x1234; a
        // trailing odd byte, or a missing file, adds nothing.
        while (file.read (reinterpret_cast<char*> (b), 2))
            s.push_back (static_cast<std::int16_t> (static_cast<std::uint16_t> (b[0] | (b[1] << 8))));
        return s;
    }();
    return samples;
}

inline int firstNonZero (const std::vector<float>& v, int from = 0)
{
    // A negative from becomes a huge index after the cast, so the loop does not run and -1 comes
    // back.
    for (std::size_t i = static_cast<std::size_t> (from); i < v.size (); ++i)
        if (v[i] != 0.0f)
            return static_cast<int> (i);
    return -1;
}

inline int firstZero (const std::vector<float>& v, int from = 0)
{
    for (std::size_t i = static_cast<std::size_t> (from); i < v.size (); ++i)
        if (v[i] == 0.0f)
            return static_cast<int> (i);
    return -1;
}
} // namespace qvtest
