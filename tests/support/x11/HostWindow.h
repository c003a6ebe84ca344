// Windows and pointer of a test host on the X server: a top-level window the host puts a plug-in's
// editor into, and real pointer events from the XTEST extension. Each has its own X connection,
// as a host's toolkit and a user's pointer are apart from the plug-in's connections. Xlib's headers
// stay out of this one (their macros clash with the test framework).
#pragma once

struct _XDisplay;

namespace qvtest::x11
{

// A mapped top-level window at a place of the test's choosing (no window manager moves it).
// Host's UI thread.
class HostWindow
{
  public:
    HostWindow (int x, int y, int width, int height);
    ~HostWindow ();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // False when there is no X display.
    bool isOpen () const { return window != 0; }
    unsigned long id () const { return window; }

    // Whether a viewable window of this size that has no windows of its own lies somewhere inside
    // this one: an embedded editor's innermost window, shown and ready for the pointer. A window
    // that goes while it is asked raises an X error: have a handler in (xres::recordErrors).
    bool showsInnermostWindowOfSize (int width, int height) const;

  private:
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};

// The user's pointer. Every call returns once the server has taken the event in. Any one thread.
class XTestPointer
{
  public:
    XTestPointer ();
    ~XTestPointer ();
    XTestPointer (const XTestPointer&) = delete;
    XTestPointer& operator= (const XTestPointer&) = delete;

    // False without a display or without the XTEST extension.
    bool isAvailable () const { return available; }

    // Moves to (x, y) in the coordinates of the given window (of any connection).
    void moveTo (unsigned long window, int x, int y);
    void press (unsigned button = 1);
    void release (unsigned button = 1);
    // Press and release at (x, y) of the window.
    void click (unsigned long window, int x, int y);

  private:
    _XDisplay* display = nullptr;
    bool available = false;
};

} // namespace qvtest::x11
