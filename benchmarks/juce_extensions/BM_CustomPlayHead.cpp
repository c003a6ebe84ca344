// What the play head costs the audio thread per block: the refresh from the host and the
// position answer, while the host plays (tempo, bar and beat derived) and while it is stopped.
#include <quorvalin_juce_extensions/quorvalin_juce_extensions.h>
#include <benchmark/benchmark.h>

using namespace juce;

namespace
{

struct SteadyHost : AudioPlayHead
{
    Optional<PositionInfo> getPosition() const override  { return info; }
    PositionInfo info;
};

SteadyHost makeHost (bool playing)
{
    SteadyHost host;
    host.info.setBpm (120.0);
    host.info.setTimeSignature (AudioPlayHead::TimeSignature { 4, 4 });
    host.info.setPpqPosition (0.0);
    host.info.setTimeInSamples (0);
    host.info.setIsPlaying (playing);
    return host;
}

void refresh (benchmark::State& state, bool playing)
{
    auto host = makeHost (playing);
    CustomPlayHead head;
    head.hostPlayHead = &host;
    head.refreshFromHost();   // the first playing block announces the tempo once
    double ppq = 0.0;

    for (auto _ : state)
    {
        // 512 samples at 48 kHz and 120 bpm: the beat changes every few blocks.
        ppq += 512.0 / 24000.0;
        host.info.setPpqPosition (ppq);
        head.refreshFromHost();
        benchmark::DoNotOptimize (head.barFraction);
    }
}

void BM_RefreshFromHostPlaying (benchmark::State& state)  { refresh (state, true); }
void BM_RefreshFromHostStopped (benchmark::State& state)  { refresh (state, false); }

void BM_GetPosition (benchmark::State& state)
{
    auto host = makeHost (true);
    CustomPlayHead head;
    head.hostPlayHead = &host;
    head.refreshFromHost();

    for (auto _ : state)
    {
        auto position = head.getPosition();
        benchmark::DoNotOptimize (position);
    }
}

BENCHMARK (BM_RefreshFromHostPlaying);
BENCHMARK (BM_RefreshFromHostStopped);
BENCHMARK (BM_GetPosition);

} // namespace

int main (int argc, char** argv)
{
    // A message loop exists as in a plug-in, so tempo and beat notices are really posted.
    const ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
