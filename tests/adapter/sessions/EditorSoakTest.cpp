// A short session as a DAW user has it, drawn from a seed: several Quorvalin.vst3 instances, each
// playing on an audio thread of its own that takes the host's edits, one host run loop for all
// their editors, and the user opening and closing editors (some right after opening), dragging
// and double-clicking the Volume knob in the open ones and where closed ones were, and saving.
// At the end every gesture on an open editor reached the host while it lasted, nothing reached it
// otherwise, no X error reached the process and the X server holds what it held at the start.
//
// QV_SOAK_SEED picks another session (the seed is printed). The audio threads are not waited for
// during a drag: a host's audio thread may wait for the editor's idle call meanwhile.

// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "AudioPlayer.h"
#include "EditorHost.h"
#include "EditorUser.h"
#include "HostWindow.h"
#include "RawVst3Host.h"
#include "Watchdog.h"
#include "XServerUsage.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using qvtest::sessions::User;
using qvtest::vst3::AudioPlayer;
using qvtest::vst3::EditorView;
using qvtest::vst3::HostRunLoop;
using qvtest::vst3::Plugin;
using qvtest::vst3::ViewFrame;

constexpr int instanceCount = 4;
constexpr int steps = 120;
constexpr std::int32_t blockFrames = 256;
constexpr double sampleRate = 48000.0;

unsigned seedOfRun ()
{
    const char* chosen = std::getenv ("QV_SOAK_SEED");
    return chosen != nullptr ? static_cast<unsigned> (std::strtoul (chosen, nullptr, 10)) : 27u;
}

// One instance with its audio thread, its host window and, while it is open, its editor.
struct Slot
{
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<AudioPlayer> player;
    std::unique_ptr<qvtest::x11::HostWindow> window;
    std::unique_ptr<ViewFrame> frame;
    std::unique_ptr<EditorView> view;
};

TEST (EditorSoak, ViewsGesturesAndSavesAcrossInstancesOnOneRunLoop)
{
    const unsigned seed = seedOfRun ();
    std::mt19937 random (seed);
    const std::unique_ptr<Display, decltype (&XCloseDisplay)> connection (XOpenDisplay (nullptr), XCloseDisplay);
    Display* display = connection.get ();
    ASSERT_NE (display, nullptr) << "no X display: run under scripts/with-x-server.sh";
    ASSERT_TRUE (qvtest::xres::available (display)) << "the X server has no X-Resource 1.2";
    qvtest::Watchdog watchdog (240s, "the editor soak");

    const auto* module = qvtest::sessions::loadedBundle ();
    ASSERT_NE (module, nullptr);
    std::string error;

    HostRunLoop loop;
    std::vector<Slot> slots (instanceCount);
    std::vector<Plugin*> instances;
    for (int i = 0; i < instanceCount; ++i)
    {
        auto& slot = slots[static_cast<std::size_t> (i)];
        slot.plugin = Plugin::create (*module, error);
        ASSERT_NE (slot.plugin, nullptr) << error;
        ASSERT_TRUE (slot.plugin->activate (sampleRate, blockFrames));
        slot.player = std::make_unique<AudioPlayer> (*slot.plugin, blockFrames, sampleRate, true);
        // Three side by side, then a second row.
        slot.window = std::make_unique<qvtest::x11::HostWindow> (
            10 + (i % 3) * (qvtest::editor_layout::width + 30), 40 + (i / 3) * (qvtest::editor_layout::height + 40),
            qvtest::editor_layout::width, qvtest::editor_layout::height);
        ASSERT_TRUE (slot.window->isOpen ());
        slot.frame = std::make_unique<ViewFrame> (&loop);
        instances.push_back (slot.plugin.get ());
    }

    const auto openView = [&] (Slot& slot)
    {
        slot.view = std::make_unique<EditorView> (*slot.plugin->controller (), *slot.frame, slot.window->id ());
        return slot.view->isAttached ();
    };
    // The audio thread sends the drag's edits back to the processor a block later, and the
    // editor's knob follows each: the reset waits until the last one is in, or it may find the knob
    // moved back to an earlier value of 0 and have nothing to change. (After the drag: during one
    // the audio thread may be waiting for the editor.)
    const auto playedBack = [] (Slot& slot)
    {
        const auto sent = slot.plugin->editsSoFar ().size ();
        const auto giveUp = std::chrono::steady_clock::now () + 10s;
        while (slot.player->playedEdits ().size () < sent && std::chrono::steady_clock::now () < giveUp)
            std::this_thread::sleep_for (1ms);
        slot.player->waitForBlocks (2, 10s);
    };
    const auto serveUntilShown = [&] (Slot& slot)
    {
        return loop.runUntil ([&] { return qvtest::sessions::editorShown (*slot.window); }, 10s);
    };

    // The user's pointer has a connection of its own.
    User user (instances, 3000ms);
    ASSERT_TRUE (user.isAvailable ()) << "the X server has no XTEST extension";

    // Every editor once, for what JUCE keeps for good from the first ones; then the X server's
    // holdings and a clean record of errors.
    for (auto& slot : slots)
    {
        ASSERT_TRUE (openView (slot));
        ASSERT_TRUE (serveUntilShown (slot));
        slot.view->remove ();
        slot.view.reset ();
    }
    loop.run (50ms);
    XSync (display, False);
    const auto before = qvtest::xres::ofThisProcess (display);
    qvtest::xres::recordErrors ();

    int opened = 0, quickCloses = 0, closed = 0, gestureRounds = 0, saves = 0;
    const auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); };
    for (int step = 0; step < steps; ++step)
    {
        auto& slot = slots[static_cast<std::size_t> (pick (instanceCount))];
        const int instance = static_cast<int> (&slot - slots.data ());
        switch (pick (6))
        {
        case 0: // open, or close the open one
        case 1:
            if (slot.view == nullptr)
            {
                ASSERT_TRUE (openView (slot));
                ++opened;
                if (pick (3) == 0)
                {
                    // Closed again at once, or after a few milliseconds of the loop.
                    const int served = pick (6);
                    if (served > 0)
                        loop.run (std::chrono::milliseconds (served));
                    slot.view->remove ();
                    slot.view.reset ();
                    ++quickCloses;
                }
                else
                {
                    ASSERT_TRUE (serveUntilShown (slot)) << "instance " << instance;
                }
            }
            else
            {
                slot.view->remove ();
                slot.view.reset ();
                ++closed;
            }
            break;
        case 2: // gestures, in its editor or where it would be
        case 3:
        case 4:
        {
            const bool there = slot.view != nullptr;
            const auto window = slot.window->id ();
            ASSERT_TRUE (qvtest::sessions::whileUserActs (
                loop,
                [&]
                {
                    user.dragVolume (instance, window, there);
                    if (there)
                    {
                        playedBack (slot);
                        user.doubleClickVolume (instance, window);
                    }
                },
                60s));
            ++gestureRounds;
            break;
        }
        default: // the host saves the project
            EXPECT_FALSE (slot.plugin->saveState ().empty ()) << "instance " << instance;
            ++saves;
            break;
        }
        loop.run (std::chrono::milliseconds (pick (30)));
    }
    for (auto& slot : slots)
        if (slot.view != nullptr)
            slot.view->remove ();
    loop.run (100ms);
    for (auto& slot : slots)
        slot.view.reset ();

    // The audio threads go on once no drag holds the editors' idle call.
    for (auto& slot : slots)
    {
        EXPECT_TRUE (slot.player->waitForBlocks (2, 10s));
        slot.player->stop ();
        EXPECT_EQ (slot.player->failedBlocks (), 0);
    }
    XSync (display, False);
    const auto after = qvtest::xres::ofThisProcess (display);
    const auto gestures = user.gestures ();
    std::printf ("soak with seed %u: %d steps, %d views opened (%d closed at once), %d closed, %d gesture rounds "
                 "(%zu gestures, %d unheard), %d saves; %zu X errors; X server: %s\n",
                 seed, steps, opened, quickCloses, closed, gestureRounds, gestures.size (), user.unheard (), saves,
                 qvtest::xres::errorsSoFar ().size (), qvtest::xres::difference (before, after).c_str ());

    EXPECT_EQ (user.unheard (), 0) << user.unheardGestures ();
    const auto stray = user.strayEdits ();
    EXPECT_TRUE (stray.empty ()) << "edits outside the user's gestures:\n" << stray;
    EXPECT_TRUE (qvtest::xres::errorsSoFar ().empty ()) << qvtest::xres::describeErrors ();
    EXPECT_EQ (after.resources, before.resources) << qvtest::xres::difference (before, after);
    EXPECT_EQ (after.pixmapBytes, before.pixmapBytes);
    // Every edit the host received went to its instance's processor on that instance's audio thread.
    for (std::size_t i = 0; i < slots.size (); ++i)
    {
        EXPECT_EQ (slots[i].player->playedEdits ().size (), slots[i].plugin->editsSoFar ().size ()) << "instance " << i;
    }
}

} // namespace
