// A VST3 plug-in opened the way a JUCE-based host opens it, through JUCE's own VST3 hosting: the
// bundle scanned for its descriptions, the first one instantiated. For programs on the shared JUCE
// runtime (it needs JUCE's VST3 hosting, which the plug-in's own JUCE build leaves out).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>

namespace qvtest
{

enum class Readiness
{
    created, // as JUCE hands the instance over
    prepared // every bus on and prepared to play at the given rate and block size, as before a first block
};

// Message thread. Null when the bundle holds no plug-in or the instance cannot be created.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const std::filesystem::path& bundle, double sampleRate,
                                                     int blockSize,
                                                     Readiness readiness = Readiness::prepared);

} // namespace qvtest
