// Opens the instrument's editor through the effect's dispatcher on the off-screen back end, with
// a host callback that records every request and a scripted mouse.
#include "EditorFixture.h"

#include <module_resources/ModuleResources.h>

#include <png.h>

#include <cstring>

// The off-screen platform is installed and the live counts taken before the instance exists, so
// everything the instance makes is counted against these baselines in TearDown.
void EditorTest::SetUp()
{
    vstgui::setPlatform(&platform);
    bitmapsBefore = CBitmap::liveCount();
    viewsBefore = CView::liveCount();
    framesBefore = CFrame::liveCount();
    plugin = std::make_unique<qvtest::vst2::Instance>(createQuorvalin);
    ASSERT_TRUE(*plugin);
    // The lambda captures this, so each recorded request is stamped with the scripted platform's
    // time.
    plugin->host().setClock([this] { return std::uint64_t{platform.now()}; });
    // Drops the requests made while the instance was built, so each test sees only its own.
    clearCalls();
}

void EditorTest::TearDown()
{
    // The editor is closed first, then effClose deletes the effect; only then must the bitmap,
    // view and frame counts return to the baselines.
    if (plugin != nullptr && *plugin)
        dispatch(wire::effEditClose);
    plugin.reset(); // effClose: the effect deletes itself and its editor
    EXPECT_EQ(bitmapsBefore, CBitmap::liveCount());
    EXPECT_EQ(viewsBefore, CView::liveCount());
    EXPECT_EQ(framesBefore, CFrame::liveCount());
    vstgui::setPlatform(nullptr);
}

VstIntPtr EditorTest::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return plugin->dispatch(opcode, index, value, ptr, opt);
}

void EditorTest::open()
{
    // The editor must report 1 for effEditOpen; one idle pass follows so it can draw before the
    // test reads pixels.
    ASSERT_EQ(1, dispatch(wire::effEditOpen, 0, 0, kParent));
    idle();
}

void EditorTest::close() { dispatch(wire::effEditClose); }

void EditorTest::play(const std::vector<vstgui::MouseStep>& steps)
{
    platform.script(steps);
    // At least one idle pass runs, then one more for each step skipToNextStep moves to, and a
    // final one after the script ends.
    do
        idle();
    while (platform.skipToNextStep());
    idle();
}

// A press followed by a release at the same point, 20 ms each.
void EditorTest::click(CCoord x, CCoord y, long buttons) { play({{x, y, buttons, 20}, {x, y, 0, 20}}); }

std::uint32_t EditorTest::pixel(int x, int y) const
{
    cairo_surface_t* s = frame()->getBackBuffer();
    // Flushing makes pending drawing visible before reading the surface's bytes directly.
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t v;
    // Four bytes per pixel, copied as one native 32-bit word, which for a cairo ARGB32 surface
    // reads as 0xAARRGGBB.
    std::memcpy(&v, row + 4 * x, 4);
    return v;
}

std::vector<std::uint32_t> EditorTest::region(const CRect& r) const
{
    std::vector<std::uint32_t> out;
    // Row-major, with the right and bottom edges excluded.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            out.push_back(pixel(x, y));
    return out;
}

std::vector<HostCall> EditorTest::callsOf(VstInt32 opcode) const { return plugin->host().callsOf(opcode); }

std::vector<HostCall> EditorTest::editCalls() const
{
    std::vector<HostCall> out;
    // Keeps the host's order, so a begin, automate, end sequence can be checked as it happened.
    for (const HostCall& c : plugin->host().calls())
        if (c.opcode == wire::audioMasterAutomate || c.opcode == wire::audioMasterBeginEdit || c.opcode == wire::audioMasterEndEdit)
            out.push_back(c);
    return out;
}

void EditorTest::clearCalls() { plugin->host().clear(); }

std::uint32_t Picture::argb(int x, int y) const
{
    const std::uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    // Bytes R, G, B, A become 0xAARRGGBB: 10, 20, 30, 255 give 0xFF0A141E.
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

Picture loadSkinPicture(int id)
{
    Picture picture;
    const qv::ModuleResource res = qv::findModuleResource("PNG", id);
    // A missing resource, an unreadable header or a failed decode all give an empty Picture with
    // width and height 0.
    if (res.data == nullptr)
        return picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, res.data, res.size))
        return picture;
    // Asks libpng to convert whatever the PNG holds into 8-bit RGBA, four bytes per pixel, rows
    // packed (stride 0).
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
        return Picture{};
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}
