// The user in front of a host with several Quorvalin editors open: real pointer gestures on the
// Volume knob (a drag, a double-click that resets it), each judged by what the host heard of it
// while it lasted, and a record that finds every edit an instance sent outside its gestures (a
// press held back and played later, with the pointer elsewhere).
//
// The knob's drag is a modal loop inside the host's idle call, so the gestures run on a thread of
// their own while the host's UI thread serves its run loop (whileUserActs).
#pragma once

#include "EditorHost.h"
#include "EditorLayout.h"
#include "HostWindow.h"
#include "RawVst3Host.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvtest::sessions
{

using Clock = std::chrono::steady_clock;

// The adapter's message panel, shown when no Quorvalin.so is found.
constexpr int panelWidth = 400;
constexpr int panelHeight = 300;

// One gesture of the user's on the editor of one instance (or where it was).
struct Gesture
{
    enum class Kind
    {
        drag,
        doubleClick
    };
    Kind kind = Kind::drag;
    int instance = 0;
    bool editorThere = true; // false: the view was closed, nothing may come of it
    Clock::time_point began; // the press
    Clock::time_point ended; // the last edit it brought, or the release when it brought none
    bool heard = false;      // everything it should bring came while it lasted
    std::string missing;     // what did not come, when it was not heard
};

class User
{
  public:
    // The instances whose editors the user works; gestures name them by index. Host's UI thread
    // (it asks each controller which parameter is Volume). patience: how long the user waits for
    // the host to answer a step of a gesture before taking it as unheard.
    User (std::vector<vst3::Plugin*> instances, std::chrono::milliseconds patience);

    bool isAvailable () const { return pointer.isAvailable (); }

    // The user's thread. A drag of the Volume knob in the host window: press, down, up, release.
    // Heard when the host receives begin, the value at the press, the value the last move makes,
    // and end, each while the drag lasts. With no editor there, nothing is waited for.
    bool dragVolume (int instance, unsigned long window, bool editorThere = true);
    // The user's thread. Two quick clicks on the knob, which reset Volume: heard when the host
    // receives Volume 0. Only a knob away from 0 changes (a drag leaves it there).
    bool doubleClickVolume (int instance, unsigned long window, bool editorThere = true);

    // Any thread, once the gestures are done.
    std::vector<Gesture> gestures () const;
    int unheard () const;
    // The gestures not heard, one line each; empty when none.
    std::string unheardGestures () const;
    // The edits each instance sent outside its heard gestures, one line each; empty when none.
    std::string strayEdits () const;

  private:
    struct Instance
    {
        vst3::Plugin* plugin;
        Steinberg::Vst::ParamID volume;
    };

    // Waits for an edit of the instance that arrived at `since` or later and satisfies `wanted`;
    // its arrival time, or nothing when patience runs out.
    bool waitForEdit (int instance, Clock::time_point since, const std::function<bool (const vst3::Edit&)>& wanted,
                      Clock::time_point& arrived) const;
    Gesture start (Gesture::Kind kind, int instance, bool editorThere) const;
    void record (const Gesture& gesture);

    std::vector<Instance> instances;
    std::chrono::milliseconds patience;
    x11::XTestPointer pointer;
    mutable std::mutex lock;
    std::vector<Gesture> done;
};

// Runs `act` on a thread of its own (the user) while the calling thread, the host's UI thread,
// serves the run loop; returns when the user is done, false when `limit` passed first (the user's
// thread is then still joined: its every wait is bounded).
bool whileUserActs (vst3::HostRunLoop& loop, const std::function<void ()>& act, std::chrono::milliseconds limit);

// Whether the host window holds an editor that the server shows: the instrument's viewable window
// (inside JUCE's), or the adapter's message panel when the editor is JUCE's alone. Asked on the
// host window's own connection.
bool editorShown (const x11::HostWindow& hostWindow, bool withInstrument = true);

// The Quorvalin.vst3 bundle the tests load: the build's, or the one QV_BUNDLE_UNDER_TEST names
// (another build's, to compare).
std::string bundleUnderTest ();
// That bundle, loaded once for the whole process (a host keeps a plug-in's module); null, with a
// failure added, when it does not load.
const vst3::Module* loadedBundle ();

} // namespace qvtest::sessions
