// The off-screen back end: a scripted pointer and clock drive the same frame code that real
// windows use, so tests click, drag and read pixels with no display.
#include <vstgui/OffscreenPlatform.h>

#include <algorithm>

namespace vstgui
{
namespace
{
// Only these bits count when update looks for newly pressed buttons, so modifier bits in a step
// never create a press.
constexpr long kMouseButtons = kLButton | kMButton | kRButton;

// Pointer and button queries run the platform's update first, so steps already due on the scripted
// clock become state and queued events before being read. ticks and wait read and move that clock,
// so loops such as waitDoubleClick advance the script rather than sleep.
class OffscreenWindow : public Window
{
public:
    explicit OffscreenWindow(OffscreenPlatform& owner) : platform(owner) { platform.windowOpened(); }
    ~OffscreenWindow() override { platform.windowClosed(); }

    void present(cairo_surface_t* backBuffer, const CRect& area) override
    {
        (void)backBuffer;
        (void)area;
    }
    void pump() override { platform.update(); }
    PointerQueue& pointerEvents() override { return platform.pointerEvents(); }
    std::uint32_t eventTime() override
    {
        platform.update();
        return static_cast<std::uint32_t>(platform.now());
    }
    bool takeExposed() override { return false; }
    CPoint pointer() override
    {
        platform.update();
        return platform.pointer();
    }
    long buttons() override
    {
        platform.update();
        return platform.buttons();
    }
    unsigned long ticks() override { return platform.now(); }
    void wait(unsigned long ms) override { platform.advance(ms); }
    unsigned long doubleClickTime() override { return platform.doubleClickTime(); }
    long popup(const PopupRequest& request) override { return platform.popup(request); }

private:
    OffscreenPlatform& platform;
};
} // namespace

// Refuses a null parent or a non-positive size. The parent is otherwise never used.
std::unique_ptr<Window> OffscreenPlatform::createWindow(void* parent, int width, int height)
{
    if (parent == nullptr || width <= 0 || height <= 0)
        return nullptr;
    return std::make_unique<OffscreenWindow>(*this);
}

void OffscreenPlatform::script(const std::vector<MouseStep>& steps) { append(steps, false, 0); }

void OffscreenPlatform::scriptStamped(const std::vector<MouseStep>& steps, std::uint32_t stamp)
{
    append(steps, true, stamp);
}

// Steps are laid end to end, starting from the later of the clock and the end of earlier scripts,
// each one after the previous step's holdMs. For example, clock 100, scriptEnd 50 and holds 10 and
// 20 give starts 100 and 110 and a scriptEnd of 130. update then applies any step due at once.
void OffscreenPlatform::append(const std::vector<MouseStep>& steps, bool stamped, std::uint32_t stamp)
{
    unsigned long start = std::max(clock, scriptEnd);
    for (const MouseStep& step : steps)
    {
        pending.push_back({start, step, stamped, stamp});
        start += step.holdMs;
    }
    scriptEnd = start;
    update();
}

// Queues motion only when the position changes. The buttons are cleared without any event.
void OffscreenPlatform::moveTo(CCoord x, CCoord y)
{
    if (current.where != CPoint(x, y))
        queueMotion(CPoint(x, y), static_cast<std::uint32_t>(clock));
    current.where = CPoint(x, y);
    current.buttons = 0;
}

void OffscreenPlatform::queueMotion(const CPoint& where, std::uint32_t when)
{
    PointerEvent motion;
    motion.kind = PointerEvent::kMotion;
    motion.where = where;
    motion.time = when;
    events.push(motion);
}

// Jumps the clock to the next step's start, applies it and returns true. With nothing pending, it
// moves to scriptEnd so the last hold expires, then returns false.
bool OffscreenPlatform::skipToNextStep()
{
    if (pending.empty())
    {
        if (clock < scriptEnd)
        {
            clock = scriptEnd;
            update();
        }
        return false;
    }
    clock = std::max(clock, pending.front().start);
    update();
    return true;
}

void OffscreenPlatform::advance(unsigned long ms)
{
    clock += ms;
    update();
}

// Applies due steps in order. A press is queued only for buttons new in this step, so a button
// held across steps makes one press. For example, L then L|R gives a press with buttons L|R. Event
// times are each step's start, or the fixed stamp for stamped scripts.
void OffscreenPlatform::update()
{
    while (!pending.empty() && pending.front().start <= clock)
    {
        const MouseStep& step = pending.front().step;
        const std::uint32_t stamp = pending.front().stamped ? pending.front().stamp
                                                            : static_cast<std::uint32_t>(pending.front().start);
        const long newly = step.buttons & kMouseButtons & ~(current.buttons & kMouseButtons);
        if (current.where != CPoint(step.x, step.y))
            queueMotion(CPoint(step.x, step.y), stamp);
        current.where = CPoint(step.x, step.y);
        current.buttons = step.buttons;
        if (newly != 0)
        {
            PointerEvent press;
            press.kind = PointerEvent::kPress;
            press.where = current.where;
            press.buttons = step.buttons;
            press.time = stamp;
            events.push(press);
        }
        pending.pop_front();
    }
    // Once the script has run out and its last hold has passed, the buttons are released.
    if (pending.empty() && clock >= scriptEnd)
        current.buttons = 0;
}

// Waits on the scripted clock for the next press: on an item it chooses it, anywhere else it
// closes the popup; a script that ends first closes it too.
long OffscreenPlatform::popup(const PopupRequest& request)
{
    // Keeps the count, entries and layout of the latest popup for inspection.
    ++popupCount;
    lastEntries = request.entries;
    lastLayout = layoutPopup(request);
    while (true)
    {
        update();
        PointerEvent press;
        // The first queued press decides, compared in frame coordinates, and itemAt answers -1
        // outside the bounds.
        if (events.nextPress(press))
            return lastLayout.itemAt(press.where);
        if (pending.empty() && clock >= scriptEnd)
            return -1;
        // Moves the scripted clock 5 ms at a time so that later steps fall due.
        advance(5);
    }
}

} // namespace vstgui
