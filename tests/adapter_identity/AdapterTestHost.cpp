// The test host's staging, loading and screen grabbing (see AdapterTestHost.h).
#include "AdapterTestHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <cstdlib>
#include <unistd.h>

namespace adaptertest
{
namespace
{
// Returning 0 makes Xlib ignore the error and carry on instead of ending the process.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

StagedBundle::StagedBundle (const juce::File& siblingModule)
{
    // The process id keeps parallel test processes from sharing a staging folder.
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("quorvalin-adapter-test-" + juce::String (getpid ()), "", false);
    const auto home = folder.getChildFile ("home");
    // JUCE's VST3 hosting wants the bundle folder named like the binary inside it.
    const auto binaryFolder = bundle ().getChildFile ("Contents").getChildFile ("x86_64-linux");
    // The && chain stops at the first failure, so a failed directory skips the copy and valid
    // stays false; creating x86_64-linux also creates Quorvalin.vst3/Contents.
    valid = home.createDirectory () && binaryFolder.createDirectory () &&
            adapterBinary ().copyFileTo (binaryFolder.getChildFile ("Quorvalin.so"));
    // A default-constructed juce::File means no module: only the adapter binary is staged.
    if (siblingModule != juce::File ())
    {
        valid = valid && siblingModule.copyFileTo (sibling ());
        // Kept loaded for the life of the test program, as a host keeps a plug-in's libraries: what
        // they cache in their globals stays reachable for the leak check.
        valid =
            valid && dlopen (sibling ().getFullPathName ().toRawUTF8 (), RTLD_NOW | RTLD_NODELETE) != nullptr;
    }

    // Set even when staging failed, so the adapter never falls back to the real user's folders.
    setenv ("HOME", home.getFullPathName ().toRawUTF8 (), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName ().toRawUTF8 (), 1);
}

StagedBundle::~StagedBundle ()
{
    // The sibling module stays loaded after its file is deleted, since it was mapped with
    // RTLD_NODELETE.
    folder.deleteRecursively ();
}

// Only the first description found in the bundle is used; the error text is discarded, so null is
// all a caller learns on failure.
std::unique_ptr<juce::AudioPluginInstance> loadAdapter (const juce::File& bundle, double sampleRate,
                                                        int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName ());
    if (types.isEmpty ())
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance ()->runDispatchLoopUntil (milliseconds);
}

void installTolerantXErrorHandler ()
{
    XSetErrorHandler (ignoreXError);
}

juce::Image grabWindow (juce::Component& topLevel)
{
    // A component not on the desktop has no peer and so no X window to read.
    auto* peer = topLevel.getPeer ();
    if (peer == nullptr)
        return {};

    // A connection of its own, opened from DISPLAY and closed before returning on every path past
    // this point.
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
        // The rectangle is read from the root at the window's screen origin, so anything on screen
        // there shows up, child windows of other depths included.
        if (auto* image = XGetImage (display, root, x, y, static_cast<unsigned> (attributes.width),
                                     static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap))
        {
            // Cleared to black first; the loop then writes every pixel.
            result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, true);
            juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
            for (int py = 0; py < attributes.height; ++py)
                for (int px = 0; px < attributes.width; ++px)
                {
                    // The pixel value is split as 8-bit red, green and blue from bits 16-23, 8-15
                    // and 0-7: 0x336699 gives red 0x33, green 0x66, blue 0x99.
                    const auto value = XGetPixel (image, px, py);
                    pixels.setPixelColour (px, py,
                                           juce::Colour (static_cast<juce::uint8> ((value >> 16) & 0xff),
                                                         static_cast<juce::uint8> ((value >> 8) & 0xff),
                                                         static_cast<juce::uint8> (value & 0xff)));
                }
            XDestroyImage (image);
        }
    }

    XCloseDisplay (display);
    // An invalid image when the attributes, the coordinate translation or XGetImage failed.
    return result;
}

juce::File adapterBinary ()
{
    // Paths fixed by the build through compile definitions.
    return juce::File (QV_ADAPTER_BINARY);
}

juce::File probeModule ()
{
    return juce::File (QV_PROBE_MODULE);
}

juce::File instrumentModule ()
{
    return juce::File (QV_INSTRUMENT_MODULE);
}

juce::File screenshotFolder ()
{
    return juce::File (QV_SCREENSHOT_FOLDER);
}
} // namespace adaptertest
