// APlugin: entry-independent half of the instrument — construction, identity, the MIDI event
// queue and the voice, parameters and the program. Exact float/double arithmetic is part of the
// behaviour here (hosts compare renders), so this file builds with -ffp-contract=off.
#include "APlugin.h"

#include <module_resources/ModuleResources.h>
#include <vst2abi/Codes.h>
#include <vst2kit/AEffEditor.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <math.h>
#include <new>

namespace
{
constexpr const char* kProductName = "Quorvalin";
constexpr const char* kVendorName = "Kestrova";
constexpr VstInt32 kVendorVersion = 0x10602;
constexpr VstInt32 kUniqueId = vst2abi::fourCharCode ("Qvln");
constexpr VstInt32 kWheelIndex = vst2abi::fourCharCode ("stCA");
constexpr VstIntPtr kWheelValue = vst2abi::fourCharCode ("Whee");
// Default value of each parameter in index order; the constructor copies them into program 0 and
// then into the live values. Parameter 1 is Volume (0.9 shows as -4 dB), parameter 2 the trigger
// switch (1.0 counts as on), and parameter 3 the channel choice (0.0 means any channel).
constexpr float kDefaults[APlugin::kNumParams] = {0.0f, 0.9f, 1.0f, 0.0f, 0.0f};

bool isParameterIndex (VstInt32 index)
{
    return index >= 0 && index < APlugin::kNumParams;
}
} // namespace

APlugin::APlugin (audioMasterCallback master, EditorFactory makeEditor)
    : AudioEffectX (master, kNumPrograms, kNumParams)
{
    // These fields are set before anything that can return early, so an instance that create()
    // later deletes still holds defined values.
    position = 0.0;
    rateRatio = 1.0;
    sampleLength = 0;
    playing = false;
    triggerRequested.store (false);

    isSynth ();
    if (makeEditor != nullptr)
    {
        AEffEditor* made = makeEditor (*this);
        if (made == nullptr)
            return;
        if (editor != made)
            setEditor (made); // an editor that did not register itself
    }
    setNumInputs (2);
    setNumOutputs (2);
    canProcessReplacing ();
    setUniqueID (kUniqueId);

    // The queue's records are allocated here on the interface thread so that processEvents never
    // allocates. On failure the constructor returns before fullyConstructed is set, and create()
    // deletes the instance.
    if (!midiQueue.allocate ())
        return;

    APluginProgram& program = programs[0];
    for (VstInt32 i = 0; i < kNumParams; ++i)
        program.params[i].store (kDefaults[i]);
    vst2abi::copyText (program.name, "Quorvalin!", sizeof program.name);

    // Program 0 is the source of the live values. The live array has 1024 slots, and those from
    // kNumParams up are zeroed even though isParameterIndex keeps every parameter call away from
    // them.
    curProgram = 0;
    for (VstInt32 i = 0; i < kNumParams; ++i)
        params[i].store (program.params[i].load ());
    for (VstInt32 i = kNumParams; i < 1024; ++i)
        params[i].store (0.0f);

    updateDisplay ();

    playing = false;
    position = 0.0;
    triggerRequested.store (false);
    // sampleLength must be set before loadRecording, which fills exactly that many frames and
    // reads no more than that from the resource.
    sampleLength = kRecordingFrames;
    loadRecording ();
    rateRatio = 1.0;
    fullyConstructed = true;
}

// Null comes back in three cases: allocation fails, anything thrown while constructing (the editor
// factory included) is caught, or the instance reports constructedFully() false and is deleted
// here. The host therefore gets either a complete instance or nothing.
APlugin* APlugin::create (audioMasterCallback master, EditorFactory makeEditor) noexcept
{
    APlugin* effect = nullptr;
    try
    {
        // Whatever a factory's editor lets out (throwing new included) stays here.
        effect = new (std::nothrow) APlugin (master, makeEditor);
    }
    catch (...)
    {
        return nullptr;
    }
    if (effect != nullptr && !effect->constructedFully ())
    {
        delete effect;
        return nullptr;
    }
    return effect;
}

APlugin::~APlugin ()
{
    // The queue frees its records; the kit's destructor deletes the editor.
}

void APlugin::loadRecording ()
{
    // A module built without the recording, or with a short one, still never reads past the
    // resource: what is missing plays as silence, with the usual length and timing.
    const qv::ModuleResource resource = qv::findModuleResource ("TXT", 11000);
    // Each frame takes two bytes, so an odd resource size drops the final byte. For example, a
    // 1001-byte resource gives 500 frames, and frames 500 up to sampleLength are zeroed below.
    std::size_t frames = resource.data != nullptr ? resource.size / 2 : 0;
    if (frames > static_cast<std::size_t> (sampleLength))
        frames = static_cast<std::size_t> (sampleLength);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const unsigned lo = resource.data[2 * i];
        const unsigned hi = resource.data[2 * i + 1];
        // Samples are stored little-endian. Bytes 0x34, 0x12 give 0x1234 = 4660. Bytes 0x00, 0x80
        // give 0x8000, which the cast to int16_t turns into -32768.
        recording[i] = static_cast<std::int16_t> (static_cast<std::uint16_t> (lo | (hi << 8)));
    }
    for (std::size_t i = frames; i < static_cast<std::size_t> (sampleLength); ++i)
        recording[i] = 0;
}

// ---- identity ---------------------------------------------------------------------------------

bool APlugin::getEffectName (char* name)
{
    vst2abi::copyText (name, kProductName, 32);
    return true;
}

bool APlugin::getVendorString (char* text)
{
    vst2abi::copyText (text, kVendorName, 64);
    return true;
}

bool APlugin::getProductString (char* text)
{
    vst2abi::copyText (text, kProductName, 64);
    return true;
}

VstInt32 APlugin::getVendorVersion ()
{
    return kVendorVersion;
}

VstInt32 APlugin::canDo (char* text)
{
    // Only the two event capabilities and time info answer 1. Every other string, and a null one,
    // answers 0.
    if (text == nullptr)
        return 0;
    if (std::strcmp (text, "receiveVstEvents") == 0 || std::strcmp (text, "receiveVstMidiEvent") == 0 ||
        std::strcmp (text, "receiveVstTimeInfo") == 0)
        return 1;
    return 0;
}

bool APlugin::getOutputProperties (VstInt32 index, VstPinProperties* properties)
{
    if (properties == nullptr || index >= 2)
        return false;
    // Pin 0 is labelled with the product name and "1", pin 1 with the name and "2". Both are
    // flagged active and stereo.
    std::snprintf (properties->label, sizeof properties->label, "%s %d", kProductName, index + 1);
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

VstIntPtr APlugin::vendorSpecific (VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    (void)ptr;
    // Only the exact wheel index/value pair reaches the editor, and only when one exists; opt is
    // passed on to onWheel and its answer becomes 1 or 0.
    if (editor != nullptr && index == kWheelIndex && value == kWheelValue)
        return editor->onWheel (opt) ? 1 : 0;
    return 0;
}

// ---- sound engine -----------------------------------------------------------------------------

void APlugin::setSampleRate (float rate)
{
    // The negated comparison also rejects NaN. A zero, negative, NaN or infinite rate leaves
    // rateRatio unchanged. rateRatio is the recording frames advanced per output frame: 1.0 at
    // 48000 Hz, 0.5 at 96000 Hz, about 1.088 at 44100 Hz.
    if (!(rate > 0.0f) || !std::isfinite (rate))
        return;
    rateRatio = 48000.0 / static_cast<double> (rate);
}

VstInt32 APlugin::processEvents (VstEvents* events)
{
    if (events == nullptr)
        return 1;
    // Every event goes to the queue unfiltered; the queue itself drops non-MIDI events, negative
    // deltas and overflow. The answer is 1 in every case.
    for (int e = 0; e < events->numEvents; ++e)
        midiQueue.admit (events->events[e]);
    return 1;
}

bool APlugin::triggerRuleHolds (const VstMidiEvent& event) const
{
    const unsigned status = event.midiData[0];
    // The event must be a note-on (status 0x9n) with nonzero velocity, because velocity 0 is a
    // note-off. The trigger switch must also be above 0.5.
    if ((status & 0xF0u) != 0x90u)
        return false;
    if ((event.midiData[2] & 0x7Fu) == 0)
        return false;
    if (!(params[2].load (std::memory_order_relaxed) > 0.5f))
        return false;
    const float channelValue = params[3].load (std::memory_order_relaxed);
    // The channel parameter maps to 0..13 by truncation: 0.0 gives 0 (any channel), 0.5 gives
    // 6.595, so 6 (status low nibble 5), and 1.0 gives 13.09, so 13 (low nibble 12).
    const int channel = static_cast<int> (channelValue * 12.99f + 0.1f);
    return channel == 0 || static_cast<int> (status & 0x0Fu) == channel - 1;
}

inline void APlugin::runMidiQueue ()
{
    midiQueue.step (
        [this] (const VstMidiEvent& event, std::int32_t)
        {
            if (triggerRuleHolds (event))
                triggerVoice ();
        });
}

void APlugin::triggerVoice ()
{
    // A trigger while the voice is already playing restarts it from the beginning.
    position = 0.0;
    playing = true;
}

float APlugin::nextSampleValue ()
{
    // Each output frame takes two half-steps, each linearly interpolated between neighbouring
    // recording frames, and averages them. With rateRatio 1 from position 0, the first pass reads
    // midway between frames 0 and 1, and the second reads frame 1 exactly.
    const double half = rateRatio * 0.5;
    // Playback stops ten frames short of sampleLength, so recording[i + 1] stays inside the loaded
    // frames. With 578700 frames the limit is 578690, so i is at most 578689.
    const double limit = static_cast<double> (sampleLength - 10);
    const double epsilon = static_cast<double> (1.0e-15f);
    double sum = 0.0;
    for (int pass = 0; pass < 2; ++pass)
    {
        position = position + half;
        if (position >= limit)
        {
            playing = false;
            return 0.0f;
        }
        const std::int32_t i = static_cast<std::int32_t> (position);
        const double frac = position - i;
        const double s0 = static_cast<double> (static_cast<float> (recording[i]) * (1.0f / 32768.0f));
        const double s1 = static_cast<double> (static_cast<float> (recording[i + 1]) * (1.0f / 32768.0f));
        const double value = (s1 - s0) * frac + s0 + epsilon;
        sum = sum + value;
    }
    // The sum is narrowed to float before it is halved, so the halving happens in float. Changing
    // that order changes the rendered bits.
    return static_cast<float> (sum) * 0.5f;
}

float APlugin::currentGain ()
{
    const float volume = params[1].load (std::memory_order_relaxed);
    if (volume != gainVolume)
    {
        gainVolume = volume;
        // Volume v gives 10^((40v - 40) / 20), a range of -40..0 dB: v = 1 gives 1.0, v = 0.5
        // gives 0.1, v = 0.9 about 0.631. Below 0.001 the gain is silence. Because the cache
        // starts at -1 and stored volumes are clamped to 0..1, the first call always computes.
        gainValue =
            static_cast<double> (volume) >= 0.001 ? powf (10.0f, ((volume * 40.0f) - 40.0f) * 0.05f) : 0.0f;
    }
    return gainValue;
}

// What every output frame does first, in both processing entries: a pending trigger request,
// then one step of the event queue.
inline void APlugin::startFrame ()
{
    // The relaxed load skips the read-modify-write on frames with no request. The acquire exchange
    // clears the flag and pairs with requestTrigger's release store.
    if (triggerRequested.load (std::memory_order_relaxed) &&
        triggerRequested.exchange (false, std::memory_order_acquire))
        triggerVoice ();
    runMidiQueue ();
}

// Every frame runs startFrame before its sample, so an event due in frame f already sounds in
// frame f. Both outputs get the same mono value, and an output that is null is skipped.
void APlugin::processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames)
{
    (void)inputs;
    if (sampleFrames <= 0)
        return;
    float* out0 = outputs != nullptr ? outputs[0] : nullptr;
    float* out1 = outputs != nullptr ? outputs[1] : nullptr;
    for (VstInt32 f = 0; f < sampleFrames; ++f)
    {
        startFrame ();
        float value = 0.0f;
        if (playing)
        {
            const float gain = currentGain ();
            value = nextSampleValue () * gain;
        }
        if (out0 != nullptr)
            out0[f] = value;
        if (out1 != nullptr)
            out1[f] = value;
    }
}

// This accumulating entry copies the inputs to the outputs and never adds the voice. It still runs
// startFrame on every frame, so queued events fall due and triggers are taken on the same frame
// count.
void APlugin::process (float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (sampleFrames <= 0)
        return;
    const float* in0 = inputs != nullptr ? inputs[0] : nullptr;
    const float* in1 = inputs != nullptr ? inputs[1] : nullptr;
    float* out0 = outputs != nullptr ? outputs[0] : nullptr;
    float* out1 = outputs != nullptr ? outputs[1] : nullptr;
    // If any of the four pointers is null, the outputs are left untouched.
    const bool copy = in0 != nullptr && in1 != nullptr && out0 != nullptr && out1 != nullptr;
    for (VstInt32 f = 0; f < sampleFrames; ++f)
    {
        startFrame ();
        if (copy)
        {
            // Both read before either is written: hosts may pass the same buffer for both sides.
            const float left = in0[f];
            const float right = in1[f];
            out0[f] = left;
            out1[f] = right;
        }
    }
}

// ---- parameters and program -------------------------------------------------------------------

void APlugin::setParameter (VstInt32 index, float value)
{
    if (!isParameterIndex (index))
        return;
    // Values are clamped to 0..1 and NaN becomes 0. The value is stored both live and in program
    // 0, so a later setProgram(0) restores the latest values. The editor is told on the calling
    // thread.
    if (value > 1.0f)
        value = 1.0f;
    else if (!(value >= 0.0f))
        value = 0.0f; // negative or NaN
    params[index].store (value, std::memory_order_relaxed);
    programs[0].params[index].store (value, std::memory_order_relaxed);
    if (editor != nullptr)
        editor->setParameter (index, value);
}

float APlugin::getParameter (VstInt32 index)
{
    return isParameterIndex (index) ? params[index].load (std::memory_order_relaxed) : 0.0f;
}

void APlugin::getParameterName (VstInt32 index, char* text)
{
    if (text != nullptr && index == 1)
        vst2abi::copyText (text, "Volume", kVstMaxParamStrLen);
}

void APlugin::getParameterDisplay (VstInt32 index, char* text)
{
    if (text == nullptr)
        return;
    text[0] = 0;
    if (index != 1)
        return;
    // Only Volume has a display; the other indices give an empty string. The cast truncates toward
    // zero, so 0.51 gives -19.6 and shows "-19 dB".
    const float decibels = (params[1].load (std::memory_order_relaxed) * 40.0f) - 40.0f;
    const int shown = static_cast<int> (static_cast<double> (decibels));
    std::snprintf (text, kVstMaxParamStrLen, "%d dB", shown);
}

void APlugin::getParameterLabel (VstInt32 index, char* label)
{
    (void)index;
    // The label is a single space for every index.
    if (label != nullptr)
        vst2abi::copyText (label, " ", kVstMaxParamStrLen);
}

void APlugin::setProgram (VstInt32 program)
{
    // Only program 0 exists. The stored values replace the live ones without calling the editor's
    // setParameter.
    if (program != 0)
        return;
    curProgram = 0;
    for (VstInt32 i = 0; i < kNumParams; ++i)
        params[i].store (programs[0].params[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
    updateDisplay ();
}

void APlugin::getProgramName (char* name)
{
    if (name == nullptr)
        return;
    // The stored name is clean and at most 24 characters: at most 25 bytes reach the host.
    const char* stored = programs[0].name;
    // At most 31 bytes plus the terminator are written, even if the stored name has no NUL.
    const std::size_t length = strnlen (stored, sizeof programs[0].name - 1);
    std::memcpy (name, stored, length);
    name[length] = 0;
}

void APlugin::setProgramName (char* name)
{
    if (name == nullptr)
        return;
    // The host's string is read up to 255 bytes, cut to at most 24 printable characters, and
    // stored only if something remains. For example, "Lead\tPad" becomes "Lead", and a name
    // beginning with a control byte leaves the old name as it was.
    char scratch[256];
    const std::size_t length = strnlen (name, sizeof scratch - 1);
    std::memcpy (scratch, name, length);
    scratch[length] = 0;
    cleanText (scratch);
    if (scratch[0] == 0)
        return;
    std::memcpy (programs[0].name, scratch, std::strlen (scratch) + 1);
}

bool APlugin::getProgramNameIndexed (VstInt32 category, VstInt32 index, char* text)
{
    (void)category;
    if (text == nullptr || index != 0)
        return false;
    // The answer is a cleaned copy, so the host never sees bytes past the first control character
    // in the stored name.
    char copy[sizeof programs[0].name];
    std::memcpy (copy, programs[0].name, sizeof copy);
    copy[sizeof copy - 1] = 0;
    cleanText (copy);
    std::memcpy (text, copy, std::strlen (copy) + 1);
    return true;
}

void APlugin::cleanText (char* text)
{
    if (text == nullptr)
        return;
    // The terminator is written at the stop point, so a buffer holding more than 24 characters
    // needs room for 25 bytes. For example, "Ab\x01cd" becomes "Ab".
    int kept = 0;
    // Bytes are signed here: 0x80 and above end the text just as control characters do.
    while (kept < 24 && text[kept] != 0 && static_cast<signed char> (text[kept]) >= 0x20)
        ++kept;
    text[kept] = 0;
}
