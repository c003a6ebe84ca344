// Which picture of a vertical film strip a knob shows for a value: kept apart from drawing so that
// the dirty test and the drawing agree by construction.
#pragma once

#include <cmath>

namespace vstgui
{

// Index 0..frames-1 of the picture for value in vmin..vmax (nearest picture; out-of-range values
// and NaN pin to the ends). inverse counts from the other end of the strip.
inline long filmStripFrame(float value, float vmin, float vmax, long frames, bool inverse = false)
{
    if (frames <= 1)
        return 0;
    const float range = vmax - vmin;
    float normalized = range != 0.0f ? (value - vmin) / range : 0.0f;
    if (!(normalized > 0.0f))
        normalized = 0.0f;
    if (normalized > 1.0f)
        normalized = 1.0f;
    if (inverse)
        normalized = 1.0f - normalized;
    return static_cast<long>(std::lround(normalized * static_cast<float>(frames - 1)));
}

} // namespace vstgui
