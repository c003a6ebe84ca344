// Pointer events in the order they happened, and the double-click judgement on them: a press is
// judged by its own time stamp and position, however late a host's idle pass delivers it, and
// whatever a synthetic event's stamp claims.
#include <vstgui/Platform.h>

#include <cstdlib>

namespace vstgui
{
namespace
{
// Enough for seconds of movement while a modal loop runs; presses are far fewer.
constexpr size_t kMaxQueued = 512;

bool withinTwoPixels(const CPoint& a, const CPoint& b)
{
    return std::abs(a.h - b.h) < 2 && std::abs(a.v - b.v) < 2;
}
} // namespace

void PointerQueue::push(const PointerEvent& event)
{
    if (events.size() >= kMaxQueued)
    {
        auto oldestMotion = events.begin();
        while (oldestMotion != events.end() && oldestMotion->kind != PointerEvent::kMotion)
            ++oldestMotion;
        if (oldestMotion == events.end())
            return; // nothing but presses: a host that never idles loses the newest
        events.erase(oldestMotion);
    }
    events.push_back(event);
}

bool PointerQueue::nextPress(PointerEvent& press)
{
    while (!events.empty())
    {
        const PointerEvent event = events.front();
        events.pop_front();
        if (event.kind == PointerEvent::kPress)
        {
            press = event;
            return true;
        }
    }
    return false;
}

int PointerQueue::judgeDoubleClick(const PointerEvent& first, std::uint32_t limit, std::uint32_t now)
{
    for (auto it = events.begin(); it != events.end();)
    {
        // Stamps are 32-bit milliseconds that wrap: signed differences stay right across it.
        // Synthetic events carry any stamp: one from the future happened no later than now.
        std::uint32_t stamp = it->time;
        if (static_cast<std::int32_t>(stamp - now) > 0)
            stamp = now;
        const std::int32_t age = static_cast<std::int32_t>(stamp - first.time);
        if (age >= 0 && static_cast<std::uint32_t>(age) >= limit)
            return 0;
        if (!withinTwoPixels(it->where, first.where))
            return 0;
        if (it->kind == PointerEvent::kPress && (it->buttons & kLButton) && age >= 0)
        {
            events.erase(it);
            return 1;
        }
        // Other presses (other buttons, or stamped before the first) stay for the host's next
        // idle pass; movements are done with.
        if (it->kind == PointerEvent::kMotion)
            it = events.erase(it);
        else
            ++it;
    }
    return -1;
}

} // namespace vstgui
