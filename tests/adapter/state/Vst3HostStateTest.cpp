// Quorvalin.vst3 as a VST3 host sees it, through JUCE's own VST3 hosting: the parameter list the
// client builds from the adapter's answers, the stored component stream and its restore, and a
// module's own edits arriving as automation with gestures.
#include "PrivateTree.h"
#include "Vst3Loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace
{
// A copy of the built bundle carrying `module` as its Contents/Resources/Quorvalin.so, staged once
// per program in a private tree that is HOME and XDG_CONFIG_HOME: no configured or default maker's
// folder, so only the bundle's own copy can load. Copies, not links: the loader would take links
// to one file for one module.
std::filesystem::path bundleWith (const std::filesystem::path& module, const std::string& folder)
{
    static qvtest::PrivateTree tree ("state-vst3");
    const auto bundle = tree.root() / folder / "Quorvalin.vst3";
    if (! std::filesystem::exists (bundle))
    {
        tree.useAsHome();
        tree.stageBundle (QV_BUNDLE_PATH, module, folder);
        // Both modules stay loaded for the whole run, so that leak reports can still name their code.
        qvtest::keepLoaded (bundle / "Contents/x86_64-linux/Quorvalin.so");
        qvtest::keepLoaded (qvtest::PrivateTree::inBundleOf (bundle));
    }
    return bundle;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const std::filesystem::path& bundle)
{
    return qvtest::loadVst3 (bundle, 48000.0, 512);
}

// The component stream inside JUCE's host state, and back.
juce::MemoryBlock componentStream (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    juce::MemoryBlock stream;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
        if (auto* child = xml->getChildByName ("IComponent"))
            stream.fromBase64Encoding (child->getAllSubText());
    return stream;
}

void restoreComponentStream (juce::AudioPluginInstance& instance, const juce::MemoryBlock& stream)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (stream.toBase64Encoding());
    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (state, binary);
    instance.setStateInformation (binary.getData(), static_cast<int> (binary.getSize()));
}

std::int32_t intAt (const juce::MemoryBlock& b, std::size_t offset)
{
    const auto* p = static_cast<const unsigned char*> (b.getData()) + offset;
    return static_cast<std::int32_t> ((std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3]);
}

float floatAt (const juce::MemoryBlock& b, std::size_t offset)
{
    const auto bits = intAt (b, offset);
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

void putFloat (juce::MemoryBlock& b, std::size_t offset, float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    auto* p = static_cast<unsigned char*> (b.getData()) + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char> (bits >> (24 - 8 * i));
}

std::string textAt (const juce::MemoryBlock& b, std::size_t offset, std::size_t length)
{
    return std::string (static_cast<const char*> (b.getData()) + offset, length);
}

// Where the adapter's block starts inside the stored stream, and its parts.
constexpr std::size_t adapterBlock = 176;
constexpr std::size_t programName = adapterBlock + 184;
constexpr std::size_t programValues = adapterBlock + 212;

// The plug-in reports from its own message thread: the record is guarded.
struct Recorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int index, float value) override
    {
        add ("value " + std::to_string (index) + " " + juce::String (value, 2).toStdString());
    }
    void parameterGestureChanged (int index, bool starting) override
    {
        add ((starting ? "begin " : "end ") + std::to_string (index));
    }
    std::vector<std::string> waitFor (std::size_t count)
    {
        for (int i = 0; i < 200; ++i)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (events.size() >= count)
                    break;
            }
            juce::Thread::sleep (10);
        }
        const std::lock_guard<std::mutex> lock (mutex);
        return events;
    }

private:
    void add (std::string event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (std::move (event));
    }
    std::mutex mutex;
    std::vector<std::string> events;
};
} // namespace

TEST (Vst3HostState, ParameterListOfQuorvalin)
{
    auto instance = createInstance (bundleWith (QV_INSTRUMENT_MODULE, "instrument"));
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 6) << "five module parameters and the client's bypass";

    struct Row
    {
        const char* name;
        const char* label;
        bool automatable;
    };
    const Row rows[] = {
        { "internal_0", "", false }, { "Volume", "Volume", true }, { "internal_2", "", false },
        { "internal_3", "", false }, { "internal_4", "", false },
    };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        auto* p = params[i];
        EXPECT_EQ (p->getName (128), rows[i].name);
        EXPECT_EQ (p->getLabel(), rows[i].label);
        EXPECT_EQ (p->isAutomatable(), rows[i].automatable);
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_EQ (p->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
        EXPECT_EQ (p->getDefaultValue(), 0.0f);
    }

    // Building the list probed "Volume": its value is 0.9 again, in the module and its program.
    EXPECT_FLOAT_EQ (params[1]->getValue(), 0.9f);
    EXPECT_EQ (params[1]->getCurrentValueAsText(), "-4 dB");
    const auto stream = componentStream (*instance);
    ASSERT_GE (stream.getSize(), programValues + 20);
    EXPECT_EQ (floatAt (stream, programValues + 4), 0.9f);
}

TEST (Vst3HostState, StoredStreamIsFramedAndRestoresIntoAFreshInstance)
{
    const auto bundle = bundleWith (QV_INSTRUMENT_MODULE, "instrument");
    auto instance = createInstance (bundle);
    ASSERT_NE (instance, nullptr);
    auto stream = componentStream (*instance);
    ASSERT_GT (stream.getSize(), adapterBlock + 240);

    EXPECT_EQ (textAt (stream, 0, 4), "VstW");
    EXPECT_EQ (intAt (stream, 4), 8);
    EXPECT_EQ (intAt (stream, 8), 1);
    EXPECT_EQ (textAt (stream, 16, 4), "CcnK");
    EXPECT_EQ (textAt (stream, 24, 4), "FBCh");
    EXPECT_EQ (intAt (stream, 28), 2);
    EXPECT_EQ (textAt (stream, 32, 4), "Qvln");
    EXPECT_EQ (intAt (stream, 36), 0x10001);
    EXPECT_EQ (intAt (stream, 40), 0);
    const auto n = static_cast<std::size_t> (intAt (stream, 172));
    EXPECT_EQ (adapterBlock + n, stream.getSize());
    EXPECT_EQ (intAt (stream, 20), static_cast<std::int32_t> (n + 152));

    // The adapter's 240 bytes: the "FxBk" image of one program and five values, p = 0, "KVQZ".
    EXPECT_EQ (textAt (stream, adapterBlock, 4), "CcnK");
    EXPECT_EQ (textAt (stream, adapterBlock + 8, 4), "FxBk");
    EXPECT_EQ (textAt (stream, adapterBlock + 16, 4), "Qvln");
    EXPECT_EQ (intAt (stream, adapterBlock + 180), 5);
    EXPECT_EQ (std::string (static_cast<const char*> (stream.getData()) + programName), "Quorvalin!");
    EXPECT_EQ (intAt (stream, adapterBlock + 232), 0);
    EXPECT_EQ (textAt (stream, adapterBlock + 236, 4), "KVQZ");
    // Then JUCE's private block, ending in its name.
    EXPECT_EQ (intAt (stream, adapterBlock + 240), 0);
    EXPECT_EQ (textAt (stream, stream.getSize() - 15, 15), "JUCEPrivateData");

    // A project with another name and other values comes back exactly.
    std::memcpy (static_cast<char*> (stream.getData()) + programName, "Restored\0", 9);
    const float values[] = { 0.25f, 0.5f, 0.0f, 0.3f, 0.75f };
    for (int i = 0; i < 5; ++i)
        putFloat (stream, programValues + 4 * static_cast<std::size_t> (i), values[i]);
    auto fresh = createInstance (bundle);
    ASSERT_NE (fresh, nullptr);
    restoreComponentStream (*fresh, stream);
    const auto again = componentStream (*fresh);
    EXPECT_EQ (std::string (static_cast<const char*> (again.getData()) + programName), "Restored");
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (floatAt (again, programValues + 4 * static_cast<std::size_t> (i)), values[i]) << i;
        EXPECT_FLOAT_EQ (fresh->getParameters()[i]->getValue(), values[i]) << i;
    }
    EXPECT_EQ (fresh->getParameters()[1]->getCurrentValueAsText(), "-20 dB");
}

TEST (Vst3HostState, ModuleEditsArriveAsAutomationWithGestures)
{
    const auto bundle = bundleWith (QV_PROBE_MODULE, "probe");
    auto instance = createInstance (bundle);
    ASSERT_NE (instance, nullptr);
    auto* param = instance->getParameters()[1];
    ASSERT_EQ (param->getName (128), "Word");
    EXPECT_TRUE (instance->getParameters()[0]->isDiscrete()) << "two texts make a two-step parameter";
    EXPECT_EQ (instance->getParameters()[0]->getNumSteps(), 2);

    void* module = dlopen (qvtest::PrivateTree::inBundleOf (bundle).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr) << "the adapter has the module loaded";
    auto editOnIdle = reinterpret_cast<void (*) (int, float)> (dlsym (module, "qvTestEditOnIdle"));
    ASSERT_NE (editOnIdle, nullptr);

    // The module edits from its idle call, on the plug-in's message thread, as its editor would.
    Recorder recorder;
    param->addListener (&recorder);
    editOnIdle (1, 0.7f);
    const auto events = recorder.waitFor (3);
    param->removeListener (&recorder);
    dlclose (module);
    EXPECT_EQ (events, (std::vector<std::string> { "begin 1", "value 1 0.70", "end 1" }));
    EXPECT_FLOAT_EQ (param->getValue(), 0.7f);
}
