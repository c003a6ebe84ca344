// The panel the adapter shows in place of the instrument's editor when Quorvalin.so could not be
// loaded: the product's one user-visible error report.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AdapterAudioProcessor;

class AdapterAudioProcessorEditor : public juce::AudioProcessorEditor
{
  public:
    // Host's user-interface thread, like everything here. 400 x 300, no children, no timer.
    explicit AdapterAudioProcessorEditor (AdapterAudioProcessor& adapter);
    ~AdapterAudioProcessorEditor () override;

    void paint (juce::Graphics& g) override;
    // Nothing to lay out: paint centres the message in whatever bounds the host gives.
    void resized () override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdapterAudioProcessorEditor)
};
