// A test host's window and its XTEST pointer; see HostWindow.h.
#include "HostWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qvtest::x11
{

// The connection belongs to this object alone. If it cannot be opened, display stays null and
// window stays 0, so isOpen and showsInnermostWindowOfSize answer false and the destructor returns
// at once.
HostWindow::HostWindow (int x, int y, int width, int height) : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;
    const int screen = DefaultScreen (display);
    XSetWindowAttributes attributes{};
    // override_redirect keeps a window manager from moving or reparenting the window, so it sits
    // exactly at x, y on the root, which coordinates translated later depend on.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel (display, screen);
    window = XCreateWindow (display, RootWindow (display, screen), x, y, static_cast<unsigned> (width),
                            static_cast<unsigned> (height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised (display, window);
    // Returns only once the server has handled the create and map requests, so the window exists
    // and is mapped before the test goes on.
    XSync (display, False);
}

namespace
{
// Depth-first search below parent that stops at the first match. An unviewable child is skipped
// along with everything under it; a viewable child with no children is compared by size; one with
// children is searched in turn. Example: a 400×300 host holding a 400×300 frame that holds a
// 380×280 editor answers true for 380×280 and false for 400×300, since the frame has a child and
// is never compared itself.
bool holdsInnermostOfSize (Display* display, Window parent, int width, int height)
{
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable)
            continue;
        Window innerRoot = 0, innerParent = 0;
        Window* inner = nullptr;
        unsigned innerCount = 0;
        const bool queried =
            XQueryTree (display, children[i], &innerRoot, &innerParent, &inner, &innerCount) != 0;
        // Only the child count is needed here, so the list is freed at once.
        if (inner != nullptr)
            XFree (inner);
        // A failed query falls through to the recursive branch, whose own query fails as well and
        // answers false.
        if (queried && innerCount == 0)
            found = attributes.width == width && attributes.height == height;
        else
            found = holdsInnermostOfSize (display, children[i], width, height);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

bool HostWindow::showsInnermostWindowOfSize (int width, int height) const
{
    return display != nullptr && window != 0 && holdsInnermostOfSize (display, window, width, height);
}

HostWindow::~HostWindow ()
{
    if (display == nullptr)
        return;
    // The window is destroyed on its own connection before that connection closes.
    if (window != 0)
        XDestroyWindow (display, window);
    XCloseDisplay (display);
}

//==============================================================================
XTestPointer::XTestPointer () : display (XOpenDisplay (nullptr))
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Needs both a connection and the XTEST extension; without either, every call below returns
    // without doing anything.
    available = display != nullptr && XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);
}

XTestPointer::~XTestPointer ()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void XTestPointer::moveTo (unsigned long window, int x, int y)
{
    if (!available)
        return;
    const int screen = DefaultScreen (display);
    int rootX = x, rootY = y;
    Window child = 0;
    // Window ids are server-wide, so a window created on another connection translates here too.
    // The fake motion takes root coordinates.
    XTranslateCoordinates (display, window, RootWindow (display, screen), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, screen, rootX, rootY, CurrentTime);
    // Blocks until the server has processed the fake motion, so a press that follows lands at the
    // new place.
    XSync (display, False);
}

void XTestPointer::press (unsigned button)
{
    if (!available)
        return;
    XTestFakeButtonEvent (display, button, True, CurrentTime);
    XSync (display, False);
}

void XTestPointer::release (unsigned button)
{
    if (!available)
        return;
    XTestFakeButtonEvent (display, button, False, CurrentTime);
    XSync (display, False);
}

// Both calls use button 1, the default for press and release.
void XTestPointer::click (unsigned long window, int x, int y)
{
    moveTo (window, x, y);
    press ();
    release ();
}

} // namespace qvtest::x11
