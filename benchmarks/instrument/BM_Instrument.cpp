// processReplacing per output frame (blocks of 512) in four states, beside a plain loop doing the
// voice's interpolation and gain arithmetic over the same recording; and the cost of an instance.
// The engine alone, created and driven through its record by the test host.
#include "APlugin.h"

#include <Vst2Host.h>
#include <module_resources/ModuleResources.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <math.h>
#include <memory>
#include <vector>

namespace
{
using qvtest::vst2::Instance;

constexpr int kBlock = 512;

AEffect* engineEntry (audioMasterCallback master)
{
    APlugin* effect = APlugin::create (master);
    return effect != nullptr ? effect->getAeffect () : nullptr;
}

struct Rig
{
    Rig () : plug (engineEntry), left (kBlock), right (kBlock)
    {
        plug.startProcessing (44100.0f, kBlock);
        outputs[0] = left.data ();
        outputs[1] = right.data ();
    }
    void block () { plug.processReplacing (nullptr, outputs, kBlock); }
    // The editor's play area asks for this; no host can.
    void requestTrigger ()
    {
        static_cast<APlugin*> (AudioEffect::fromAeffect (plug.get ()))->requestTrigger ();
    }

    Instance plug;
    std::vector<float> left, right;
    float* outputs[2];
};

void BM_ProcessSilent (benchmark::State& state)
{
    Rig rig;
    for (auto _ : state)
    {
        rig.block ();
        benchmark::DoNotOptimize (rig.left.data ());
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations ()) * kBlock);
}
BENCHMARK (BM_ProcessSilent);

void BM_ProcessSounding (benchmark::State& state)
{
    Rig rig;
    rig.requestTrigger ();
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        rig.block ();
        benchmark::DoNotOptimize (rig.left.data ());
        // At 44.1 kHz the voice sounds for 531,671 frames: restart it before it ends.
        frames += kBlock;
        if (frames > 531000 - kBlock)
        {
            rig.requestTrigger ();
            frames = 0;
        }
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations ()) * kBlock);
}
BENCHMARK (BM_ProcessSounding);

void BM_Process250Queued (benchmark::State& state)
{
    Rig rig;
    qvtest::vst2::EventList list;
    for (int i = 0; i < 250; ++i)
        list.add (qvtest::vst2::noteOn (2000000000)); // stays queued for the whole run
    rig.plug.send (list);
    for (auto _ : state)
    {
        rig.block ();
        benchmark::DoNotOptimize (rig.left.data ());
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations ()) * kBlock);
}
BENCHMARK (BM_Process250Queued);

// One note-on handed over before every block, due at frame deltaFrames - 1 of it (the trigger
// switch is off, so nothing sounds and only the event queue is measured), and one note-on that
// stays queued for the whole run (argument 0).
void BM_ProcessOnePending (benchmark::State& state)
{
    Rig rig;
    rig.plug.setParameter (2, 0.0f);
    const int deltaFrames = static_cast<int> (state.range (0));
    if (deltaFrames == 0)
        rig.plug.send (qvtest::vst2::noteOn (2000000000));
    for (auto _ : state)
    {
        if (deltaFrames != 0)
            rig.plug.send (qvtest::vst2::noteOn (deltaFrames));
        rig.block ();
        benchmark::DoNotOptimize (rig.left.data ());
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations ()) * kBlock);
}
BENCHMARK (BM_ProcessOnePending)->Arg (0)->Arg (1)->Arg (256)->Arg (512);

// The same arithmetic as the sounding voice, with nothing of the plug-in around it.
void BM_ReferenceLoop (benchmark::State& state)
{
    const qv::ModuleResource resource = qv::findModuleResource ("TXT", 11000);
    std::vector<std::int16_t> samples (578700, 0);
    for (std::size_t i = 0; i < samples.size () && 2 * i + 1 < resource.size; ++i)
        samples[i] = static_cast<std::int16_t> (
            static_cast<std::uint16_t> (resource.data[2 * i] | (resource.data[2 * i + 1] << 8)));
    const double ratio = 48000.0 / 44100.0;
    const double half = ratio * 0.5;
    const double limit = static_cast<double> (samples.size () - 10);
    const double epsilon = static_cast<double> (1.0e-15f);
    double position = 0.0;
    std::vector<float> left (kBlock), right (kBlock);
    volatile float volume = 0.9f;
    for (auto _ : state)
    {
        const float v = volume;
        const float gain = powf (10.0f, ((v * 40.0f) - 40.0f) * 0.05f);
        for (int f = 0; f < kBlock; ++f)
        {
            double sum = 0.0;
            for (int pass = 0; pass < 2; ++pass)
            {
                position += half;
                if (position >= limit)
                    position = 0.0;
                const auto i = static_cast<std::int32_t> (position);
                const double frac = position - i;
                const double s0 = static_cast<double> (
                    static_cast<float> (samples[static_cast<std::size_t> (i)]) * (1.0f / 32768.0f));
                const double s1 = static_cast<double> (
                    static_cast<float> (samples[static_cast<std::size_t> (i) + 1]) * (1.0f / 32768.0f));
                sum += (s1 - s0) * frac + s0 + epsilon;
            }
            const float out = static_cast<float> (sum) * 0.5f * gain;
            left[static_cast<std::size_t> (f)] = out;
            right[static_cast<std::size_t> (f)] = out;
        }
        benchmark::DoNotOptimize (left.data ());
        benchmark::DoNotOptimize (right.data ());
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations ()) * kBlock);
}
BENCHMARK (BM_ReferenceLoop);

long residentKiB ()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * 4;
}

// Construction and destruction of one instance; the counters give its size and what it makes
// resident (the recording copy dominates).
void BM_Instance (benchmark::State& state)
{
    malloc_trim (0); // pages freed by earlier benchmarks would otherwise be reused unseen
    const long before = residentKiB ();
    std::vector<std::unique_ptr<Instance>> held;
    for (int i = 0; i < 16; ++i)
        held.push_back (std::make_unique<Instance> (engineEntry));
    const long perInstance = (residentKiB () - before) / 16;
    held.clear ();
    for (auto _ : state)
    {
        Instance plug (engineEntry); // effClose when it goes
        benchmark::DoNotOptimize (plug.get ());
    }
    state.counters["object_bytes"] = static_cast<double> (sizeof (APlugin));
    state.counters["resident_KiB"] = static_cast<double> (perInstance);
}
BENCHMARK (BM_Instance)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN ();
