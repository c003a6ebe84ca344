// The instrument's effect: one voice that plays the built-in recording when a note-on passes the
// trigger rule (or the editor asks), five parameters and one program, on the kit's AudioEffectX.
#pragma once

#include "MidiEventQueue.h"

#include <vst2kit/AudioEffectX.h>

#include <atomic>
#include <cstdint>

// One program: its parameter values (0..4 used) and its name (at most 24 characters).
struct APluginProgram
{
    // Sets nothing: record 0 is filled by the effect, the reserved records are never touched.
    APluginProgram () {}

    std::atomic<float> params[1024];
    char name[32];
};

// Threads: construction, destruction, identity, program and editor requests come on the host's
// interface thread; processEvents, processReplacing and process on its audio thread (they never
// allocate, lock or wait); setParameter/getParameter and requestTrigger on any thread.
//
// The effect knows its editor only as the kit's AEffEditor, made by the factory it is given: it
// calls the editor's setParameter(index, value) after every stored value and onWheel for the
// host's wheel message (effVendorSpecific "stCA"/"Whee"). The editor calls getParameter,
// setParameterAutomated and beginEdit/endEdit (kit) and, through whoever made it, requestTrigger.
class APlugin : public AudioEffectX
{
  public:
    static constexpr VstInt32 kNumParams = 5;
    static constexpr VstInt32 kNumPrograms = 1;
    static constexpr std::int32_t kRecordingFrames = 578700;
    static constexpr std::int32_t kRecordingRoom = 600000;

    // Makes the effect's editor during construction (interface thread); null when it cannot be
    // had. The editor registers itself with the effect (AEffGUIEditor does) or is registered
    // here; the kit owns it from then on. Must not throw.
    using EditorFactory = AEffEditor* (*)(APlugin& effect);

    // Interface thread. Allocates everything the audio path needs; check constructedFully().
    // Without a factory the effect has no editor (and says so in its flags).
    explicit APlugin (audioMasterCallback audioMaster, EditorFactory makeEditor = nullptr);
    ~APlugin () override;

    // Interface thread. A fully constructed instance, or null with nothing left behind; no
    // exception leaves it.
    static APlugin* create (audioMasterCallback audioMaster, EditorFactory makeEditor = nullptr) noexcept;

    // False when the editor or a queue record could not be allocated: create() then deletes the
    // instance and answers null.
    bool constructedFully () const { return fullyConstructed; }

    // Identity (interface thread; constant answers).
    bool getEffectName (char* name) override;
    bool getVendorString (char* text) override;
    bool getProductString (char* text) override;
    VstInt32 getVendorVersion () override;
    VstInt32 canDo (char* text) override;
    bool getOutputProperties (VstInt32 index, VstPinProperties* properties) override;
    VstIntPtr vendorSpecific (VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // Sound engine.
    void setSampleRate (float rate) override;            // interface thread, stopped
    VstInt32 processEvents (VstEvents* events) override; // audio thread
    void processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void process (float** inputs, float** outputs, VstInt32 sampleFrames) override;
    // Any thread: restart the voice at the audio thread's next frame.
    void requestTrigger () { triggerRequested.store (true, std::memory_order_release); }

    // Parameters and program.
    void setParameter (VstInt32 index, float value) override; // any thread
    float getParameter (VstInt32 index) override;             // any thread
    void getParameterName (VstInt32 index, char* text) override;
    void getParameterDisplay (VstInt32 index, char* text) override;
    void getParameterLabel (VstInt32 index, char* label) override;
    void setProgram (VstInt32 program) override;
    void getProgramName (char* name) override;
    void setProgramName (char* name) override;
    bool getProgramNameIndexed (VstInt32 category, VstInt32 index, char* text) override;

    // Keeps the longest prefix of at most 24 characters of bytes 0x20..0x7F, in place.
    static void cleanText (char* text);

  private:
    void startFrame ();
    void runMidiQueue ();
    float nextSampleValue ();
    void triggerVoice ();
    bool triggerRuleHolds (const VstMidiEvent& event) const;
    float currentGain ();
    void loadRecording ();

    MidiEventQueue midiQueue;
    std::atomic<float> params[1024];
    double position;
    double rateRatio;
    std::int16_t recording[kRecordingRoom];
    std::int32_t sampleLength;
    bool playing;
    APluginProgram programs[kNumPrograms + 128];
    std::atomic<bool> triggerRequested;

    // Render-path cache: powf only when Volume changes (same value, computed the same way).
    float gainVolume = -1.0f;
    float gainValue = 0.0f;
    bool fullyConstructed = false;
};
