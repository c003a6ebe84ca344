// A VST 2.4 host for tests and benchmarks: opens a module as a host does (or takes plug-in code
// linked into the program), creates instances through the entry point with a host callback that
// answers and records every request, and drives them only through the AEffect record, with the
// standard's literal numbers (Vst24Wire.h).
//
// Every instance has a host of its own: its log and answers live and die with it, so nothing a
// test changes, or leaves changed when an assertion ends it early, reaches the next test.
//
// Threads: an instance's calls run on the calling thread, which plays the host's interface
// thread (and, for processing, its audio thread). The host callback may come on any thread; a
// host's log, answers and clock are guarded by its own lock.
#pragma once

#include "Vst24Wire.h"

#include <vst2abi/Vst2Abi.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvtest::vst2
{

using EntryPoint = AEffect* (*)(audioMasterCallback);

// A VST 2.4 module opened by path. It stays loaded for the rest of the process, as hosts keep
// it: what it pulls in (cairo's pixman) keeps process-wide state that unloading would strand,
// and instances may still live.
class Module
{
  public:
    explicit Module (const std::string& path);

    // False (and a reason in error()) when the object cannot be opened or exports neither
    // VSTPluginMain nor main.
    bool isLoaded () const { return entryPoint != nullptr; }
    const std::string& error () const { return failure; }
    // VSTPluginMain, or main when only that is exported; null when not loaded.
    EntryPoint entry () const { return entryPoint; }
    void* symbol (const char* name) const;

  private:
    void* handle = nullptr;
    EntryPoint entryPoint = nullptr;
    std::string failure;
};

// One request that a plug-in sent to its host. `when` is the host's clock at that moment (0
// without a clock).
struct HostCall
{
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    std::uint64_t when = 0;
};

// What a host answers, by request; 0 to every request not set. By default it speaks VST 2.4 to
// the version request and says yes to the edit notices and the display update.
class HostAnswers
{
  public:
    HostAnswers ();
    HostAnswers& set (VstInt32 opcode, VstIntPtr answer);
    VstIntPtr get (VstInt32 opcode) const;

  private:
    std::map<VstInt32, VstIntPtr> answers;
};

// The host side of the effects it creates: answers their requests and records each one.
class Host
{
  public:
    explicit Host (HostAnswers answers = {});
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    // Calls `entry` with this host's callback and binds the new effect to this host, so that the
    // requests of that effect (from inside the entry on) reach this host. The binding lives in
    // the record's resvd2, a field for the host's own use (JUCE's hosting keeps its pointer
    // there too). The host must outlive the effect. Null when the entry gives nothing.
    AEffect* create (EntryPoint entry);

    void setAnswer (VstInt32 opcode, VstIntPtr answer);
    // Stamps each recorded request (a scripted clock, for instance); null for none.
    void setClock (std::function<std::uint64_t ()> clock);

    std::vector<HostCall> calls () const;
    std::vector<HostCall> callsOf (VstInt32 opcode) const;
    int count (VstInt32 opcode) const;
    void clear ();

    // The callback that create() hands to an entry point.
    static VstIntPtr callback (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt);

  private:
    VstIntPtr answer (VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt);

    mutable std::mutex lock;
    HostAnswers answers;
    std::function<std::uint64_t ()> clock;
    std::vector<HostCall> log;
};

// A growable VstEvents list (the record's event array is open-ended). The pointers it hands out
// stay valid until the list changes.
class EventList
{
  public:
    EventList () = default;
    EventList (std::initializer_list<VstMidiEvent> events) : midi (events) {}

    void add (const VstMidiEvent& event) { midi.push_back (event); }
    // Any event record (or null), passed on as it stands after the MIDI events.
    void addRaw (VstEvent* event) { extra.push_back (event); }
    VstEvents* get ();

  private:
    std::vector<VstMidiEvent> midi;
    std::vector<VstEvent*> extra;
    std::vector<unsigned char> storage;
};

VstMidiEvent midiEvent (unsigned char status, unsigned char data1, unsigned char data2, int deltaFrames);
VstMidiEvent noteOn (int deltaFrames, unsigned char channel = 0, unsigned char velocity = 100,
                     unsigned char note = 60);

// Both outputs of a render.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// One plug-in instance with a host of its own; closed with effClose when it goes.
class Instance
{
  public:
    explicit Instance (EntryPoint entry, HostAnswers answers = {});
    explicit Instance (const Module& module, HostAnswers answers = {});
    ~Instance ();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    explicit operator bool () const { return effect != nullptr; }
    AEffect* get () const { return effect; }
    AEffect* operator->() const { return effect; }
    // Its host: what the instance asked, and how the host answers from now on.
    Host& host () const { return *ownHost; }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                        float opt = 0.0f);
    void setParameter (VstInt32 index, float value);
    float getParameter (VstInt32 index);
    void setSampleRate (float rate);
    void setBlockSize (VstInt32 frames);

    // What a host does before its first block: effOpen, the sample rate and block size,
    // effMainsChanged on and effStartProcess. stopProcessing (or the destructor) undoes it.
    void startProcessing (float sampleRate, VstInt32 blockSize);
    void stopProcessing ();

    // effProcessEvents with the list; the plug-in's answer.
    VstIntPtr send (EventList& events);
    // The same with one event, allocating nothing (fit for a timed loop).
    VstIntPtr send (const VstMidiEvent& event);

    // processReplacing with the caller's buffers, as given.
    void processReplacing (float** inputs, float** outputs, VstInt32 frames);
    // In place: the channels are both inputs and outputs, as JUCE's hosting passes them.
    void renderInPlace (float* const* channels, VstInt32 frames);
    // `frames` frames in blocks of `block` (the last one shorter) through processReplacing, with
    // both inputs at 0.25.
    Stereo render (int frames, int block = 512);

    // effClose now (after stopping processing); the instance is empty afterwards.
    void close ();

  private:
    // A VstEvents record with room for one event (the record's array is open-ended).
    struct OneEventList
    {
        int numEvents;
        VstIntPtr reserved;
        VstEvent* events[1];
    };

    std::unique_ptr<Host> ownHost;
    AEffect* effect = nullptr;
    bool processing = false;
    VstMidiEvent oneEvent{};
    OneEventList oneEventList{};
};

// Signed 16-bit little-endian mono samples from a headerless file; an odd last byte is no frame.
std::vector<std::int16_t> readPcm16 (const std::string& path);

// Index of the first (non-)zero value at or after `from`, or -1.
int firstNonZero (const std::vector<float>& values, int from = 0);
int firstZero (const std::vector<float>& values, int from = 0);

} // namespace qvtest::vst2
