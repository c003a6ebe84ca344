// The user's gestures on the editors and what the host heard of them; see EditorUser.h.
// GoogleTest before Xlib, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#include "EditorUser.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <atomic>
#include <thread>

namespace qvtest::sessions
{
using namespace std::chrono_literals;
using vst3::Edit;
namespace layout = editor_layout;

namespace
{
// A drag's moves, in pixels either way from the press, and the knob's change per pixel.
constexpr int step = 8;
// 200 pixels cover the knob's whole range, so one step of 8 pixels changes the value by 0.04.
constexpr double valuePerPixel = 1.0 / 200.0;

const char* nameOf (Gesture::Kind kind)
{
    return kind == Gesture::Kind::drag ? "drag" : "double-click";
}

const char* nameOf (Edit::Kind kind)
{
    switch (kind)
    {
    case Edit::Kind::begin:
        return "begin";
    case Edit::Kind::perform:
        return "perform";
    case Edit::Kind::end:
        return "end";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}
} // namespace

User::User (std::vector<vst3::Plugin*> plugins, std::chrono::milliseconds waitLimit) : patience (waitLimit)
{
    // Each instance's Volume id is looked up once by title, in the order of plugins, which is the
    // instance number that gestures use. Without such a parameter kNoParamId is stored, and no
    // edit can then match.
    for (auto* plugin : plugins)
        instances.push_back ({plugin, vst3::parameterTitled (*plugin->controller (), "Volume").value_or (Steinberg::Vst::kNoParamId)});
}

// Polls the instance's edits every 2 ms until patience has passed, taking the first edit stamped
// at or after since that wanted accepts. Its time goes to arrived, which callers pass on as the
// next wait's since so that each step must follow the one before; on a false return arrived is
// unchanged.
bool User::waitForEdit (int instance, Clock::time_point since, const std::function<bool (const Edit&)>& wanted,
                        Clock::time_point& arrived) const
{
    const auto giveUp = Clock::now () + patience;
    do
    {
        for (const auto& edit : instances[static_cast<std::size_t> (instance)].plugin->editsSoFar ())
            if (edit.when >= since && wanted (edit))
            {
                arrived = edit.when;
                return true;
            }
        std::this_thread::sleep_for (2ms);
    } while (Clock::now () < giveUp);
    return false;
}

Gesture User::start (Gesture::Kind kind, int instance, bool editorThere) const
{
    Gesture gesture;
    gesture.kind = kind;
    gesture.instance = instance;
    gesture.editorThere = editorThere;
    // Stamped before any pointer action, so every edit the gesture causes is stamped at or after
    // began.
    gesture.began = Clock::now ();
    return gesture;
}

bool User::dragVolume (int instance, unsigned long window, bool editorThere)
{
    const auto volume = instances[static_cast<std::size_t> (instance)].volume;
    auto gesture = start (Gesture::Kind::drag, instance, editorThere);

    pointer.moveTo (window, layout::volumeKnobX, layout::volumeKnobY);
    pointer.press ();
    // Moving away at once tells the knob this is no double-click, so the drag starts.
    pointer.moveTo (window, layout::volumeKnobX, layout::volumeKnobY + step);
    Clock::time_point begun, changed, ended;
    // The knob reports its value at the press first: the base the drag moves from.
    double base = 0.0;
    // Without an editor the && short-circuits, so neither wait runs and heard stays false.
    bool heard = editorThere &&
                 waitForEdit (instance, gesture.began,
                              [&] (const Edit& e) { return e.kind == Edit::Kind::begin && e.id == volume; }, begun) &&
                 waitForEdit (instance, begun,
                              [&] (const Edit& e)
                              {
                                  if (e.kind != Edit::Kind::perform || e.id != volume)
                                      return false;
                                  base = e.value;
                                  return true;
                              },
                              changed);
    if (!heard)
        gesture.missing = "begin";
    // The other way, up from the press: the value the knob must report before the release (it
    // differs from the one below the press whatever the base). Released earlier, the knob may
    // take the release before the last move.
    const double expected = std::min (1.0, base + step * valuePerPixel);
    pointer.moveTo (window, layout::volumeKnobX, layout::volumeKnobY - step);
    // Searching from one nanosecond after the first perform keeps that perform from matching
    // again; 0.002 allows for rounding in the reported value.
    if (heard && !waitForEdit (instance, changed + std::chrono::nanoseconds (1),
                               [&] (const Edit& e)
                               {
                                   return e.kind == Edit::Kind::perform && e.id == volume &&
                                          std::abs (e.value - expected) < 0.002;
                               },
                               changed))
    {
        heard = false;
        gesture.missing = "the change to " + std::to_string (expected) + " after the last move";
    }
    pointer.release ();
    // ended is the release time unless the end edit is heard; in that case it becomes that edit's
    // time, which widens the window strayEdits accepts.
    gesture.ended = Clock::now ();
    if (heard &&
        !waitForEdit (instance, begun, [&] (const Edit& e) { return e.kind == Edit::Kind::end && e.id == volume; }, ended))
    {
        heard = false;
        gesture.missing = "end";
    }
    if (heard)
        gesture.ended = ended;
    // A gesture with no editor counts as heard, since nothing is expected of it; strayEdits still
    // gives it no window, because editorThere is false.
    gesture.heard = heard || !editorThere;
    record (gesture);
    return gesture.heard;
}

bool User::doubleClickVolume (int instance, unsigned long window, bool editorThere)
{
    const auto volume = instances[static_cast<std::size_t> (instance)].volume;
    auto gesture = start (Gesture::Kind::doubleClick, instance, editorThere);

    pointer.click (window, layout::volumeKnobX, layout::volumeKnobY);
    pointer.click (window, layout::volumeKnobX, layout::volumeKnobY);
    gesture.ended = Clock::now ();
    Clock::time_point reset;
    // The double-click is heard only when a perform of exactly 0.0 arrives; in the soak, the
    // drag's edits are played back first so that the knob is not already at 0 with nothing to
    // change.
    const bool heard = editorThere && waitForEdit (instance, gesture.began,
                                                   [&] (const Edit& e)
                                                   {
                                                       return e.kind == Edit::Kind::perform && e.id == volume &&
                                                              e.value == 0.0;
                                                   },
                                                   reset);
    if (heard)
        gesture.ended = reset;
    else
        gesture.missing = "the reset";
    gesture.heard = heard || !editorThere;
    record (gesture);
    return gesture.heard;
}

void User::record (const Gesture& gesture)
{
    // The lock guards done, which gestures append to on the acting thread while other threads may
    // read it.
    const std::lock_guard<std::mutex> guard (lock);
    done.push_back (gesture);
}

std::vector<Gesture> User::gestures () const
{
    const std::lock_guard<std::mutex> guard (lock);
    // A copy, so the caller can read it after the lock is released.
    return done;
}

int User::unheard () const
{
    const auto all = gestures ();
    return static_cast<int> (std::count_if (all.begin (), all.end (), [] (const Gesture& g) { return !g.heard; }));
}

std::string User::unheardGestures () const
{
    const auto all = gestures ();
    std::string text;
    for (std::size_t i = 0; i < all.size (); ++i)
        if (!all[i].heard)
        {
            text += "gesture " + std::to_string (i) + ", " + nameOf (all[i].kind) + " on instance " +
                    std::to_string (all[i].instance) + ": no " + all[i].missing + "; what came meanwhile:";
            // Edits from the gesture's start to patience after its end, which shows what arrived
            // late as well as what arrived wrong.
            for (const auto& edit : instances[static_cast<std::size_t> (all[i].instance)].plugin->editsSoFar ())
                if (edit.when >= all[i].began && edit.when <= all[i].ended + patience)
                    text += std::string (" ") + nameOf (edit.kind) + " " + std::to_string (edit.value);
            text += "\n";
        }
    return text;
}

std::string User::strayEdits () const
{
    const auto all = gestures ();
    // With no gestures, start is now; every earlier edit is then skipped, and the text stays
    // empty.
    const auto start = all.empty () ? Clock::now () : all.front ().began;
    std::string text;
    for (std::size_t i = 0; i < instances.size (); ++i)
        for (const auto& edit : instances[i].plugin->editsSoFar ())
        {
            // Edits from before the first gesture belong to whatever the test did earlier.
            if (edit.when < start)
                continue;
            const bool inGesture = std::any_of (all.begin (), all.end (),
                                                [&] (const Gesture& g)
                                                {
                                                    // An edit is accepted only inside a heard gesture
                                                    // with its editor open on the same instance; edits
                                                    // during an unheard gesture or one with no editor
                                                    // are reported.
                                                    return g.instance == static_cast<int> (i) && g.editorThere &&
                                                           g.heard && edit.when >= g.began && edit.when <= g.ended;
                                                });
            if (inGesture)
                continue;
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds> (edit.when - start).count ();
            // The gesture before it, to show how late it came.
            std::string after = "before any gesture";
            // The last gesture in recorded order on this instance that began at or before the edit
            // wins.
            for (const auto& g : all)
                if (g.instance == static_cast<int> (i) && g.began <= edit.when)
                    after = std::string (nameOf (g.kind)) + " at " +
                            std::to_string (std::chrono::duration_cast<std::chrono::milliseconds> (g.began - start).count ()) +
                            " ms" + (g.editorThere ? "" : " (no editor)");
            text += "instance " + std::to_string (i) + ": " + nameOf (edit.kind) + " " + std::to_string (edit.value) +
                    " at " + std::to_string (at) + " ms, after its " + after + "\n";
        }
    return text;
}

bool whileUserActs (vst3::HostRunLoop& loop, const std::function<void ()>& act, std::chrono::milliseconds limit)
{
    std::atomic<bool> finished{false};
    // The gesture runs on a thread of its own while this thread serves the loop, because the
    // editor's answers to the pointer arrive only through the loop's calls.
    std::thread user (
        [&]
        {
            act ();
            finished = true;
        });
    const bool inTime = loop.runUntil ([&] { return finished.load (); }, limit);
    // The user's waits are bounded; serve the loop until the user is done whatever the limit said,
    // as a gesture may be inside a modal drag that only the loop's calls end.
    loop.runUntil ([&] { return finished.load (); }, limit);
    user.join ();
    return inTime;
}

bool editorShown (const x11::HostWindow& hostWindow, bool withInstrument)
{
    // The instrument's full layout size or the panel's size, depending on withInstrument.
    return withInstrument ? hostWindow.showsInnermostWindowOfSize (layout::width, layout::height)
                          : hostWindow.showsInnermostWindowOfSize (panelWidth, panelHeight);
}

std::string bundleUnderTest ()
{
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    // The environment variable overrides the bundle path built into the tests.
    return other != nullptr ? other : QV_BUNDLE_PATH;
}

const vst3::Module* loadedBundle ()
{
    // Loaded once per process; a failed load is reported as a test failure and tried again on the
    // next call, since loaded stays null.
    static std::unique_ptr<vst3::Module> loaded;
    if (loaded == nullptr)
    {
        std::string error;
        loaded = vst3::Module::load (bundleUnderTest (), error);
        if (loaded == nullptr)
            ADD_FAILURE () << error;
    }
    return loaded.get ();
}

} // namespace qvtest::sessions
