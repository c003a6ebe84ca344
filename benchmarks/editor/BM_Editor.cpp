// Editor open (seven PNG decodes, frame and controls) and close, one idle pass with nothing dirty,
// and the decode of each skin picture, on the off-screen back end.
#include "QuorvalinPlugin.h"

#include <Vst2Host.h>
#include <vstgui/OffscreenPlatform.h>
#include <vstgui/Platform.h>
#include <vstgui/vstgui.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <xcb/xcb.h>

namespace
{
using qvtest::vst2::Instance;

void* const kParent = reinterpret_cast<void*>(std::uintptr_t{0x5151});

// The instrument as the module makes it, on the off-screen back end.
struct Session
{
    Session() { vstgui::setPlatform(&platform); }
    ~Session()
    {
        plugin.close();
        vstgui::setPlatform(nullptr);
    }
    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) { return plugin.dispatch(opcode, 0, 0, ptr); }

    vstgui::OffscreenPlatform platform;
    Instance plugin{createQuorvalin};
};

// Open alone and close alone, timed by hand: the other half of each cycle stays out of the figure.
void BM_EditorOpen(benchmark::State& state)
{
    Session s;
    // One showing first, as a host gives: the text drawing's font caches then exist already.
    s.dispatch(wire::effEditOpen, kParent);
    s.dispatch(wire::effEditIdle);
    s.dispatch(wire::effEditClose);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.dispatch(wire::effEditOpen, kParent));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        s.dispatch(wire::effEditClose);
    }
}
BENCHMARK(BM_EditorOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

// Open, first idle pass (draws the whole page) and close: what a host sees for one showing.
void BM_EditorOpenDrawClose(benchmark::State& state)
{
    Session s;
    for (auto _ : state)
    {
        s.dispatch(wire::effEditOpen, kParent);
        s.dispatch(wire::effEditIdle);
        s.dispatch(wire::effEditClose);
    }
}
BENCHMARK(BM_EditorOpenDrawClose)->Unit(benchmark::kMillisecond);

void BM_EditorClose(benchmark::State& state)
{
    Session s;
    for (auto _ : state)
    {
        s.dispatch(wire::effEditOpen, kParent);
        s.dispatch(wire::effEditIdle);
        const auto start = std::chrono::steady_clock::now();
        s.dispatch(wire::effEditClose);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_EditorClose)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_EditorIdleNothingDirty(benchmark::State& state)
{
    Session s;
    s.dispatch(wire::effEditOpen, kParent);
    s.platform.moveTo(10, 250);
    s.dispatch(wire::effEditIdle);
    s.dispatch(wire::effEditIdle);
    for (auto _ : state)
        s.dispatch(wire::effEditIdle);
    s.dispatch(wire::effEditClose);
}
BENCHMARK(BM_EditorIdleNothingDirty)->Unit(benchmark::kMicrosecond);

// The same on a real X11 window when a display is there (skipped otherwise): the idle pass then
// also polls the window system's event queue.
// One connection for the whole run: a bare X server resets when its last client leaves.
xcb_connection_t* benchConnection()
{
    static xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    return conn;
}

struct X11Parent
{
    X11Parent() : conn(benchConnection())
    {
        if (xcb_connection_has_error(conn))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        window = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 380, 260, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(conn, window);
        xcb_flush(conn);
    }
    ~X11Parent()
    {
        if (window != 0)
            xcb_destroy_window(conn, window);
        xcb_flush(conn);
    }
    void* handle() const { return window != 0 ? reinterpret_cast<void*>(std::uintptr_t{window}) : nullptr; }
    xcb_connection_t* conn;
    xcb_window_t window = 0;
};

void BM_EditorOpenX11(benchmark::State& state)
{
    vstgui::setPlatform(nullptr);
    X11Parent parent;
    Instance plugin(createQuorvalin);
    if (parent.handle() == nullptr)
        state.SkipWithError("no X display");
    for (auto _ : state)
    {
        if (parent.handle() == nullptr)
            break;
        plugin.dispatch(wire::effEditOpen, 0, 0, parent.handle());
        plugin.dispatch(wire::effEditIdle);
        plugin.dispatch(wire::effEditClose);
    }
}
BENCHMARK(BM_EditorOpenX11)->Unit(benchmark::kMillisecond);

void BM_EditorIdleNothingDirtyX11(benchmark::State& state)
{
    vstgui::setPlatform(nullptr);
    X11Parent parent;
    Instance plugin(createQuorvalin);
    if (parent.handle() == nullptr || plugin.dispatch(wire::effEditOpen, 0, 0, parent.handle()) == 0)
        state.SkipWithError("no X display");
    for (int i = 0; i < 10; ++i)
        plugin.dispatch(wire::effEditIdle);
    for (auto _ : state)
        plugin.dispatch(wire::effEditIdle);
}
BENCHMARK(BM_EditorIdleNothingDirtyX11)->Unit(benchmark::kMicrosecond);

// The server's time as the knob's double-click wait asks for it on every poll (about every 5 ms
// while it waits): one property change and its notice, a round trip.
void BM_EventClockX11(benchmark::State& state)
{
    vstgui::setPlatform(nullptr);
    X11Parent parent;
    CFrame* frame = parent.handle() != nullptr ? new CFrame(CRect(0, 0, 380, 260), parent.handle(), nullptr) : nullptr;
    if (frame == nullptr || !frame->isOpen())
        state.SkipWithError("no X display");
    for (auto _ : state)
    {
        if (frame == nullptr || !frame->isOpen())
            break;
        benchmark::DoNotOptimize(frame->getWindow()->eventTime());
    }
    delete frame;
}
BENCHMARK(BM_EventClockX11)->Unit(benchmark::kMicrosecond);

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
