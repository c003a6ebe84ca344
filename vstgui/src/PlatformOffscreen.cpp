// The off-screen back end: a scripted pointer and clock drive the same frame code that real
// windows use, so tests click, drag and read pixels with no display.
#include <vstgui/OffscreenPlatform.h>

#include <algorithm>

namespace vstgui
{
namespace
{
constexpr long kMouseButtons = kLButton | kMButton | kRButton;

class OffscreenWindow : public Window
{
public:
    explicit OffscreenWindow(OffscreenPlatform& owner) : platform(owner) {}
    ~OffscreenWindow() override { platform.windowClosed(); }

    void present(cairo_surface_t* backBuffer, const CRect& area) override
    {
        (void)backBuffer;
        (void)area;
    }
    void pump() override { platform.update(); }
    bool nextPress(CPoint& where, long& buttons) override
    {
        platform.update();
        return platform.nextPress(where, buttons, false);
    }
    bool takeLeftPress() override
    {
        platform.update();
        CPoint where;
        long buttons = 0;
        return platform.nextPress(where, buttons, true);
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

std::unique_ptr<Window> OffscreenPlatform::createWindow(void* parent, int width, int height)
{
    if (parent == nullptr || width <= 0 || height <= 0)
        return nullptr;
    ++openWindows;
    return std::make_unique<OffscreenWindow>(*this);
}

void OffscreenPlatform::script(const std::vector<MouseStep>& steps)
{
    unsigned long start = std::max(clock, scriptEnd);
    for (const MouseStep& step : steps)
    {
        pending.push_back({start, step});
        start += step.holdMs;
    }
    scriptEnd = start;
    update();
}

void OffscreenPlatform::moveTo(CCoord x, CCoord y)
{
    current.where = CPoint(x, y);
    current.buttons = 0;
}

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

void OffscreenPlatform::update()
{
    while (!pending.empty() && pending.front().start <= clock)
    {
        const MouseStep& step = pending.front().step;
        const long newly = step.buttons & kMouseButtons & ~(current.buttons & kMouseButtons);
        current.where = CPoint(step.x, step.y);
        current.buttons = step.buttons;
        if (newly != 0)
            presses.push_back({current.where, step.buttons});
        pending.pop_front();
    }
    if (pending.empty() && clock >= scriptEnd)
        current.buttons = 0;
}

bool OffscreenPlatform::nextPress(CPoint& where, long& buttons, bool leftOnly)
{
    for (auto it = presses.begin(); it != presses.end(); ++it)
    {
        if (leftOnly && !(it->buttons & kLButton))
            continue;
        where = it->where;
        buttons = it->buttons;
        presses.erase(it);
        return true;
    }
    return false;
}

// Waits on the scripted clock for the next press: on an item it chooses it, anywhere else it
// closes the popup; a script that ends first closes it too.
long OffscreenPlatform::popup(const PopupRequest& request)
{
    ++popupCount;
    lastEntries = request.entries;
    lastLayout = layoutPopup(request);
    while (true)
    {
        update();
        CPoint where;
        long pressed = 0;
        if (nextPress(where, pressed, false))
            return lastLayout.itemAt(where);
        if (pending.empty() && clock >= scriptEnd)
            return -1;
        advance(5);
    }
}

} // namespace vstgui
