// The narrow interface between the toolkit and a window system: one Window per open frame.
// Two back ends implement it: X11 (XCB + cairo) for real windows and an off-screen one for tests.
#pragma once

#include <vstgui/vstgui.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vstgui
{

// A pointer event as the window system reported it: where (frame coordinates) and when (the
// window's event clock, in milliseconds) it happened, which can be well before a host's idle pass
// hands it over.
struct PointerEvent
{
    enum Kind
    {
        kMotion,
        kPress
    };
    Kind kind = kMotion;
    CPoint where;
    long buttons = 0; // presses: the kLButton... mask with the modifiers held
    std::uint32_t time = 0;
};

// Pointer events in the order they happened. Bounded: when a modal loop lets them pile up, the
// oldest movements go first; presses are never reordered.
class PointerQueue
{
public:
    void push(const PointerEvent& event);
    // The oldest queued press; the movements queued before it are dropped. False when none.
    bool nextPress(PointerEvent& press);
    // Judges a double click after first from what is queued, with now the window system's time:
    // 1 when a second left press came within limit milliseconds of it with every position in
    // between less than 2 pixels from it (that press is taken out), 0 when the pointer left that
    // square or an event shows the time was over first, -1 when nothing queued decides it yet.
    // A stamp ahead of now counts as now; a press stamped before first is no second click (it
    // stays queued, a click of its own). Movements looked at are dropped.
    int judgeDoubleClick(const PointerEvent& first, std::uint32_t limit, std::uint32_t now);
    size_t size() const { return events.size(); }

private:
    std::deque<PointerEvent> events;
};

// What an option menu asks a back end to show. Coordinates are the frame's.
struct PopupRequest
{
    std::vector<std::string> entries;
    long current = -1;
    CRect anchor; // the closed menu box; the popup opens below it
    COptionMenuScheme scheme;
};

// Where the popup's items lie, in frame coordinates (both back ends use the same layout).
struct PopupLayout
{
    CRect bounds;
    CCoord itemHeight = 0;
    // The item under p, or -1.
    long itemAt(const CPoint& p) const;
    CRect itemRect(long index) const;
};

PopupLayout layoutPopup(const PopupRequest& request);
// Paints the popup into cr (origin at the popup's top-left corner).
void paintPopup(cairo_t* cr, const PopupRequest& request, const PopupLayout& layout, long hovered);

// Pixel size and family of a toolkit font.
double fontPixelSize(CFont font);
const char* fontFamily(CFont font);

class Window
{
public:
    virtual ~Window() = default;

    // Shows area of the frame's back buffer (cairo ARGB32) in the window.
    virtual void present(cairo_surface_t* backBuffer, const CRect& area) = 0;
    // Takes in what the window system has sent: pointer events are queued, the pointer position
    // and exposure are noted. Never blocks.
    virtual void pump() = 0;
    // The pointer events taken in so far.
    virtual PointerQueue& pointerEvents() = 0;
    // Now on the clock that stamps pointer events, once every event that happened before now
    // has been taken in (the X11 back end asks the server: one round trip).
    virtual std::uint32_t eventTime() = 0;
    // True once after the window system asked for the window to be painted again.
    virtual bool takeExposed() = 0;
    // Pointer position relative to the window's top-left corner.
    virtual CPoint pointer() = 0;
    // Buttons and modifiers held now.
    virtual long buttons() = 0;
    // Milliseconds of a monotonic clock.
    virtual unsigned long ticks() = 0;
    // Lets ms milliseconds pass inside a modal loop, then pumps.
    virtual void wait(unsigned long ms) = 0;
    virtual unsigned long doubleClickTime() = 0;
    // Shows the popup modally; the chosen index, or -1 when closed without a choice.
    virtual long popup(const PopupRequest& request) = 0;
};

class Platform
{
public:
    virtual ~Platform() = default;
    // A window of width x height inside parent, or null when none can be made.
    virtual std::unique_ptr<Window> createWindow(void* parent, int width, int height) = 0;
};

// Frames opened after this call use platform (null: the X11 back end). Interface thread.
void setPlatform(Platform* platform);
Platform* currentPlatform();

// Test hook: asked before the toolkit takes a window-system or drawing resource (a server
// connection, a window surface, a pixel buffer, a drawing context, a PNG decoder and its rows);
// false makes that step fail as if memory had run out. Null, the default, grants everything.
using ResourceGate = bool (*)();
void setResourceGate(ResourceGate gate);
bool resourceGranted();

} // namespace vstgui
