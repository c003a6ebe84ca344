// libFuzzer target: arbitrary blocks handed to the adapter's setStateInformation while it hosts
// the real Quorvalin.so, under the wrapper kind named by QV_FUZZ_WRAPPER (vst3, aax, au, other).
// Each restore is followed by a save, so what a restore left behind is read back too. A restore may
// make the heap grow only in proportion to the block's size (HeapGrowthOracle).
#include "AdapterAudioProcessor.h"
#include "HeapGrowthOracle.h"

#include "PrivateTree.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
AdapterAudioProcessor* adapter = nullptr;

juce::AudioProcessor::WrapperType wrapperFromEnvironment()
{
    const char* name = std::getenv ("QV_FUZZ_WRAPPER");
    const juce::String kind (name != nullptr ? name : "vst3");
    if (kind == "aax")
        return juce::AudioProcessor::wrapperType_AAX;
    if (kind == "au")
        return juce::AudioProcessor::wrapperType_AudioUnit;
    if (kind == "other")
        return juce::AudioProcessor::wrapperType_Standalone;
    return juce::AudioProcessor::wrapperType_VST3;
}

// The adapter finds the module through the maker's folder of a private configuration, which lives
// for the whole run.
void pointConfigurationAt (const char* modulePath)
{
    static qvtest::PrivateTree tree ("state-fuzz");
    tree.useAsHome ();
    tree.installInMakerFolder (modulePath, "vst", qvtest::Placement::link);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Lives for the whole run: the fuzzer ends the process without unwinding.
    HeapGrowthOracle::install ();
    static juce::ScopedJuceInitialiser_GUI juceRuntime;
    const char* module = std::getenv ("QV_FUZZ_MODULE");
    pointConfigurationAt (module != nullptr ? module : QV_INSTRUMENT_MODULE);
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapperFromEnvironment());
    static std::unique_ptr<AdapterAudioProcessor> instance = std::make_unique<AdapterAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    adapter = instance.get();
    if (adapter->getNumParameters() == 0)
    {
        std::fprintf (stderr, "state fuzzer: the adapter hosts no module\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;
    // An exact-size copy: any read past the block lands outside the allocation.
    std::unique_ptr<std::uint8_t[]> block (new std::uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy (block.get(), data, size);
    // Names that earlier inputs left in JUCE's identifier pool (collected every 30 s) are no cost
    // of this input's restore.
    juce::StringPool::getGlobalPool ().garbageCollect ();
    HeapGrowthOracle::startMeasuring ();
    adapter->setStateInformation (size == 0 ? nullptr : block.get(), static_cast<int> (size));
    HeapGrowthOracle::check (size, "adapter restore");
    juce::MemoryBlock saved;
    adapter->getStateInformation (saved);
    return 0;
}
