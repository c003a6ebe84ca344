// Editor open (seven PNG decodes, frame and controls) and close, one idle pass with nothing dirty,
// and the decode of each skin picture, on the off-screen back end.
#include "APlugin.h"
#include "uEditor.h"

#include <vstgui/OffscreenPlatform.h>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

void* const kParent = reinterpret_cast<void*>(std::uintptr_t{0x5151});

struct Session
{
    Session()
    {
        vstgui::setPlatform(&platform);
        plugin = new APlugin(host);
        effect = plugin->getAeffect();
    }
    ~Session()
    {
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        vstgui::setPlatform(nullptr);
    }
    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) { return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f); }

    vstgui::OffscreenPlatform platform;
    APlugin* plugin;
    AEffect* effect;
};

void BM_EditorOpen(benchmark::State& state)
{
    Session s;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.dispatch(effEditOpen, kParent));
        state.PauseTiming();
        s.dispatch(effEditClose);
        state.ResumeTiming();
    }
}
// Paused parts do not count towards the run time: a fixed count keeps the run short.
BENCHMARK(BM_EditorOpen)->Iterations(200)->Unit(benchmark::kMillisecond);

// Open, first idle pass (draws the whole page) and close: what a host sees for one showing.
void BM_EditorOpenDrawClose(benchmark::State& state)
{
    Session s;
    for (auto _ : state)
    {
        s.dispatch(effEditOpen, kParent);
        s.dispatch(effEditIdle);
        s.dispatch(effEditClose);
    }
}
BENCHMARK(BM_EditorOpenDrawClose)->Unit(benchmark::kMillisecond);

void BM_EditorClose(benchmark::State& state)
{
    Session s;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.dispatch(effEditOpen, kParent);
        s.dispatch(effEditIdle);
        state.ResumeTiming();
        s.dispatch(effEditClose);
    }
}
BENCHMARK(BM_EditorClose)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_EditorIdleNothingDirty(benchmark::State& state)
{
    Session s;
    s.dispatch(effEditOpen, kParent);
    s.platform.moveTo(10, 250);
    s.dispatch(effEditIdle);
    s.dispatch(effEditIdle);
    for (auto _ : state)
        s.dispatch(effEditIdle);
    s.dispatch(effEditClose);
}
BENCHMARK(BM_EditorIdleNothingDirty)->Unit(benchmark::kMicrosecond);

void BM_DecodeSkinPicture(benchmark::State& state)
{
    const long id = state.range(0);
    for (auto _ : state)
    {
        CBitmap* bitmap = new CBitmap(id);
        benchmark::DoNotOptimize(bitmap->getWidth());
        bitmap->forget();
    }
}
BENCHMARK(BM_DecodeSkinPicture)->Arg(10000)->Arg(10001)->Arg(10004)->Arg(10005)->Arg(10006)->Arg(10007)->Arg(10008)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
