// Editing in the instrument's own editor while Quorvalin.vst3 plays, as in a Linux DAW: the host's
// UI thread serves the editor through its run loop, a user's pointer (XTEST, from a thread of its
// own) drags the Volume knob, and the host's audio thread processes blocks at a sound card's pace,
// with the host's automation and every edit of the controller sent back to the processor. However
// long the UI thread stays inside the instrument (a knob held down, the editor opening, an idle
// pass, a save, a preset load, the editor closing), the audio thread goes on completing blocks; and
// the other way round, an audio thread inside the instrument's processing holds up nothing the UI
// thread does with it.
//
// The instrument is loaded through CallHookShim, which lets a test keep a thread inside the module
// at a chosen call. Every wait is bounded and one that runs out fails its test; a watchdog ends a
// test that does not come back. QV_BUNDLE_UNDER_TEST names another built bundle to stage.

// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "AudioPlayer.h"
#include "EditorHost.h"
#include "EditorLayout.h"
#include "HostWindow.h"
#include "PrivateTree.h"
#include "RawVst3Host.h"
#include "Vst24Wire.h"
#include "Watchdog.h"
#include "XServerUsage.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using qvtest::Watchdog;
using qvtest::vst3::AudioPlayer;
using qvtest::vst3::Edit;
using qvtest::vst3::EditorView;
using qvtest::vst3::HostRunLoop;
using qvtest::vst3::touchModeLane;
using qvtest::vst3::ViewFrame;
using Steinberg::Vst::ParamID;

constexpr std::int32_t blockFrames = 256;
constexpr double sampleRate = 48000.0;
namespace layout = qvtest::editor_layout;
// Blocks (about a tenth of a second of audio) the audio thread must complete while the UI thread
// is held inside the module, and how long it is given for them before the test fails.
constexpr long blocksWhileHeld = 20;
constexpr auto holdLimit = 10s;
// Bounds for what must happen in any case (the editor showing, the knob taking the press).
constexpr auto eventLimit = 30s;

// CallHookShim's hook (CallHookShim.cpp): runs inside the module before each of its calls.
struct ShimHook
{
    void (*action) (int opcode, void* context);
    void* context;
};
constexpr int processCall = -1;

// The built bundle staged with the shim as its Quorvalin.so, loaded once per process as a DAW keeps
// a plug-in.
struct Staged
{
    std::unique_ptr<qvtest::vst3::Module> module;
    void (*setHook) (const ShimHook*) = nullptr;
};

Staged& staged ()
{
    static qvtest::PrivateTree tree ("editing-while-playing");
    static Staged loaded;
    if (loaded.module != nullptr)
        return loaded;
    tree.useAsHome ();
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    const auto bundle = tree.stageBundle (other != nullptr && *other != 0 ? other : QV_BUNDLE_PATH,
                                          QV_CALL_HOOK_SHIM, "editing");
    const auto shim = qvtest::PrivateTree::inBundleOf (bundle);
    qvtest::keepLoaded (shim);
    if (void* handle = dlopen (shim.c_str (), RTLD_NOW | RTLD_LOCAL))
        loaded.setHook = reinterpret_cast<void (*) (const ShimHook*)> (dlsym (handle, "qvShimSetHook"));
    std::string error;
    loaded.module = qvtest::vst3::Module::load (bundle.string (), error);
    if (loaded.module == nullptr)
        ADD_FAILURE () << error;
    return loaded;
}

// A hook installed in the shim for as long as this lives; the hook itself must outlive every
// thread that may be running it.
class HookInstalled
{
  public:
    HookInstalled (void (*set) (const ShimHook*), const ShimHook& hook) : setHook (set) { setHook (&hook); }
    ~HookInstalled () { setHook (nullptr); }
    HookInstalled (const HookInstalled&) = delete;
    HookInstalled& operator= (const HookInstalled&) = delete;

  private:
    void (*setHook) (const ShimHook*);
};

// Waits on the calling thread until done() answers true or the limit passes; true when done.
bool waitUntil (const std::function<bool ()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now () + limit;
    while (!done ())
    {
        if (std::chrono::steady_clock::now () >= end)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

class EditingWhilePlaying : public ::testing::Test
{
  protected:
    void SetUp () override
    {
        qvtest::xres::recordErrors ();
        auto& shim = staged ();
        ASSERT_NE (shim.module, nullptr);
        ASSERT_NE (shim.setHook, nullptr);
        setHook = shim.setHook;
        std::string error;
        plugin = qvtest::vst3::Plugin::create (*shim.module, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->activate (sampleRate, blockFrames));
        const auto found = qvtest::vst3::parameterTitled (*plugin->controller (), "Volume");
        ASSERT_TRUE (found.has_value ());
        volume = *found;
        ASSERT_TRUE (window.isOpen ()) << "no X display: run under scripts/with-x-server.sh";
    }

    // The editor attached to the host's window and shown.
    void expectShown ()
    {
        EXPECT_TRUE (loop.runUntil (
            [&] { return window.showsInnermostWindowOfSize (layout::width, layout::height); }, eventLimit))
            << "the editor never showed";
    }

    void (*setHook) (const ShimHook*) = nullptr;
    std::unique_ptr<qvtest::vst3::Plugin> plugin;
    ParamID volume = 0;
    qvtest::x11::HostWindow window{40, 40, layout::width, layout::height};
    HostRunLoop loop;
    ViewFrame frame{&loop};
};

// The user presses the Volume knob, drags it and keeps the button down; the UI thread is inside
// the knob's drag loop (in an idle pass of the module) until the release. Meanwhile the audio
// thread completes blocks, and the edits reach the host as before: begin, values, end, all from
// the UI thread, each value carried to the processor by the next block.
TEST_F (EditingWhilePlaying, KnobHeldDownLetsTheAudioThreadPlayOn)
{
    qvtest::x11::XTestPointer pointer;
    ASSERT_TRUE (pointer.isAvailable ()) << "the X server has no XTEST";
    Watchdog watchdog (120s, "a knob held down while playing");
    const auto uiThread = std::this_thread::get_id ();

    EditorView view (*plugin->controller (), frame, window.id ());
    ASSERT_TRUE (view.isAttached ());
    expectShown ();
    AudioPlayer player (*plugin, blockFrames, sampleRate, true, touchModeLane (volume));

    std::atomic<bool> dragStarted{false}, userDone{false};
    long blocksHeld = 0;
    int endsWhileHeld = -1;
    std::thread user (
        [&]
        {
            pointer.moveTo (window.id (), layout::volumeKnobX, layout::volumeKnobY);
            pointer.press ();
            // Out of the double click's square: the drag begins.
            pointer.moveTo (window.id (), layout::volumeKnobX, layout::volumeKnobY + 4);
            dragStarted =
                waitUntil ([&] { return plugin->editsReceived (Edit::Kind::begin) > 0; }, eventLimit);
            if (dragStarted)
            {
                pointer.moveTo (window.id (), layout::volumeKnobX, layout::volumeKnobY + 10);
                const auto before = player.blocksDone ();
                player.waitForBlocks (blocksWhileHeld, holdLimit);
                blocksHeld = player.blocksDone () - before;
                endsWhileHeld = plugin->editsReceived (Edit::Kind::end);
                pointer.moveTo (window.id (), layout::volumeKnobX, layout::volumeKnobY + 20);
            }
            pointer.release ();
            userDone = true;
        });
    loop.runUntil (
        [&]
        { return userDone.load () && (!dragStarted.load () || plugin->editsReceived (Edit::Kind::end) > 0); },
        60s);
    user.join ();
    // The last edits go to the processor.
    player.waitForBlocks (2, holdLimit);
    player.stop ();
    view.remove ();

    ASSERT_TRUE (dragStarted) << "the knob never took the press";
    EXPECT_GE (blocksHeld, blocksWhileHeld) << "blocks completed while the knob was held";
    EXPECT_EQ (endsWhileHeld, 0) << "the drag ended before the release";

    const auto played = player.playedEdits ();
    ASSERT_GE (played.size (), 4u);
    EXPECT_EQ (played.front ().edit.kind, Edit::Kind::begin);
    EXPECT_EQ (played.back ().edit.kind, Edit::Kind::end);
    int performs = 0;
    for (std::size_t i = 0; i < played.size (); ++i)
    {
        const auto& edit = played[i].edit;
        EXPECT_EQ (edit.id, volume) << "edit " << i;
        EXPECT_EQ (edit.thread, uiThread) << "edit " << i;
        if (i > 0 && i + 1 < played.size ())
        {
            EXPECT_EQ (edit.kind, Edit::Kind::perform) << "edit " << i;
            ++performs;
        }
    }
    EXPECT_GE (performs, 2);
    // The values went to the processor while the drag lasted, not all in one block after it.
    EXPECT_LT (played[1].block, played[played.size () - 2].block);
}

// A double click on the Volume knob while playing resets it: the host receives one value, the
// default 0, with no begin or end, from the UI thread.
TEST_F (EditingWhilePlaying, KnobDoubleClickReachesTheHostAsOneValue)
{
    qvtest::x11::XTestPointer pointer;
    ASSERT_TRUE (pointer.isAvailable ()) << "the X server has no XTEST";
    Watchdog watchdog (120s, "a knob double-clicked while playing");

    EditorView view (*plugin->controller (), frame, window.id ());
    ASSERT_TRUE (view.isAttached ());
    expectShown ();
    AudioPlayer player (*plugin, blockFrames, sampleRate, true, touchModeLane (volume));
    // The lane has moved the knob away from its default.
    ASSERT_TRUE (player.waitForBlocks (4, holdLimit));
    loop.run (100ms);

    pointer.click (window.id (), layout::volumeKnobX, layout::volumeKnobY);
    pointer.click (window.id (), layout::volumeKnobX, layout::volumeKnobY);
    EXPECT_TRUE (loop.runUntil ([&] { return plugin->editsReceived (Edit::Kind::perform) > 0; }, eventLimit));
    // Longer than the double click's time: a click left over would have started a drag by then.
    loop.run (1000ms);
    player.waitForBlocks (2, holdLimit);
    player.stop ();
    view.remove ();

    const auto played = player.playedEdits ();
    ASSERT_EQ (played.size (), 1u);
    EXPECT_EQ (played[0].edit.kind, Edit::Kind::perform);
    EXPECT_EQ (played[0].edit.id, volume);
    EXPECT_EQ (played[0].edit.value, 0.0);
    EXPECT_EQ (played[0].edit.thread, std::this_thread::get_id ());
}

// The UI thread kept inside the module while it opens the editor, in one of the editor's idle
// passes, in a save, in a preset load (the saved state restored) and while it closes the editor,
// twice over: the audio thread completes blocks during each of these holds.
TEST_F (EditingWhilePlaying, UiThreadInsideTheModuleLetsTheAudioThreadPlayOn)
{
    constexpr int anyCall = -2;
    struct Held
    {
        int opcode;
        long blocks;
    };
    struct Context
    {
        std::thread::id uiThread;
        AudioPlayer* player = nullptr;
        // The call to hold next: an opcode, or the UI thread's next call into the module.
        std::atomic<int> holdAt{0};
        std::vector<Held> held; // UI thread only
    } context;
    context.uiThread = std::this_thread::get_id ();
    const ShimHook hook{[] (int opcode, void* raw)
                        {
                            auto& c = *static_cast<Context*> (raw);
                            if (std::this_thread::get_id () != c.uiThread)
                                return;
                            int armed = c.holdAt.load ();
                            if ((armed != opcode && armed != anyCall) ||
                                !c.holdAt.compare_exchange_strong (armed, 0))
                                return;
                            const auto before = c.player->blocksDone ();
                            c.player->waitForBlocks (blocksWhileHeld, holdLimit);
                            c.held.push_back ({opcode, c.player->blocksDone () - before});
                        },
                        &context};

    Watchdog watchdog (240s, "editor and state calls held inside the module while playing");
    AudioPlayer player (*plugin, blockFrames, sampleRate, true, touchModeLane (volume));
    context.player = &player;
    const HookInstalled installed (setHook, hook);

    constexpr int rounds = 2;
    constexpr int holdsPerRound = 5;
    for (int round = 0; round < rounds; ++round)
    {
        context.holdAt = wire::effEditOpen;
        EditorView view (*plugin->controller (), frame, window.id ());
        ASSERT_TRUE (view.isAttached ());
        const auto opened = context.held.size ();
        context.holdAt = wire::effEditIdle;
        EXPECT_TRUE (loop.runUntil ([&] { return context.held.size () > opened; }, eventLimit))
            << "round " << round << ": no idle pass";
        context.holdAt = anyCall;
        const auto saved = plugin->saveState ();
        EXPECT_FALSE (saved.empty ());
        context.holdAt = anyCall;
        EXPECT_EQ (plugin->restoreState (saved), Steinberg::kResultOk);
        context.holdAt = wire::effEditClose;
        view.remove ();
    }
    player.stop ();

    ASSERT_EQ (context.held.size (), static_cast<std::size_t> (holdsPerRound * rounds));
    for (std::size_t i = 0; i < context.held.size (); ++i)
    {
        static constexpr const char* what[] = {"editor open", "idle pass", "save", "preset load",
                                               "editor close"};
        const auto step = i % holdsPerRound;
        if (step != 2 && step != 3)
        {
            static constexpr int opcodes[] = {wire::effEditOpen, wire::effEditIdle, 0, 0, wire::effEditClose};
            EXPECT_EQ (context.held[i].opcode, opcodes[step]) << "hold " << i;
        }
        EXPECT_GE (context.held[i].blocks, blocksWhileHeld)
            << "blocks completed while the UI thread was inside the module: " << what[step] << ", round "
            << i / holdsPerRound;
    }
}

// The other way round: the audio thread is kept inside the module's processing while the UI thread
// opens the editor, lets it idle, saves and restores the state and closes the editor. All of it
// is done before the audio thread comes out.
TEST_F (EditingWhilePlaying, AudioThreadInsideTheModuleHoldsUpNoEditorOrStateCall)
{
    struct Context
    {
        std::atomic<bool> armed{false}, inside{false}, uiDone{false}, uiDoneWhileInside{false};
        std::atomic<int> idlePasses{0};
    } context;
    const ShimHook hook{[] (int opcode, void* raw)
                        {
                            auto& c = *static_cast<Context*> (raw);
                            if (opcode == wire::effEditIdle)
                                ++c.idlePasses;
                            if (opcode != processCall || !c.armed.exchange (false))
                                return;
                            c.inside = true;
                            c.uiDoneWhileInside = waitUntil ([&] { return c.uiDone.load (); }, eventLimit);
                            c.inside = false;
                        },
                        &context};

    Watchdog watchdog (120s, "editor and state calls while the audio thread is inside the module");
    AudioPlayer player (*plugin, blockFrames, sampleRate, true, touchModeLane (volume));
    const HookInstalled installed (setHook, hook);
    context.armed = true;
    ASSERT_TRUE (waitUntil ([&] { return context.inside.load (); }, eventLimit))
        << "no block reached the module";

    bool stillInside = false;
    {
        EditorView view (*plugin->controller (), frame, window.id ());
        EXPECT_TRUE (view.isAttached ());
        const int idleBefore = context.idlePasses.load ();
        EXPECT_TRUE (loop.runUntil ([&] { return context.idlePasses.load () >= idleBefore + 3; }, eventLimit))
            << "the editor had no idle passes";
        const auto saved = plugin->saveState ();
        EXPECT_FALSE (saved.empty ());
        EXPECT_EQ (plugin->restoreState (saved), Steinberg::kResultOk);
        view.remove ();
        stillInside = context.inside.load ();
    }
    context.uiDone = true;
    ASSERT_TRUE (waitUntil ([&] { return !context.inside.load (); }, eventLimit));
    player.stop ();

    EXPECT_TRUE (stillInside) << "the audio thread left the module before the UI thread was done";
    EXPECT_TRUE (context.uiDoneWhileInside);
}

} // namespace
