// libFuzzer target: whole stored streams, as a VST3 host keeps them (the plug-in client's framing
// included), handed to the processor component's setState and then to the controller's
// setComponentState and setState, with the plug-in code of Quorvalin.vst3 (JUCE's VST3 client and
// the adapter) linked into this program and hosting the real Quorvalin.so. Each restore is followed
// by a save, so what a restore left behind is read back too. The restores together may make the heap
// grow only in proportion to the stream's size (HeapGrowthOracle).
#include "HeapGrowthOracle.h"
#include "PrivateTree.h"
#include "RawVst3Host.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory ();
extern "C" bool ModuleEntry (void*);

namespace
{
// Never destroyed: libFuzzer leaves through exit(), and the plug-in's message thread would still be
// running while static destructors tore the instance down.
qvtest::vst3::Module* module = nullptr;
qvtest::vst3::Plugin* plugin = nullptr;

// The adapter finds the module through the maker's folder of a private configuration, which lives
// for the whole run.
void pointConfigurationAt (const char* modulePath)
{
    static qvtest::PrivateTree tree ("stream-fuzz");
    tree.useAsHome ();
    tree.installInMakerFolder (modulePath, "vst", qvtest::Placement::link);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    HeapGrowthOracle::install ();
    const char* instrument = std::getenv ("QV_FUZZ_MODULE");
    pointConfigurationAt (instrument != nullptr ? instrument : QV_INSTRUMENT_MODULE);
    if (! ModuleEntry (nullptr))
        std::abort ();
    module = qvtest::vst3::Module::linked (&GetPluginFactory).release ();
    std::string error;
    plugin = module != nullptr ? qvtest::vst3::Plugin::create (*module, error).release () : nullptr;
    if (plugin == nullptr || ! plugin->activate (48000.0, 512))
    {
        std::fprintf (stderr, "stream fuzzer: no plug-in instance (%s)\n", error.c_str ());
        std::abort ();
    }
    // Without the hosted module every restore would end early.
    if (plugin->controller ()->getParameterCount () < 5)
    {
        std::fprintf (stderr, "stream fuzzer: the plug-in hosts no module\n");
        std::abort ();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const qvtest::vst3::Bytes stream (data, data + size);
    // Sized streams take the client's memory-stream path, unsized ones its unknown-stream path.
    const qvtest::vst3::StreamKind kind{size % 2 == 0, 0, 0};
    auto forComponent = qvtest::vst3::streamOf (stream, kind);
    auto forController = qvtest::vst3::streamOf (stream, kind);
    auto forControllerState = qvtest::vst3::streamOf (stream, kind);
    // Names that earlier inputs left in JUCE's identifier pool (collected every 30 s) are no cost
    // of this input's restore.
    juce::StringPool::getGlobalPool ().garbageCollect ();
    HeapGrowthOracle::startMeasuring ();
    plugin->component ()->setState (forComponent.get ());
    plugin->controller ()->setComponentState (forController.get ());
    plugin->controller ()->setState (forControllerState.get ());
    HeapGrowthOracle::check (size, "stream restore");
    plugin->saveState ();
    return 0;
}
