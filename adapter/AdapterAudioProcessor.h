// The processor of Quorvalin.vst3: it has no sound engine; it finds Quorvalin.so, hosts it through
// JUCE's VST2 hosting and forwards audio, MIDI, transport, parameters, programs, state and editor.
#pragma once

#include "WrapperKind.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace juce
{
class CustomPlayHead;
}

namespace Vst2
{
struct AEffect;
}


// One program as the adapter hands it to a VST2 module as a bank chunk (native byte order).
struct ProgramRecord
{
    float params[2048];
    char name[32];
};
static_assert (sizeof (ProgramRecord) == 8224, "a program record is 8,224 bytes");

class AdapterAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorListener,
                              public juce::ChangeBroadcaster,
                              public juce::VST3ClientExtensions
{
  public:
    // Both JUCE bases name this type; the listener's is the one meant.
    using ChangeDetails = juce::AudioProcessorListener::ChangeDetails;

    // Host's plug-in creation thread. Blocks while up to three load attempts run; never fails.
    AdapterAudioProcessor ();
    // Thread that releases the component. Unloads the hosted module before the play head goes.
    ~AdapterAudioProcessor () override;

    // Hidden-parameter rule: a name that is empty or starts with "-" (or "~" outside AAX) is
    // hidden. Any thread; calls the hosted instance's name query (may lock inside JUCE).
    bool isParameterVisible (int index) const;

    //==============================================================================
    // Identity, processing, activation, programs, play head (audio thread for processBlock,
    // activation thread for prepare/release, any thread for the rest; nothing here allocates on
    // the audio path).
    const juce::String getName () const override;
    juce::StringArray getAlternateDisplayNames () const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Activation thread (releaseResources) and the host's UI or audio thread (reset, when the host
    // stops processing): both only mark the held-back MIDI for dropping. Lock-free, no allocation.
    void releaseResources () override;
    void reset () override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    // Stereo output only (the module renders two channels; any other channel would carry what was
    // left in the host's buffer), and at most two inputs, which the module ignores.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds () const override;
    bool acceptsMidi () const override;
    bool producesMidi () const override;
    bool isMidiEffect () const override;

    juce::AudioProcessorEditor* createEditor () override;
    bool hasEditor () const override;

    int getNumPrograms () override;
    int getCurrentProgram () override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // State (the host's state thread).
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    juce::int32 getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet& mainInputLayout,
                                                const juce::AudioChannelSet& mainOutputLayout,
                                                bool idForAudioSuite) const override;

    //==============================================================================
    // JUCE's per-index parameter interface: the module's parameters, no JUCE parameter objects.
    // getParameter and setParameter: any thread, the audio thread included; they call the module's
    // value entries directly and never wait. The rest: the host's UI thread; they go through JUCE's
    // hosted instance and take its lock, as the editor's calls into the module do.
    int getNumParameters () override;
    const juce::String getParameterName (int parameterIndex) override;
    juce::String getParameterID (int index) override;
    float getParameter (int parameterIndex) override;
    juce::String getParameterName (int parameterIndex, int maximumStringLength) override;
    const juce::String getParameterText (int parameterIndex) override;
    juce::String getParameterText (int parameterIndex, int maximumStringLength) override;
    int getParameterNumSteps (int parameterIndex) override;
    bool isParameterDiscrete (int parameterIndex) const override;
    float getParameterDefaultValue (int parameterIndex) override;
    juce::String getParameterLabel (int index) const override;
    bool isParameterOrientationInverted (int index) const override;
    void setParameter (int parameterIndex, float newValue) override;
    bool isParameterAutomatable (int parameterIndex) const override;
    bool isMetaParameter (int parameterIndex) const override;

    //==============================================================================
    // Notifications from the hosted instance (the module's threads; the display update arrives on
    // JUCE's message thread).
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int parameterIndex,
                                         float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor,
                                                    int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor,
                                                  int parameterIndex) override;

  private:
    // Whether index is one of the module's own parameters and its effect record has the value entries.
    bool reachesModuleValue (int index) const;

    // Moves a parameter through eight probe values, counts how often its text changes and puts the
    // value back; the step count is derived from it.
    int countDistinctParameterTexts (int index) const;

    // Holds back the MIDI of a block without frames; hands what was held to the next block with
    // frames, at its start; drops it after a stop or deactivation. Audio thread.
    void carryOverZeroLengthBlocks (int numSamples, juce::MidiBuffer& midiMessages);

    // Builds parameterNames from the hosted module's names under the current wrapper kind.
    void buildParameterNames ();

    // Members, in the order construction sets them up and destruction releases them (reverse).
    std::unique_ptr<juce::CustomPlayHead> playHead;
    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription hostedDescription;
    juce::String siblingDllPath, bundleDllPath, vstFolderDllPath;
    juce::File vstFolder;
    juce::String loadError;

    // Declared after playHead so that it is released first, even if the destructor's explicit
    // order were lost: the module may ask for the time while it closes.
    std::unique_ptr<juce::AudioPluginInstance> hostedPlugin;
    Vst2::AEffect* vstEffect = nullptr;

    juce::int32 numParameters = 0;
    // The module's parameter count at load, before any wrapper's limit: the indices whose values
    // getParameter and setParameter reach (as JUCE's hosted instance does).
    juce::int32 hostedParameterCount = 0;
    juce::StringArray parameterNames;

    // The wrapper kind, set once a module is hosted; the three flags are read from it.
    WrapperKindCode wrapperKind = wrapperKindNone;
    bool isAaxWrapper = false;
    bool isVst3Wrapper = false;
    bool isAuWrapper = false;

    std::atomic<bool> proToolsAwaitingFirstChunk{false};
    std::atomic<bool> restoringState{false};

    ProgramRecord programStore{};

    // MIDI of zero-length blocks, carried to the start of the next block that has frames: the
    // module can play an event only at a frame of a block. Audio thread only; at most
    // maximumCarriedEvents short messages, in storage reserved before processing starts.
    static constexpr int maximumCarriedEvents = 250;
    static constexpr int maximumShortMessageBytes = 4;
    juce::MidiBuffer carriedEvents;
    int numCarriedEvents = 0;
    // Set by a stop or deactivation on their thread, taken by the audio thread at its next block.
    std::atomic<bool> dropCarriedEvents{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdapterAudioProcessor)
};
