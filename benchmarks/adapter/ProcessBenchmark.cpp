// What a host's process call costs at Quorvalin.vst3's VST3 boundary, through the raw VST3
// interfaces (JUCE's VST3 client -> adapter -> JUCE's VST2 hosting -> Quorvalin.so): one 64-frame
// block carrying 100, 1,000 or 10,000 note-ons, and a block four times the prepared maximum against
// four blocks of the maximum. heapGrowthKiB is what the heap kept in use after the run.
// QV_BUNDLE_UNDER_TEST measures another build of Quorvalin.vst3 with the same program.
#include "RawVst3Host.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

std::string bundleUnderTest ()
{
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    return other != nullptr && *other != 0 ? other : QV_BUNDLE_PATH;
}

struct Instance
{
    std::unique_ptr<qvtest::vst3::Module> module;
    std::unique_ptr<qvtest::vst3::Plugin> plugin;

    explicit Instance (int32 maxBlock)
    {
        std::string error;
        module = qvtest::vst3::Module::load (bundleUnderTest (), error);
        if (module != nullptr)
            plugin = qvtest::vst3::Plugin::create (*module, error);
        if (plugin != nullptr && !plugin->activate (48000.0, maxBlock))
            plugin.reset ();
    }
};

// A stereo block of the host's, with its own buffers and event list.
struct Block
{
    explicit Block (int32 frames)
        : in (4, std::vector<float> (static_cast<std::size_t> (frames))),
          inPointers{in[0].data (), in[1].data ()}, outPointers{in[2].data (), in[3].data ()}
    {
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers;
        outBus.channelBuffers32 = outPointers;
        data.numSamples = frames;
        data.symbolicSampleSize = kSample32;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }

    void setNoteOns (int count, int32 spread)
    {
        std::vector<Event> events;
        for (int i = 0; i < count; ++i)
        {
            Event e{};
            e.type = Event::kNoteOnEvent;
            e.sampleOffset = static_cast<int32> (static_cast<long long> (i) * spread / count);
            e.noteOn.pitch = 60;
            e.noteOn.velocity = 0.8f;
            e.noteOn.noteId = -1;
            events.push_back (e);
        }
        list = qvtest::vst3::eventListOf (std::move (events));
        data.inputEvents = list.get ();
    }

    std::vector<std::vector<float>> in;
    float* inPointers[2];
    float* outPointers[2];
    AudioBusBuffers inBus{}, outBus{};
    IPtr<IEventList> list;
    ProcessData data;
};

std::size_t heapInUse ()
{
    return mallinfo2 ().uordblks;
}

// Note-ons spread over one 64-frame block in ascending order, as hosts send them.
void BM_EventsPerBlock (benchmark::State& state)
{
    Instance instance (64);
    if (instance.plugin == nullptr)
    {
        state.SkipWithError ("Quorvalin.vst3 did not load");
        return;
    }
    Block block (64);
    block.setNoteOns (static_cast<int> (state.range (0)), 64);
    auto& processor = *instance.plugin->processor ();
    processor.process (block.data);
    const auto heapBefore = heapInUse ();

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.process (block.data));

    state.counters["heapGrowthKiB"] =
        (static_cast<double> (heapInUse ()) - static_cast<double> (heapBefore)) / 1024.0;
    state.SetItemsProcessed (state.iterations () * state.range (0));
}
BENCHMARK (BM_EventsPerBlock)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);

// One block of 2,048 frames at a prepared maximum of 512 (range 4), against four blocks of 512
// (range 1): the same frames either way.
void BM_BlockOfFourTimesThePreparedMaximum (benchmark::State& state)
{
    Instance instance (512);
    if (instance.plugin == nullptr)
    {
        state.SkipWithError ("Quorvalin.vst3 did not load");
        return;
    }
    const auto pieces = static_cast<int> (state.range (0));
    Block block (512 * pieces);
    block.setNoteOns (1, 0);
    auto& processor = *instance.plugin->processor ();

    for (auto _ : state)
        for (int i = 0; i < 4 / pieces; ++i)
            benchmark::DoNotOptimize (processor.process (block.data));

    state.SetItemsProcessed (state.iterations () * 2048);
}
BENCHMARK (BM_BlockOfFourTimesThePreparedMaximum)->Arg (1)->Arg (4)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN ();
