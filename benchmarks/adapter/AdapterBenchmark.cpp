// What the VST3 adapter costs: one 512-frame block with a sounding voice through the VST3
// (JUCE VST3 hosting -> adapter -> JUCE VST2 hosting -> Quorvalin.so) against the same block from
// Quorvalin.so called directly, and the creation of one VST3 instance.
#include <juce_audio_processors/juce_audio_processors.h>

#include "DirectInstrument.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> createVst3 ()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, QV_BUNDLE_PATH);

    if (descriptions.isEmpty ())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);

    if (instance != nullptr)
    {
        instance->enableAllBuses ();
        instance->prepareToPlay (sampleRate, blockSize);
    }

    return instance;
}

// A new note-on at the start of every block keeps the voice sounding on both paths alike.
void BM_BlockDirect (benchmark::State& state)
{
    DirectInstrument instrument (QV_INSTRUMENT_PATH, static_cast<float> (sampleRate), blockSize);

    if (!instrument.isLoaded ())
    {
        state.SkipWithError ("Quorvalin.so did not load");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        instrument.noteOn (60, 100, 0);
        instrument.render (buffer.getArrayOfWritePointers (), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }

    state.SetItemsProcessed (state.iterations () * blockSize);
}

void BM_BlockThroughVst3 (benchmark::State& state)
{
    auto instance = createVst3 ();

    if (instance == nullptr || instance->getParameters ().size () < 2)
    {
        state.SkipWithError ("Quorvalin.vst3 did not load Quorvalin.so");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        midi.clear ();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
        instance->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }

    state.SetItemsProcessed (state.iterations () * blockSize);
}

long residentKilobytes ()
{
    long pages = 0, resident = 0;

    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

// Creation includes the search, loading Quorvalin.so and its copy of the recording: no other
// instance lives meanwhile, so each one loads the module again (as far as the loader unloads it).
void BM_CreateVst3Instance (benchmark::State& state)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, QV_BUNDLE_PATH);

    if (descriptions.isEmpty ())
    {
        state.SkipWithError ("Quorvalin.vst3 not found");
        return;
    }

    for (auto _ : state)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
        benchmark::DoNotOptimize (instance.get ());
        state.PauseTiming ();
        instance.reset ();
        state.ResumeTiming ();
    }

    // Memory: resident growth per live instance, over a few of them.
    constexpr size_t liveInstances = 8;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> live;
    live.push_back (createVst3 ());
    const long before = residentKilobytes ();

    for (size_t i = 0; i < liveInstances; ++i)
        live.push_back (createVst3 ());

    state.counters["rss_kB_per_instance"] =
        static_cast<double> (residentKilobytes () - before) / static_cast<double> (liveInstances);
}

BENCHMARK (BM_BlockDirect);
BENCHMARK (BM_BlockThroughVst3);
BENCHMARK (BM_CreateVst3Instance)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks ();
    benchmark::Shutdown ();
    return 0;
}
