// Reading the fallback panel's message back from pixels: where its white text lies.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace panelpixels
{
inline bool isWhite (juce::Colour c)
{
    return c.getRed () >= 0xf0 && c.getGreen () >= 0xf0 && c.getBlue () >= 0xf0;
}

// The bounding box of the white pixels, empty when there are none.
inline juce::Rectangle<int> whiteArea (const juce::Image& image)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < image.getHeight (); ++y)
        for (int x = 0; x < image.getWidth (); ++x)
            if (isWhite (image.getPixelAt (x, y)))
                area = area.isEmpty () ? juce::Rectangle<int> (x, y, 1, 1)
                                       : area.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return area;
}
} // namespace panelpixels
