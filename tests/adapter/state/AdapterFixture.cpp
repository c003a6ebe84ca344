// Test fixture: a private configuration naming the module under test, and the wrapper kind forced
// the way JUCE's plug-in clients set it.
#include "AdapterFixture.h"

#include "PrivateTree.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace adaptertest
{
namespace
{
namespace fs = std::filesystem;

// One private tree for the program, HOME and XDG_CONFIG_HOME from the first adapter on. Each
// adapter is made after the configuration has been pointed at its module.
qvtest::PrivateTree& privateTree ()
{
    static qvtest::PrivateTree tree ("adapter-state");
    return tree;
}
} // namespace

std::unique_ptr<AdapterAudioProcessor> makeAdapter (const std::string& modulePath, juce::AudioProcessor::WrapperType kind)
{
    auto& tree = privateTree();
    tree.useAsHome();
    if (modulePath.empty())
    {
        tree.configureVstPath ((tree.root() / "none" / "Kestrova").string());
    }
    else
    {
        // A link in the maker's folder of the module's own name: the adapter then loads the very module
        // this program keeps loaded, whose hooks the tests call.
        tree.installInMakerFolder (modulePath, fs::path (modulePath).stem().string(), qvtest::Placement::link);
        qvtest::keepLoaded (modulePath);
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin (kind);
    auto adapter = std::make_unique<AdapterAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return adapter;
}

ModuleHooks hooksOf (const std::string& modulePath)
{
    ModuleHooks hooks;
    void* handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return hooks;
    hooks.setChunkCount = reinterpret_cast<int (*)()> (dlsym (handle, "qvTestSetChunkCount"));
    hooks.setParameterCount = reinterpret_cast<int (*)()> (dlsym (handle, "qvTestSetParameterCount"));
    hooks.lastChunkData = reinterpret_cast<const unsigned char* (*) (int*)> (dlsym (handle, "qvTestLastChunk"));
    hooks.automate = reinterpret_cast<void (*) (int, float)> (dlsym (handle, "qvTestAutomate"));
    hooks.gesture = reinterpret_cast<void (*) (int, int)> (dlsym (handle, "qvTestGesture"));
    hooks.automateOnChunk = reinterpret_cast<void (*) (int)> (dlsym (handle, "qvTestAutomateOnChunk"));
    return hooks; // the handle stays open for the program's life
}

std::vector<unsigned char> ModuleHooks::lastChunk() const
{
    int size = 0;
    const unsigned char* data = lastChunkData != nullptr ? lastChunkData (&size) : nullptr;
    return data != nullptr ? std::vector<unsigned char> (data, data + size) : std::vector<unsigned char>();
}

void RecordingListener::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    events.push_back ("value " + std::to_string (index) + " " + juce::String (value, 3).toStdString());
}

void RecordingListener::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    events.push_back ("changed");
}

void RecordingListener::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    events.push_back ("begin " + std::to_string (index));
}

void RecordingListener::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.push_back ("end " + std::to_string (index));
}

std::vector<unsigned char> text (const char* s)
{
    return std::vector<unsigned char> (s, s + std::strlen (s));
}

std::vector<unsigned char> concat (std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

void appendInt (std::vector<unsigned char>& out, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t> (value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (static_cast<unsigned char> (u >> shift));
}

void appendFloat (std::vector<unsigned char>& out, float value)
{
    std::int32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    appendInt (out, bits);
}

void appendText (std::vector<unsigned char>& out, const char* text, std::size_t fieldSize)
{
    const auto length = std::min (std::strlen (text), fieldSize);
    out.insert (out.end(), text, text + length);
    out.insert (out.end(), fieldSize - length, 0);
}

std::int32_t intAt (const std::vector<unsigned char>& block, std::size_t offset)
{
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i)
        u = (u << 8) | block.at (offset + i);
    return static_cast<std::int32_t> (u);
}

float floatAt (const std::vector<unsigned char>& block, std::size_t offset)
{
    const auto bits = intAt (block, offset);
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}
} // namespace adaptertest
