// The editor in a real X11 window, as a VST 2.4 host shows it: Quorvalin.so loaded through its
// entry point, effEditOpen with an X11 parent window, real pointer events from the XTEST
// extension, and a screenshot compared loosely with the skin.
#include <Vst2Host.h>

#include <gtest/gtest.h>

#include "FontCaches.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status...) would clash with the test framework: last.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

namespace
{
using qvtest::vst2::HostCall;
using qvtest::vst2::Instance;
using qvtest::vst2::Module;

const Module& instrumentModule()
{
    static const Module module(QV_VST2_MODULE);
    return module;
}

// A test host keeps X errors (of its own requests) from ending the process.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class EditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            GTEST_SKIP() << "no X display";
        if (int ev, err, major, minor; !XTestQueryExtension(display, &ev, &err, &major, &minor))
            GTEST_SKIP() << "no XTEST extension";
        XSetErrorHandler(ignoreXErrors);
        ASSERT_TRUE(instrumentModule().isLoaded()) << instrumentModule().error();
        plugin = std::make_unique<Instance>(instrumentModule());
        ASSERT_TRUE(*plugin);
        effect = plugin->get();

        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True; // no window manager under Xvfb: place it ourselves
        attributes.background_pixel = BlackPixel(display, screen);
        parent = XCreateWindow(display, RootWindow(display, screen), 0, 0, 380, 260, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, parent);
        XSync(display, False);
    }

    void TearDown() override
    {
        if (effect != nullptr)
            dispatch(wire::effEditClose);
        plugin.reset(); // effClose
        effect = nullptr;
        if (display != nullptr)
        {
            if (parent != 0)
                XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    }
    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }
    // Host idle at about 30 Hz for a while.
    void idleFor(int ms)
    {
        for (int t = 0; t < ms; t += 30)
        {
            dispatch(wire::effEditIdle);
            pause(30);
        }
    }
    // A press and release of the left button at x, y of the editor, through the server.
    void clickAt(Display* d, int x, int y)
    {
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
    }
    bool sounding()
    {
        std::vector<float> left(4096), right(4096);
        float* channels[] = {left.data(), right.data()};
        plugin->renderInPlace(channels, 4096);
        float peak = 0.0f;
        for (float v : left)
            peak = std::max(peak, std::fabs(v));
        return peak > 1e-4f;
    }
    // Mean absolute difference per channel between the window and a skin picture, over r.
    double differenceFromSkin(const char* file, int top, int bottom, int pictureTop)
    {
        cairo_surface_t* skin = cairo_image_surface_create_from_png((std::string(QV_SKIN_DIR) + "/" + file).c_str());
        EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(skin));
        XImage* shot = XGetImage(display, parent, 0, top, 380, static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        EXPECT_NE(nullptr, shot);
        double sum = 0.0;
        long count = 0;
        if (shot != nullptr && cairo_surface_status(skin) == CAIRO_STATUS_SUCCESS)
        {
            const unsigned char* data = cairo_image_surface_get_data(skin);
            const int stride = cairo_image_surface_get_stride(skin);
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < 380; ++x)
                {
                    if (x >= 290 && y >= 185) // the knob and its surroundings
                        continue;
                    const unsigned long p = XGetPixel(shot, x, y - top);
                    std::uint32_t s;
                    std::memcpy(&s, data + (y - top + pictureTop) * stride + 4 * x, 4);
                    for (int shift : {0, 8, 16})
                        sum += std::abs(int((p >> shift) & 0xff) - int((s >> shift) & 0xff));
                    count += 3;
                }
        }
        if (shot != nullptr)
            XDestroyImage(shot);
        cairo_surface_destroy(skin);
        return count > 0 ? sum / double(count) : 255.0;
    }

    // The last value the host was told for parameter `index` (-1 when none).
    float lastAutomated(VstInt32 index) const
    {
        float value = -1.0f;
        for (const HostCall& call : plugin->host().callsOf(wire::audioMasterAutomate))
            if (call.index == index)
                value = call.opt;
        return value;
    }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<Instance> plugin;
    AEffect* effect = nullptr;
};
} // namespace

TEST_F(EditorWindowTest, OpensShowsTheSkinAndPlaysOnAClick)
{
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
    idleFor(300);
    EXPECT_LT(differenceFromSkin("skin_10000.png", 75, 260, 75), 4.0);
    EXPECT_LT(differenceFromSkin("skin_10006.png", 0, 68, 0), 4.0);

    ASSERT_FALSE(sounding());
    clickAt(display, 30, 240);
    idleFor(200);
    EXPECT_TRUE(sounding());
}

TEST_F(EditorWindowTest, ChannelMenuPopupChoosesWithTheRealPointer)
{
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
    idleFor(200);
    clickAt(display, 190, 35); // the page button
    idleFor(200);
    EXPECT_LT(differenceFromSkin("skin_10005.png", 75, 200, 75), 4.0);

    clickAt(display, 268, 220); // the channel menu: its popup runs inside the next idle pass
    // The host is blocked in that pass, so another connection plays the user: entry 5 lies
    // 5.5 items of 17 pixels below the box.
    std::thread user([this] {
        Display* d = XOpenDisplay(nullptr);
        const int x = 250, y = 230 + 5 * 17 + 8;
        // Wait (at most 10 s) until the popup's own window lies under the entry.
        const Window root = DefaultRootWindow(d);
        for (int waited = 0; waited < 10000; waited += 20)
        {
            Window child = 0;
            int cx = 0, cy = 0;
            XTranslateCoordinates(d, root, root, x, y, &cx, &cy, &child);
            if (child != 0 && child != parent)
                break;
            pause(20);
        }
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XSync(d, False);
        pause(50);
        clickAt(d, x, y);
        XCloseDisplay(d);
    });
    idleFor(100);
    user.join();
    EXPECT_FLOAT_EQ(0.4234026f, lastAutomated(3));
    EXPECT_FLOAT_EQ(0.4234026f, effect->getParameter(effect, 3));
}

// The knob's double click is judged from the server's time stamps and positions of the presses,
// however late the host's idle pass hands them over: here the presses all wait in the queue
// until the gesture is over, or the host idles at 10 Hz meanwhile.
TEST_F(EditorWindowTest, KnobDoubleClickCountsFromThePressesEvenWhenDeliveredLate)
{
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
    idleFor(200);
    constexpr int x = 316, y = 212; // the knob
    struct Case
    {
        const char* name;
        int gapMs;     // from the first press to the second
        int awayBy;    // pixels the pointer goes right and comes back between the presses
        int secondAt;  // pixels right of the first press where the second one is
        bool idleMeanwhile;
        bool resets;
    } cases[] = {
        {"60 ms apart, delivered together", 60, 0, 0, false, true},
        {"440 ms apart, delivered together", 440, 0, 0, false, false},
        {"480 ms apart, host idling at 10 Hz", 480, 0, 0, true, false},
        {"pointer out by 3 pixels and back", 60, 3, 0, false, false},
        {"second press 3 pixels away", 60, 0, 3, false, false},
    };
    for (const Case& c : cases)
    {
        effect->setParameter(effect, 1, 0.9f);
        idleFor(60);
        std::atomic<bool> done{false};
        std::thread user([&] {
            Display* d = XOpenDisplay(nullptr);
            const int screen = DefaultScreen(d);
            auto press = [&](int px) {
                XTestFakeMotionEvent(d, screen, px, y, CurrentTime);
                XTestFakeButtonEvent(d, 1, True, CurrentTime);
                XTestFakeButtonEvent(d, 1, False, CurrentTime);
                XSync(d, False);
            };
            press(x);
            if (c.awayBy != 0)
            {
                XTestFakeMotionEvent(d, screen, x + c.awayBy, y, CurrentTime);
                XSync(d, False);
                pause(5);
                XTestFakeMotionEvent(d, screen, x, y, CurrentTime);
                XSync(d, False);
            }
            pause(c.gapMs);
            press(x + c.secondAt);
            XCloseDisplay(d);
            done = true;
        });
        while (c.idleMeanwhile && !done)
        {
            dispatch(wire::effEditIdle);
            pause(100);
        }
        user.join();
        idleFor(1000);
        EXPECT_EQ(c.resets ? 0.0f : 0.9f, effect->getParameter(effect, 1)) << c.name;
    }
}

// Presses sent with XSendEvent carry whatever time their sender wrote. However they are stamped,
// the host's idle call that handles one returns within the double-click time and a poll: a
// stamp ahead of the server's clock counts as now, and a press stamped before the first is no
// second click. A watchdog moves the pointer when an idle call holds on, so that a wait that
// only the pointer can end fails the test instead of hanging it.
TEST_F(EditorWindowTest, KnobDoubleClickWaitEndsWhateverThePressesAreStamped)
{
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
    constexpr int x = 316, y = 212; // the knob
    const int screen = DefaultScreen(display);
    XTestFakeMotionEvent(display, screen, x, y, CurrentTime);
    XSync(display, False);
    idleFor(200);

    Window root = 0, above = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &above, &children, &count);
    const Window editorWindow = count > 0 ? children[count - 1] : 0;
    if (children != nullptr)
        XFree(children);
    ASSERT_NE(0u, editorWindow);

    // The server's time: a zero-length change of a property of our own window is stamped with it.
    const Atom clockAtom = XInternAtom(display, "_QV_TEST_CLOCK", False);
    XSelectInput(display, parent, PropertyChangeMask);
    auto serverTime = [&]() -> std::uint32_t {
        XChangeProperty(display, parent, clockAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent e;
        XWindowEvent(display, parent, PropertyChangeMask, &e);
        return static_cast<std::uint32_t>(e.xproperty.time);
    };
    auto sendPress = [&](std::uint32_t stamp) {
        XEvent e{};
        e.xbutton.type = ButtonPress;
        e.xbutton.display = display;
        e.xbutton.window = editorWindow;
        e.xbutton.root = RootWindow(display, screen);
        e.xbutton.time = stamp;
        e.xbutton.x = e.xbutton.x_root = x;
        e.xbutton.y = e.xbutton.y_root = y;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        XSendEvent(display, editorWindow, False, ButtonPressMask, &e);
        XSync(display, False);
    };
    // Idle passes at about 30 Hz; the longest one, in milliseconds.
    auto longestIdle = [&](int passes) {
        long longest = 0;
        for (int pass = 0; pass < passes; ++pass)
        {
            std::atomic<bool> returned{false};
            std::thread watchdog([&] {
                for (int t = 0; t < 3000 && !returned; t += 10)
                    pause(10);
                if (returned)
                    return;
                Display* d = XOpenDisplay(nullptr);
                XTestFakeMotionEvent(d, DefaultScreen(d), x + 10, y, CurrentTime);
                XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
                XCloseDisplay(d);
            });
            const auto before = std::chrono::steady_clock::now();
            dispatch(wire::effEditIdle);
            const auto took = std::chrono::steady_clock::now() - before;
            returned = true;
            watchdog.join();
            longest = std::max(longest, static_cast<long>(
                                            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            pause(30);
        }
        return longest;
    };

    constexpr std::int64_t kAhead10Min = 600000;
    struct Case
    {
        const char* name;
        bool firstAbsolute; // stamps: absolute, or relative to the server's time when sent
        std::int64_t first;
        bool twoPresses;
        std::int64_t second; // relative to the server's time when sent
        bool resets;
    } cases[] = {
        {"one press 10 minutes ahead", false, kAhead10Min, false, 0, false},
        {"one press 24.8 days ahead", false, INT32_MAX, false, 0, false},
        {"one press at 0 (CurrentTime)", true, 0, false, 0, false},
        {"two presses 10 minutes ahead", false, kAhead10Min, true, kAhead10Min, true},
        {"second press stamped a second before the first", false, 0, true, -1000, false},
        {"second press stamped 200 ms after the first", false, 0, true, 200, true},
    };
    long longestAhead = 0;
    for (const Case& c : cases)
    {
        effect->setParameter(effect, 1, 0.9f);
        idleFor(60);
        const std::uint32_t now = serverTime();
        sendPress(static_cast<std::uint32_t>(c.firstAbsolute ? c.first : now + c.first));
        if (c.twoPresses)
            sendPress(static_cast<std::uint32_t>(now + c.second));
        const long longest = longestIdle(8);
        if (!c.firstAbsolute && c.first > 0)
            longestAhead = std::max(longestAhead, longest);
        std::printf("%s: longest idle call %ld ms\n", c.name, longest);
        // 400 ms and a poll; generous for a loaded machine, and far below a wait without end.
        EXPECT_LT(longest, 2000) << c.name;
        EXPECT_EQ(c.resets ? 0.0f : 0.9f, effect->getParameter(effect, 1)) << c.name;
    }
    std::printf("longest idle call with presses stamped ahead: %ld ms\n", longestAhead);
}

TEST_F(EditorWindowTest, ParentsThatAreNoWindowsFailCleanly)
{
    for (std::uintptr_t bad : {std::uintptr_t{0}, std::uintptr_t{0x7ffffff0}, std::uintptr_t{0x1234567890},
                               static_cast<std::uintptr_t>(RootWindow(display, 0)) + 0x100000})
        EXPECT_EQ(0, dispatch(wire::effEditOpen, reinterpret_cast<void*>(bad))) << bad;
    dispatch(wire::effEditIdle);
    dispatch(wire::effEditClose);
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
    idleFor(60);
}

TEST_F(EditorWindowTest, CloseToleratesAParentThatIsAlreadyGone)
{
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
        dispatch(wire::effEditIdle);
        dispatch(wire::effEditClose);
    }
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle()));
    idleFor(60);
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = 0;
    idleFor(60);
    dispatch(wire::effEditClose);
}
