// What the VST3 adapter costs: one 512-frame block with a sounding voice through the VST3
// (JUCE VST3 hosting -> adapter -> JUCE VST2 hosting -> Quorvalin.so) against the same block from
// Quorvalin.so called directly, and the creation of one VST3 instance.
#include "Vst2Host.h"
#include "Vst3Loader.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> createVst3 ()
{
    return qvtest::loadVst3 (QV_BUNDLE_PATH, sampleRate, blockSize);
}

// A new note-on at the start of every block keeps the voice sounding on both paths alike.
void BM_BlockDirect (benchmark::State& state)
{
    const qvtest::vst2::Module module (QV_INSTRUMENT_PATH);
    qvtest::vst2::Instance instrument (module);

    if (!instrument)
    {
        state.SkipWithError ("Quorvalin.so did not load");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    instrument.startProcessing (static_cast<float> (sampleRate), blockSize);
    const auto note = qvtest::vst2::noteOn (0, 0, 100, 60);

    for (auto _ : state)
    {
        instrument.send (note);
        instrument.renderInPlace (buffer.getArrayOfWritePointers (), blockSize);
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

// Both paths in one loop, block by block, so that load and clock changes on a shared machine hit
// them alike: the counters give each path's mean block time and their ratio.
void BM_Vst3OverDirectRatio (benchmark::State& state)
{
    const qvtest::vst2::Module module (QV_INSTRUMENT_PATH);
    qvtest::vst2::Instance instrument (module);
    auto instance = createVst3 ();

    if (!instrument || instance == nullptr || instance->getParameters ().size () < 2)
    {
        state.SkipWithError ("Quorvalin.so or Quorvalin.vst3 did not load");
        return;
    }

    juce::AudioBuffer<float> direct (2, blockSize), viaVst3 (2, blockSize);
    instrument.startProcessing (static_cast<float> (sampleRate), blockSize);
    const auto note = qvtest::vst2::noteOn (0, 0, 100, 60);
    juce::MidiBuffer midi;
    double directNs = 0.0, vst3Ns = 0.0;
    using Clock = std::chrono::steady_clock;

    for (auto _ : state)
    {
        const auto t0 = Clock::now ();
        instrument.send (note);
        instrument.renderInPlace (direct.getArrayOfWritePointers (), blockSize);
        const auto t1 = Clock::now ();
        midi.clear ();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
        instance->processBlock (viaVst3, midi);
        const auto t2 = Clock::now ();
        directNs += std::chrono::duration<double, std::nano> (t1 - t0).count ();
        vst3Ns += std::chrono::duration<double, std::nano> (t2 - t1).count ();
        benchmark::DoNotOptimize (viaVst3.getReadPointer (0)[blockSize - 1]);
    }

    const auto n = static_cast<double> (std::max<benchmark::IterationCount> (state.iterations (), 1));
    state.counters["direct_ns"] = directNs / n;
    state.counters["vst3_ns"] = vst3Ns / n;
    state.counters["ratio"] = directNs > 0.0 ? vst3Ns / directNs : 0.0;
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
// Argument 0: no other instance lives (the plug-in's message thread starts and stops each time);
// argument 1: one more instance stays alive meanwhile, as for a second instance in a session.
void BM_CreateVst3Instance (benchmark::State& state)
{
    auto other = state.range (0) != 0 ? createVst3 () : nullptr;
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

    if (state.range (0) == 0)
        return;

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
BENCHMARK (BM_Vst3OverDirectRatio);
BENCHMARK (BM_CreateVst3Instance)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks ();
    benchmark::Shutdown ();
    return 0;
}
