/*
 * Copies what the X server shows under a component's native window into a JUCE RGB image. It opens
 * its own display connection, finds the window's position on the root window and reads those
 * pixels back one at a time.
 */
#include "WindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qvtest
{

juce::Image grabWindow (juce::Component& topLevel)
{
    auto* peer = topLevel.getPeer ();
    if (peer == nullptr)
        return {};

    // The connection is separate from JUCE's own and is closed at the end. A null display gives an
    // invalid image.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto window = reinterpret_cast<Window> (peer->getNativeHandle ());
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    juce::Image result;

    // Read from the root window: it shows the plug-in's own child windows whatever their depth.
    if (XGetWindowAttributes (display, window, &attributes) != 0 &&
        XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child) != 0)
    {
        // The rectangle is the window's own size at its root-window origin, so anything drawn over
        // it on screen is read too.
        if (auto* image = XGetImage (display, root, x, y, static_cast<unsigned> (attributes.width),
                                     static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap))
        {
            result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, true);
            juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
            for (int py = 0; py < attributes.height; ++py)
                for (int px = 0; px < attributes.width; ++px)
                {
                    // The low 24 bits of each pixel are taken as red, green and blue from high to
                    // low. For example 0x00FF8000 gives red 255, green 128 and blue 0.
                    const auto value = XGetPixel (image, px, py);
                    pixels.setPixelColour (px, py,
                                           juce::Colour (static_cast<juce::uint8> ((value >> 16) & 0xff),
                                                         static_cast<juce::uint8> ((value >> 8) & 0xff),
                                                         static_cast<juce::uint8> (value & 0xff)));
                }
            // result already holds its own copy, so the XImage is freed before the display closes.
            XDestroyImage (image);
        }
    }

    XCloseDisplay (display);
    return result;
}

} // namespace qvtest
