// Builds AdapterAudioProcessor the way a plug-in client does, with a chosen wrapper kind, around a
// module of our choice (found through the maker's-folder candidate of a private configuration).
#pragma once

#include "AdapterAudioProcessor.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace adaptertest
{
// Message thread. modulePath empty: no candidate exists and the adapter stays unhosted.
std::unique_ptr<AdapterAudioProcessor> makeAdapter (const std::string& modulePath,
                                                    juce::AudioProcessor::WrapperType kind = juce::AudioProcessor::wrapperType_VST3);

// The hooks our test modules export (tests/adapter/probes/StateProbe.cpp); they act on the
// module's most recently created instance.
struct ModuleHooks
{
    int (*setChunkCount)() = nullptr;
    int (*setParameterCount)() = nullptr;
    const unsigned char* (*lastChunkData) (int*) = nullptr;
    void (*automate) (int, float) = nullptr;
    void (*gesture) (int, int) = nullptr;
    void (*automateOnChunk) (int) = nullptr;

    std::vector<unsigned char> lastChunk() const;
};
ModuleHooks hooksOf (const std::string& modulePath);

// What an adapter's listeners hear, in order.
struct RecordingListener : juce::AudioProcessorListener
{
    std::vector<std::string> events;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
};

// Helpers for building blocks in tests; numbers are big-endian.
std::vector<unsigned char> text (const char* s);
std::vector<unsigned char> concat (std::initializer_list<std::vector<unsigned char>> parts);
void appendInt (std::vector<unsigned char>& out, std::int32_t value);
void appendFloat (std::vector<unsigned char>& out, float value);
void appendText (std::vector<unsigned char>& out, const char* text, std::size_t fieldSize);
std::int32_t intAt (const std::vector<unsigned char>& block, std::size_t offset);
float floatAt (const std::vector<unsigned char>& block, std::size_t offset);
} // namespace adaptertest
