// The X11 back end: a child window of the host's parent window on a connection of its own, drawn
// with cairo. XCB reports protocol errors as replies and events, so a bad or vanished parent
// window never reaches the process-wide Xlib error handler.
#include <vstgui/Platform.h>

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace vstgui
{
namespace
{
// The property whose zero-length changes fetch the server's time (its notice carries it).
constexpr char kClockProperty[] = "_QUORVALIN_EVENT_CLOCK";

// Mod1 becomes kAlt and Mod4 becomes kApple, and any other modifier masks are dropped.
long modifierBits(uint16_t state)
{
    long bits = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        bits |= kShift;
    if (state & XCB_MOD_MASK_CONTROL)
        bits |= kControl;
    if (state & XCB_MOD_MASK_1)
        bits |= kAlt;
    if (state & XCB_MOD_MASK_4)
        bits |= kApple;
    return bits;
}

// Searches every screen's depths for the visual id. On a match it also reports that screen's root
// window and root visual; without a match it returns null and leaves the outputs untouched.
xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id, xcb_window_t* root,
                             xcb_visualid_t* rootVisual)
{
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id)
                {
                    *root = s.data->root;
                    *rootVisual = s.data->root_visual;
                    return v.data;
                }
    return nullptr;
}

// Based on the steady clock, so wall-clock changes never move it. ticks, waits and eventTime's
// fallback all share this clock.
unsigned long monotonicMs()
{
    using namespace std::chrono;
    return static_cast<unsigned long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Owns its own connection, child window and cairo surface. The calls that talk to the server check
// broken() first, so a failed create or a dead connection turns them into no-ops. pump drains the
// server's events into handle, which fills queue and lastPointer. syncClock ties eventTime to the
// server's clock.
class XcbWindow : public Window
{
public:
    ~XcbWindow() override
    {
        if (surface != nullptr)
        {
            // cairo keeps one device per connection, found by the connection's address: finish it
            // before disconnecting, or a later connection at the same address meets stale state.
            cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
            if (device != nullptr)
            {
                cairo_device_finish(device);
                cairo_device_destroy(device);
            }
        }
        if (conn != nullptr)
        {
            // Disconnecting destroys the window with it, also when the parent is already gone.
            xcb_disconnect(conn);
        }
    }

    // The parent is an X window id carried in a pointer, and zero or ids beyond 32 bits are
    // refused. On any failure the function returns false, and whatever was already made is
    // released by the destructor.
    bool create(void* parent, int width, int height)
    {
        const uintptr_t id = reinterpret_cast<uintptr_t>(parent);
        if (id == 0 || id > UINT32_MAX)
            return false;
        const xcb_window_t parentWindow = static_cast<xcb_window_t>(id);
        if (!resourceGranted())
            return false;
        conn = xcb_connect(nullptr, nullptr);
        // xcb_connect always hands back a connection object, reporting failure through its error
        // state, so the destructor's disconnect still applies.
        if (xcb_connection_has_error(conn))
            return false;
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, parentWindow), &error);
        std::free(error);
        if (attributes == nullptr)
            return false;
        // An InputOnly parent has no visual to draw with, so it is refused.
        const bool inputOutput = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        const xcb_visualid_t visualId = attributes->visual;
        std::free(attributes);
        if (!inputOutput)
            return false;
        xcb_visualid_t rootVisualId = 0;
        // The child reuses the parent's visual, so cairo draws in the parent's pixel format.
        visual = findVisual(xcb_get_setup(conn), visualId, &root, &rootVisualId);
        xcb_window_t ignored = 0;
        // This second lookup turns the root visual id into its visualtype for popups, which are
        // children of the root.
        popupVisual = findVisual(xcb_get_setup(conn), rootVisualId, &ignored, &rootVisualId);
        if (visual == nullptr || popupVisual == nullptr)
            return false;

        window = xcb_generate_id(conn);
        const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
        // Property-change events are requested so that syncClock's notices arrive. Button, motion
        // and crossing events feed the pointer queue.
        const uint32_t values[] = {0, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                          XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                          XCB_EVENT_MASK_PROPERTY_CHANGE};
        // This request is checked, so a bad parent surfaces here as an error reply rather than as
        // a later asynchronous error.
        error = xcb_request_check(conn, xcb_create_window_checked(conn, XCB_COPY_FROM_PARENT, window, parentWindow, 0,
                                                                  0, static_cast<uint16_t>(width),
                                                                  static_cast<uint16_t>(height), 0,
                                                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                                                  mask, values));
        if (error != nullptr)
        {
            std::free(error);
            return false;
        }
        // Passing 0 for only_if_exists creates the atom when the server does not have it yet.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, sizeof kClockProperty - 1, kClockProperty), nullptr);
        if (atom == nullptr)
            return false;
        clockAtom = atom->atom;
        std::free(atom);
        // Without an answered first sync there is no server time, so create fails.
        if (!syncClock())
            return false;
        if (!resourceGranted())
            return false;
        // The surface keeps the size given here.
        surface = cairo_xcb_surface_create(conn, window, visual, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            return false;
        xcb_map_window(conn, window);
        xcb_flush(conn);
        return true;
    }

    // Copies only the area from the back buffer. The SOURCE operator replaces pixels instead of
    // blending, and the flushes make the server draw at once.
    void present(cairo_surface_t* backBuffer, const CRect& area) override
    {
        if (broken())
            return;
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, backBuffer, 0, 0);
        cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        xcb_flush(conn);
    }

    void pump() override
    {
        if (broken())
            return;
        // Reads every event already queued without blocking, freeing each one after handle.
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn))
        {
            handle(event);
            std::free(event);
        }
    }

    PointerQueue& pointerEvents() override { return queue; }

    // The server's time now; when it cannot be asked (a vanished window, a broken connection),
    // the last answer moved on by the local clock.
    std::uint32_t eventTime() override
    {
        // On this fallback the time is the last answer plus the local time since it. For example,
        // 5000 taken at local 1000 and asked at local 1250 gives 5250. Unsigned 32-bit arithmetic
        // wraps the same way server stamps do.
        if (!syncClock())
            return serverTime + static_cast<std::uint32_t>(monotonicMs() - serverTimeTakenAt);
        return serverTime;
    }

    // Reading the flag also clears it, so each exposure is reported once.
    bool takeExposed() override
    {
        const bool was = exposed;
        exposed = false;
        return was;
    }

    // Returns the position from the last event or button query, which stays (-1,-1) until one
    // arrives.
    CPoint pointer() override { return lastPointer; }

    // Asks the server for live state in a round trip and refreshes lastPointer when the pointer is
    // on this window's screen. A failed query reports no buttons.
    long buttons() override
    {
        if (broken())
            return 0;
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(conn, xcb_query_pointer(conn, window), nullptr);
        if (reply == nullptr)
            return 0;
        long bits = modifierBits(reply->mask);
        if (reply->mask & XCB_BUTTON_MASK_1)
            bits |= kLButton;
        if (reply->mask & XCB_BUTTON_MASK_2)
            bits |= kMButton;
        if (reply->mask & XCB_BUTTON_MASK_3)
            bits |= kRButton;
        if (reply->same_screen)
            lastPointer = CPoint(reply->win_x, reply->win_y);
        std::free(reply);
        return bits;
    }

    unsigned long ticks() override { return monotonicMs(); }

    void wait(unsigned long ms) override
    {
        if (!broken())
            xcb_flush(conn);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        pump();
    }

    // waitDoubleClick uses this both as the limit between stamps and as the bound on its
    // local-clock wait.
    unsigned long doubleClickTime() override { return 400; }

    long popup(const PopupRequest& request) override;

private:
    bool broken() const { return conn == nullptr || xcb_connection_has_error(conn) != 0; }

    // A zero-length append to our property makes the server send a notice stamped with its time;
    // the checked request's round trip means that notice, and every event from before it, is
    // then read.
    bool syncClock()
    {
        if (broken() || clockAtom == 0)
            return false;
        xcb_generic_error_t* error = xcb_request_check(
            conn, xcb_change_property_checked(conn, XCB_PROP_MODE_APPEND, window, clockAtom, XCB_ATOM_STRING, 8, 0,
                                              nullptr));
        if (error != nullptr)
        {
            std::free(error);
            return false;
        }
        // Cleared before pumping so that only a notice read in this pump counts. Otherwise the
        // caller falls back to the estimated time.
        clockNoticed = false;
        pump();
        return clockNoticed;
    }

    void queueMotion(int16_t x, int16_t y, xcb_timestamp_t time)
    {
        lastPointer = CPoint(x, y);
        PointerEvent motion;
        motion.kind = PointerEvent::kMotion;
        motion.where = lastPointer;
        motion.time = time;
        queue.push(motion);
    }

    void handle(xcb_generic_event_t* event)
    {
        // Masking with 0x7f clears the bit X sets on events sent by another client, so those are
        // handled like the server's own.
        switch (event->response_type & 0x7f)
        {
        case XCB_EXPOSE:
            exposed = true;
            break;
        case XCB_BUTTON_PRESS:
        {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            // Only presses on this window are queued.
            if (e->event != window)
                break;
            lastPointer = CPoint(e->event_x, e->event_y);
            long bits = modifierBits(e->state);
            if (e->detail == 1)
                bits |= kLButton;
            else if (e->detail == 2)
                bits |= kMButton;
            else if (e->detail == 3)
                bits |= kRButton;
            else
                break; // wheel and extra buttons
            // Where and when it was pressed, as the server saw it.
            PointerEvent press;
            press.kind = PointerEvent::kPress;
            press.where = lastPointer;
            press.buttons = bits;
            // The press keeps the server's timestamp, which waitDoubleClick compares against
            // eventTime.
            press.time = e->time;
            queue.push(press);
            break;
        }
        case XCB_MOTION_NOTIFY:
        {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            if (e->event == window)
                queueMotion(e->event_x, e->event_y, e->time);
            break;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
        {
            // Crossing events are queued as motion, so the position follows the pointer entering
            // or leaving the window.
            auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
            if (e->event == window)
                queueMotion(e->event_x, e->event_y, e->time);
            break;
        }
        case XCB_PROPERTY_NOTIFY:
        {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // Only the notice for our own property on our window counts. serverTimeTakenAt pairs
            // it with the local clock for eventTime's fallback.
            if (e->window == window && e->atom == clockAtom)
            {
                serverTime = e->time;
                serverTimeTakenAt = monotonicMs();
                clockNoticed = true;
            }
            break;
        }
        default:
            break; // errors of unchecked requests (a vanished parent) and everything else
        }
    }

    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    xcb_window_t root = 0;
    xcb_visualtype_t* visual = nullptr;
    xcb_visualtype_t* popupVisual = nullptr; // the root window's, since the popup is the root's child
    cairo_surface_t* surface = nullptr;
    PointerQueue queue;
    // Stays 0 until create interns the atom, and syncClock refuses while it is 0.
    xcb_atom_t clockAtom = 0;
    std::uint32_t serverTime = 0;
    unsigned long serverTimeTakenAt = 0;
    bool clockNoticed = false;
    CPoint lastPointer{-1, -1};
    bool exposed = false;
};

// The popup is an override-redirect window of its own with the pointer grabbed: a press on an
// item chooses it, a press anywhere else closes it; a release over an item after moving there
// with the opening press held chooses it too.
long XcbWindow::popup(const PopupRequest& request)
{
    // An empty list returns -1 without opening anything.
    if (broken() || request.entries.empty())
        return -1;
    const PopupLayout layout = layoutPopup(request);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, window, root, 0, 0), nullptr);
    if (origin == nullptr)
        return -1;
    // The child's origin on the root plus the layout's frame offset gives the popup's screen
    // position.
    int x = origin->dst_x + layout.bounds.left;
    int y = origin->dst_y + layout.bounds.top;
    const int frameTop = origin->dst_y;
    std::free(origin);
    xcb_get_geometry_reply_t* rootGeometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, root), nullptr);
    if (rootGeometry != nullptr)
    {
        // When the popup would run off the bottom, it flips above the anchor so its bottom meets
        // the anchor's top. For example, a frame at root y 700, an anchor from 20 to 40, a popup
        // 180 tall and a screen 900 high: 740+180 > 900, so y = 700+20−180 = 540.
        if (y + layout.bounds.height() > rootGeometry->height)
            y = frameTop + request.anchor.top - layout.bounds.height();
        if (x + layout.bounds.width() > rootGeometry->width)
            x = rootGeometry->width - layout.bounds.width();
        std::free(rootGeometry);
    }
    // Clamping last keeps the top-left corner on screen even after the shifts.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;

    const xcb_window_t pop = xcb_generate_id(conn);
    // XCB takes the values in mask-bit order: back pixel 0, override-redirect on, then the event
    // mask.
    const uint32_t values[] = {0, 1,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION};
    // Override-redirect keeps the window manager from decorating or placing it.
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, pop, root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(layout.bounds.width()), static_cast<uint16_t>(layout.bounds.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, popupVisual->visual_id,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(conn, pop);
    cairo_surface_t* popSurface =
        cairo_xcb_surface_create(conn, pop, popupVisual, layout.bounds.width(), layout.bounds.height());
    // With owner_events on, presses on the popup report in its own terms, while presses elsewhere
    // still come to pop, so a click outside can close it. The reply is awaited before painting
    // starts.
    xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
        conn,
        xcb_grab_pointer(conn, 1, pop,
                         XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    std::free(grab);

    // Repaints the whole popup for the given hovered row and flushes, so the change shows at once.
    auto paint = [&](long hovered) {
        cairo_t* cr = cairo_create(popSurface);
        paintPopup(cr, request, layout, hovered);
        cairo_destroy(cr);
        cairo_surface_flush(popSurface);
        xcb_flush(conn);
    };
    // Root coordinates to the layout's frame coordinates.
    auto toLayout = [&](int rootX, int rootY) {
        // For example, a popup at root x 300 with bounds.left 10 maps root x 320 to frame x 30.
        return CPoint(rootX - x + layout.bounds.left, rootY - y + layout.bounds.top);
    };

    long hovered = -1;
    long chosen = -1;
    bool done = false;
    bool moved = false;
    paint(hovered);
    // Polls with 5 ms sleeps until a choice, a closing press or a broken connection. Events are
    // read here instead of through handle, so none of them reach the window's own queue while the
    // popup is open.
    while (!done && !broken())
    {
        xcb_generic_event_t* event = xcb_poll_for_event(conn);
        if (event == nullptr)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        switch (event->response_type & 0x7f)
        {
        case XCB_EXPOSE:
            paint(hovered);
            break;
        case XCB_MOTION_NOTIFY:
        {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            const long item = layout.itemAt(toLayout(e->root_x, e->root_y));
            moved = true;
            if (item != hovered)
            {
                hovered = item;
                paint(hovered);
            }
            break;
        }
        case XCB_BUTTON_PRESS:
        {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            // Buttons 1–3 end the popup, and a press outside the items gives -1, which cancels.
            // Wheel buttons are ignored.
            if (e->detail <= 3)
            {
                chosen = layout.itemAt(toLayout(e->root_x, e->root_y));
                done = true;
            }
            break;
        }
        case XCB_BUTTON_RELEASE:
        {
            auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            const long item = layout.itemAt(toLayout(e->root_x, e->root_y));
            // Without motion first, the release of the press that opened the menu would choose
            // whatever item lay under it.
            if (moved && item >= 0)
            {
                chosen = item;
                done = true;
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    // The grab is released and the surface finished before the window it draws on is destroyed.
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    cairo_surface_finish(popSurface);
    cairo_surface_destroy(popSurface);
    xcb_destroy_window(conn, pop);
    xcb_flush(conn);
    return chosen;
}

class XcbPlatform : public Platform
{
public:
    // When create fails, the partly built window is destroyed here and null is returned.
    std::unique_ptr<Window> createWindow(void* parent, int width, int height) override
    {
        auto window = std::make_unique<XcbWindow>();
        if (!window->create(parent, width, height))
            return nullptr;
        return window;
    }
};
} // namespace

std::unique_ptr<Platform> makeXcbPlatform() { return std::make_unique<XcbPlatform>(); }

} // namespace vstgui
