/*
 * Opens a VST3 bundle through JUCE's VST3 hosting. It scans the bundle for plug-in descriptions,
 * creates an instance from the first one and, when asked, enables the instance's buses and
 * prepares it to play.
 */
#include "Vst3Loader.h"

namespace qvtest
{

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const std::filesystem::path& bundle, double sampleRate,
                                                     int blockSize, Readiness readiness)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.string ());

    if (descriptions.isEmpty ())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

    // A failed creation leaves instance null, and error is not passed on.
    if (instance != nullptr && readiness == Readiness::prepared)
    {
        instance->enableAllBuses ();
        instance->prepareToPlay (sampleRate, blockSize);
    }

    return instance;
}

} // namespace qvtest
