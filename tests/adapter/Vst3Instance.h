// Quorvalin.vst3 opened the way a VST3 host opens it, through JUCE's own VST3 hosting, and made
// ready to play. Include in one file per program (it needs JUCE_PLUGINHOST_VST3).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Message thread. Null when the bundle has no usable plug-in.
inline std::unique_ptr<juce::AudioPluginInstance> createVst3Instance (const juce::String& bundlePath, double rate,
                                                                      int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundlePath);

    if (descriptions.isEmpty ())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*descriptions[0], rate, block, error);

    if (instance != nullptr)
    {
        instance->enableAllBuses ();
        instance->prepareToPlay (rate, block);
    }

    return instance;
}
