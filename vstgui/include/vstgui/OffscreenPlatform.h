// The off-screen back end for tests: frames draw into their back buffer only, the mouse follows
// a script and the clock advances only when a modal loop waits or the test says so.
#pragma once

#include <vstgui/Platform.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vstgui
{

// One scripted pointer state, held for holdMs milliseconds of the scripted clock.
struct MouseStep
{
    CCoord x;
    CCoord y;
    long buttons;
    unsigned long holdMs;
};

class OffscreenPlatform : public Platform
{
public:
    // A null parent is refused, like a window system would refuse it.
    std::unique_ptr<Window> createWindow(void* parent, int width, int height) override;

    // Appends steps that follow each other from the end of the current script (or from now).
    // Each step's events carry the scripted time it starts at: a movement is queued whenever a
    // step moves the pointer, a press whenever it holds a mouse button the previous one did not.
    // Once the script is over, all buttons are up (no modal loop can wait forever).
    void script(const std::vector<MouseStep>& steps);
    // The same, with every event of these steps stamped `stamp` whatever the scripted time: what
    // synthetic events from other programs may carry (a time ahead, 0, an earlier time).
    void scriptStamped(const std::vector<MouseStep>& steps, std::uint32_t stamp);
    // Moves the pointer at once with no button held.
    void moveTo(CCoord x, CCoord y);
    // Moves the scripted clock to the start of the next scripted step; false when none is left.
    bool skipToNextStep();
    void advance(unsigned long ms);
    unsigned long now() const { return clock; }
    void setDoubleClickTime(unsigned long ms) { doubleClickMs = ms; }

    // What the last popup showed, and how many were shown.
    int popupsShown() const { return popupCount; }
    const std::vector<std::string>& lastPopupEntries() const { return lastEntries; }
    PopupLayout lastPopupLayout() const { return lastLayout; }
    int windowsOpen() const { return openWindows; }

    // Used by the windows of this platform.
    void update();
    CPoint pointer() const { return current.where; }
    long buttons() const { return current.buttons; }
    PointerQueue& pointerEvents() { return events; }
    unsigned long doubleClickTime() const { return doubleClickMs; }
    long popup(const PopupRequest& request);
    void windowOpened() { ++openWindows; }
    void windowClosed() { --openWindows; }

private:
    struct State
    {
        CPoint where{-1, -1};
        long buttons = 0;
    };
    struct Timed
    {
        unsigned long start;
        MouseStep step;
        bool stamped;
        std::uint32_t stamp;
    };
    void append(const std::vector<MouseStep>& steps, bool stamped, std::uint32_t stamp);
    void queueMotion(const CPoint& where, std::uint32_t when);

    unsigned long clock = 0;
    unsigned long scriptEnd = 0;
    std::deque<Timed> pending;
    PointerQueue events;
    State current;
    unsigned long doubleClickMs = 400;
    int popupCount = 0;
    std::vector<std::string> lastEntries;
    PopupLayout lastLayout;
    int openWindows = 0;
};

} // namespace vstgui
