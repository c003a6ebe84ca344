// An editor open that fails at any allocation leaves nothing behind: each allocation of an open
// (every operator new of the program and every window-system or drawing resource the toolkit
// takes) is made to fail in turn, on the off-screen back end and in a real X11 parent window.
#include "QuorvalinPlugin.h"
#include "uEditor.h"

#include <Vst2Host.h>
#include <vst2kit/AudioEffect.h>
#include <vstgui/OffscreenPlatform.h>
#include <vstgui/Platform.h>

#include <gtest/gtest.h>

#include "FontCaches.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>

// Xlib's macros (None, Bool, Status...) would clash with the test framework: last.
#include <X11/Xlib.h>

namespace
{
// -1: no fault armed. Otherwise the number of allocations still granted before one fails; the
// failing one disarms it. Counted on the arming thread only.
thread_local long grantsLeft = -1;
thread_local long allocationsSeen = 0;
thread_local bool faultHit = false;

bool grant()
{
    if (grantsLeft < 0)
        return true;
    ++allocationsSeen;
    if (grantsLeft-- > 0)
        return true;
    faultHit = true;
    return false;
}

void* allocate(std::size_t size)
{
    return grant() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}

void armFault(long allocationIndex)
{
    allocationsSeen = 0;
    faultHit = false;
    grantsLeft = allocationIndex;
}

// True when the armed allocation was reached (and failed).
bool disarmFault()
{
    grantsLeft = -1;
    return faultHit;
}
} // namespace

// These replacements pair malloc with free throughout; GCC cannot see that across them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace
{
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

int openDescriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        (void)entry;
        ++n;
    }
    return n;
}

enum class BackEnd
{
    Offscreen,
    X11
};

class EditorOpenFailureTest : public ::testing::TestWithParam<BackEnd>
{
protected:
    void SetUp() override
    {
        if (GetParam() == BackEnd::X11)
        {
            display = XOpenDisplay(nullptr);
            if (display == nullptr)
                GTEST_SKIP() << "no X display";
            XSetErrorHandler(ignoreXErrors);
            // Never mapped: the editor's window lives in it unseen, beside other window tests.
            parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 380, 260, 0, 0, 0);
            XSync(display, False);
            parentHandle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
        }
        else
        {
            vstgui::setPlatform(&platform);
            parentHandle = reinterpret_cast<void*>(std::uintptr_t{0x5151});
        }
        vstgui::setResourceGate(grant);
        plugin = std::make_unique<qvtest::vst2::Instance>(createQuorvalin);
        ASSERT_TRUE(*plugin);
        // One showing first, so that what the toolkit sets up once per process is there.
        ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle));
        dispatch(wire::effEditIdle);
        dispatch(wire::effEditClose);
        bitmaps = CBitmap::liveCount();
        views = CView::liveCount();
        frames = CFrame::liveCount();
        descriptors = openDescriptors();
    }

    void TearDown() override
    {
        plugin.reset(); // effClose
        vstgui::setResourceGate(nullptr);
        vstgui::setPlatform(nullptr);
        if (display != nullptr)
        {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    VstIntPtr dispatch(VstInt32 opcode, void* ptr = nullptr) { return plugin->dispatch(opcode, 0, 0, ptr); }
    uEditor* editor() const { return static_cast<uEditor*>(AudioEffect::fromAeffect(plugin->get())->getEditor()); }

    // Child windows of the parent once the server has caught up with the editor's connection
    // (it notices a closed connection on its own time): waits up to five seconds for none.
    unsigned childWindows()
    {
        unsigned count = 0;
        for (int waited = 0; waited <= 5000; waited += 10)
        {
            Window root = 0, parentOfParent = 0;
            Window* children = nullptr;
            count = 0;
            XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
            if (children != nullptr)
                XFree(children);
            if (count == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return count;
    }

    void expectNothingLeft(long n)
    {
        EXPECT_EQ(nullptr, editor()->getFrame()) << n;
        EXPECT_EQ(nullptr, editor()->getVolumeKnob()) << n;
        EXPECT_EQ(0, editor()->getControlCount()) << n;
        EXPECT_EQ(bitmaps, CBitmap::liveCount()) << n;
        EXPECT_EQ(views, CView::liveCount()) << n;
        EXPECT_EQ(frames, CFrame::liveCount()) << n;
        if (display != nullptr)
        {
            EXPECT_EQ(0u, childWindows()) << n;
            EXPECT_EQ(descriptors, openDescriptors()) << n << ": the X connection stayed open";
        }
        else
            EXPECT_EQ(0, platform.windowsOpen()) << n;
    }

    vstgui::OffscreenPlatform platform;
    Display* display = nullptr;
    Window parent = 0;
    void* parentHandle = nullptr;
    std::unique_ptr<qvtest::vst2::Instance> plugin;
    int bitmaps = 0, views = 0, frames = 0, descriptors = 0;
};
} // namespace

TEST_P(EditorOpenFailureTest, EachAllocationFailingInTurnLeavesNothingBehind)
{
    long n = 0;
    for (;; ++n)
    {
        armFault(n);
        const VstIntPtr opened = dispatch(wire::effEditOpen, parentHandle);
        if (!disarmFault())
        {
            // The open made fewer than n + 1 allocations: every one of them has failed once.
            EXPECT_EQ(1, opened);
            dispatch(wire::effEditClose);
            break;
        }
        EXPECT_EQ(0, opened) << "allocation " << n << " failed, yet the open answered success";
        expectNothingLeft(n);
        dispatch(wire::effEditIdle); // idle and close after a failed open do nothing
        dispatch(wire::effEditClose);
        // The next open works and shows the effect's values.
        plugin->setParameter(1, 0.25f);
        ASSERT_EQ(1, dispatch(wire::effEditOpen, parentHandle)) << n;
        dispatch(wire::effEditIdle);
        EXPECT_FLOAT_EQ(0.25f, editor()->getVolumeKnob()->getValue());
        dispatch(wire::effEditClose);
        expectNothingLeft(n);
        if (HasFailure())
            break;
    }
    // Seven decoded bitmaps, a window, its buffers and five controls: far more than a handful.
    EXPECT_GT(n, 30);
    RecordProperty("allocations", static_cast<int>(n));
    std::printf("an open made %ld allocations\n", n);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, EditorOpenFailureTest, ::testing::Values(BackEnd::Offscreen, BackEnd::X11),
                         [](const ::testing::TestParamInfo<BackEnd>& backEnd) {
                             return backEnd.param == BackEnd::X11 ? std::string("X11") : std::string("Offscreen");
                         });
