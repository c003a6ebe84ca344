// Quorvalin.so driven directly, as a plain VST 2.4 host drives it: the reference that the VST3
// path is compared with (tests) and measured against (benchmarks). Include in one file per program.
#pragma once

#include <vst2abi/Vst2Abi.h>

#include <dlfcn.h>

#include <string>

class DirectInstrument
{
  public:
    DirectInstrument (const std::string& path, float sampleRate, int blockSize)
    {
        handle = dlopen (path.c_str (), RTLD_NOW | RTLD_LOCAL);
        auto main =
            handle != nullptr
                ? reinterpret_cast<AEffect* (*)(audioMasterCallback)> (dlsym (handle, "VSTPluginMain"))
                : nullptr;
        effect = main != nullptr ? main (hostCallback) : nullptr;

        if (effect == nullptr)
            return;

        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, sampleRate);
        effect->dispatcher (effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
        effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->dispatcher (effect, effStartProcess, 0, 0, nullptr, 0.0f);
    }

    ~DirectInstrument ()
    {
        if (effect != nullptr)
        {
            effect->dispatcher (effect, effStopProcess, 0, 0, nullptr, 0.0f);
            effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        }

        // The module stays loaded, as hosts keep it: libraries it pulls in (cairo's pixman) keep
        // process-wide state that unloading would strand.
    }

    DirectInstrument (const DirectInstrument&) = delete;
    DirectInstrument& operator= (const DirectInstrument&) = delete;

    bool isLoaded () const { return effect != nullptr; }

    // A note-on at `frame` of the next block (channel 1).
    void noteOn (int note, int velocity, int frame)
    {
        midiEvent = {};
        midiEvent.type = kVstMidiType;
        midiEvent.byteSize = sizeof (VstMidiEvent);
        midiEvent.deltaFrames = frame;
        midiEvent.midiData[0] = static_cast<char> (0x90);
        midiEvent.midiData[1] = static_cast<char> (note);
        midiEvent.midiData[2] = static_cast<char> (velocity);
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*> (&midiEvent);
        effect->dispatcher (effect, effProcessEvents, 0, 0, reinterpret_cast<VstEvents*> (&events), 0.0f);
    }

    // Renders in place: the two channels are inputs and outputs, as JUCE's hosting passes them.
    void render (float* const* channels, int frames)
    {
        auto** io = const_cast<float**> (channels);
        effect->processReplacing (effect, io, io, frames);
    }

  private:
    static VstIntPtr hostCallback (AEffect*, int opcode, int, VstIntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? 2400 : 0;
    }

    void* handle = nullptr;
    AEffect* effect = nullptr;
    VstMidiEvent midiEvent{};

    // VstEvents with room for one event (the ABI declares the list open-ended).
    struct
    {
        int numEvents;
        VstIntPtr reserved;
        VstEvent* events[1];
    } events{};
    static_assert (sizeof (events) == sizeof (VstEvents) + sizeof (VstEvent*), "one-event list");
};
