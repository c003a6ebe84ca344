// How long one host process call of Quorvalin.vst3 takes at the longest while the user works in the
// instrument's own editor: the host's UI thread serves the editor through its run loop, a user's
// pointer (XTEST) drags, and the host's audio thread processes 256-frame blocks at a sound card's
// pace (5.3 ms each at 48 kHz), with an automation lane on Volume and every edit of the controller
// sent back to the processor. Needs an X server (scripts/with-x-server.sh).
//
// longestProcessMs is the longest single process call over all iterations of a case; blocksPerRound
// is how many blocks the audio thread completed in one iteration on average.
// QV_BUNDLE_UNDER_TEST measures another build of Quorvalin.vst3 with the same program.
#include "AudioPlayer.h"
#include "EditorHost.h"
#include "EditorLayout.h"
#include "HostWindow.h"
#include "RawVst3Host.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using namespace qvtest::vst3;

constexpr std::int32_t blockFrames = 256;
constexpr double sampleRate = 48000.0;
namespace layout = qvtest::editor_layout;

std::string bundleUnderTest ()
{
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    return other != nullptr && *other != 0 ? other : QV_BUNDLE_PATH;
}

// One module for the whole program, as a DAW keeps a plug-in loaded.
const Module* sharedModule ()
{
    static const auto module = []
    {
        std::string error;
        return Module::load (bundleUnderTest (), error);
    }();
    return module.get ();
}

// A playing instance with its host window, run loop and audio thread.
struct Session
{
    std::unique_ptr<Plugin> plugin;
    qvtest::x11::HostWindow window{40, 40, layout::width, layout::height};
    HostRunLoop loop;
    ViewFrame frame{&loop};
    std::unique_ptr<AudioPlayer> player;
    std::string error;

    Session ()
    {
        if (sharedModule () == nullptr || !window.isOpen ())
        {
            error = "Quorvalin.vst3 did not load, or there is no X display";
            return;
        }
        plugin = Plugin::create (*sharedModule (), error);
        const auto volume =
            plugin != nullptr ? parameterTitled (*plugin->controller (), "Volume") : std::nullopt;
        if (!volume || !plugin->activate (sampleRate, blockFrames))
        {
            error = "no playing instance with a Volume parameter";
            plugin.reset ();
            return;
        }
        lane = touchModeLane (*volume);
    }

    void play () { player = std::make_unique<AudioPlayer> (*plugin, blockFrames, sampleRate, true, lane); }

    void report (benchmark::State& state, long blocksBefore)
    {
        const auto rounds = static_cast<double> (state.iterations ());
        state.counters["longestProcessMs"] = static_cast<double> (player->longestBlock ().count ()) / 1000.0;
        state.counters["blocksPerRound"] =
            static_cast<double> (player->blocksDone () - blocksBefore) / rounds;
        player->stop ();
    }

    bool showsEditor ()
    {
        return loop.runUntil (
            [&] { return window.showsInnermostWindowOfSize (layout::width, layout::height); }, 20s);
    }

    AudioPlayer::Automation lane;
};

// The editor shown and left alone for 200 ms: the floor the other cases compare with.
void BM_EditorShownUntouched (benchmark::State& state)
{
    Session session;
    if (session.plugin == nullptr)
        return state.SkipWithError (session.error.c_str ());
    EditorView view (*session.plugin->controller (), session.frame, session.window.id ());
    if (!session.showsEditor ())
        return state.SkipWithError ("the editor did not show");
    session.play ();
    const auto before = session.player->blocksDone ();
    for (auto _ : state)
        session.loop.run (200ms);
    session.report (state, before);
}
BENCHMARK (BM_EditorShownUntouched)->Iterations (5)->UseRealTime ()->Unit (benchmark::kMillisecond);

// The Volume knob pressed, dragged 30 px down in 3 px steps over 200 ms and released.
void BM_KnobHeldAndDragged (benchmark::State& state)
{
    Session session;
    if (session.plugin == nullptr)
        return state.SkipWithError (session.error.c_str ());
    EditorView view (*session.plugin->controller (), session.frame, session.window.id ());
    qvtest::x11::XTestPointer pointer;
    if (!session.showsEditor () || !pointer.isAvailable ())
        return state.SkipWithError ("the editor did not show, or the X server has no XTEST");
    session.play ();
    const auto before = session.player->blocksDone ();
    for (auto _ : state)
    {
        const int endsBefore = session.plugin->editsReceived (Edit::Kind::end);
        std::atomic<bool> released{false};
        std::thread user (
            [&]
            {
                pointer.moveTo (session.window.id (), layout::volumeKnobX, layout::volumeKnobY);
                pointer.press ();
                for (int step = 1; step <= 10; ++step)
                {
                    std::this_thread::sleep_for (20ms);
                    pointer.moveTo (session.window.id (), layout::volumeKnobX,
                                    layout::volumeKnobY + 3 * step);
                }
                pointer.release ();
                released = true;
            });
        session.loop.runUntil (
            [&] { return released.load () && session.plugin->editsReceived (Edit::Kind::end) > endsBefore; },
            20s);
        user.join ();
        // Past the double click's time, so that the next press starts a drag of its own.
        session.loop.run (500ms);
    }
    session.report (state, before);
}
BENCHMARK (BM_KnobHeldAndDragged)->Iterations (5)->UseRealTime ()->Unit (benchmark::kMillisecond);

// The editor opened, shown for 50 ms and closed.
void BM_EditorOpenedAndClosed (benchmark::State& state)
{
    Session session;
    if (session.plugin == nullptr)
        return state.SkipWithError (session.error.c_str ());
    session.play ();
    const auto before = session.player->blocksDone ();
    for (auto _ : state)
    {
        EditorView view (*session.plugin->controller (), session.frame, session.window.id ());
        session.loop.run (50ms);
        view.remove ();
        session.loop.run (20ms);
    }
    session.report (state, before);
}
BENCHMARK (BM_EditorOpenedAndClosed)->Iterations (10)->UseRealTime ()->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN ();
