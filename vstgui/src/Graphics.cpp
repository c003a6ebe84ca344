// Geometry helpers, bitmaps decoded with libpng into cairo surfaces, and the draw context that
// the views paint and read the mouse through.
#include "Surfaces.h"

#include <vstgui/Platform.h>
#include <vstgui/vstgui.h>

#include <module_resources/ModuleResources.h>

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
std::atomic<int> liveBitmaps{0};

// Larger pictures than this are refused rather than allocated: no skin comes near it.
constexpr png_uint_32 kMaxBitmapSide = 16384;
constexpr size_t kMaxBitmapPixels = size_t(16) << 20;
} // namespace

void CRect::unite(const CRect& r)
{
    if (r.isEmpty())
        return;
    if (isEmpty())
    {
        *this = r;
        return;
    }
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
}

// Counted only once decoded: a constructor that throws leaves no bitmap behind to count.
CBitmap::CBitmap(long id) : resourceID(id)
{
    if (id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max())
    {
        const qv::ModuleResource res = qv::findModuleResource("PNG", static_cast<int>(id));
        if (res.data != nullptr)
            decode(res.data, res.size);
    }
    ++liveBitmaps;
}

CBitmap::CBitmap(const void* pngData, size_t size)
{
    if (pngData != nullptr)
        decode(pngData, size);
    ++liveBitmaps;
}

CBitmap::~CBitmap()
{
    if (surface != nullptr)
        cairo_surface_destroy(surface);
    --liveBitmaps;
}

int CBitmap::liveCount() { return liveBitmaps.load(); }

namespace
{
struct MemoryReader
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, count);
    reader->offset += count;
}

// libpng reports through these instead of writing to standard error: a picture it rejects is
// simply empty, and its warnings change nothing.
[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    (void)message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp message)
{
    (void)png;
    (void)message;
}

// Decodes straight into a cairo surface's rows; returns null for anything libpng rejects and
// throws std::bad_alloc when the decoder, the pixels or the row table cannot be had. The libpng
// error path jumps back here: only plain C data lives between setjmp and the reads.
cairo_surface_t* decodePng(const unsigned char* data, size_t size)
{
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return nullptr;
    png_structp png = vstgui::resourceGranted()
                          ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning)
                          : nullptr;
    if (png == nullptr)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{data, size, 0};
    // Changed after setjmp and read after a jump: volatile keeps their values defined.
    cairo_surface_t* volatile surface = nullptr;
    png_bytep* volatile rows = nullptr;
    volatile bool outOfMemory = info == nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        std::free(rows);
        if (surface != nullptr)
            cairo_surface_destroy(surface);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        // Thrown only here, after the jump and with libpng's state gone.
        if (outOfMemory)
            throw std::bad_alloc();
        return nullptr;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_set_user_limits(png, kMaxBitmapSide, kMaxBitmapSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (size_t(width) * height > kMaxBitmapPixels)
        png_error(png, "too large");
    // Whatever the file holds becomes 8-bit BGRA, which is cairo's ARGB32 on a little-endian machine.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    (void)passes;
    png_read_update_info(png, info);
    surface = vstgui::createPixelSurface(static_cast<int>(width), static_cast<int>(height));
    if (surface == nullptr)
    {
        outOfMemory = true;
        png_error(png, "no memory");
    }
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    if (vstgui::resourceGranted())
        rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (rows == nullptr)
    {
        outOfMemory = true;
        png_error(png, "no memory");
    }
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * stride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    std::free(rows);
    rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);

    for (png_uint_32 y = 0; y < height; ++y)
    {
        unsigned char* p = pixels + size_t(y) * stride;
        for (png_uint_32 x = 0; x < width; ++x, p += 4)
        {
            const unsigned a = p[3];
            if (a == 0)
                p[0] = p[1] = p[2] = 0;
            else if (a != 255)
            {
                p[0] = static_cast<unsigned char>((p[0] * a + 127) / 255);
                p[1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
                p[2] = static_cast<unsigned char>((p[2] * a + 127) / 255);
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}
} // namespace

void CBitmap::decode(const void* data, size_t size)
{
    surface = decodePng(static_cast<const unsigned char*>(data), size);
    if (surface == nullptr)
        return;
    width = cairo_image_surface_get_width(surface);
    height = cairo_image_surface_get_height(surface);
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset)
{
    if (surface == nullptr || context == nullptr || rect.isEmpty())
        return;
    cairo_t* cr = context->getCairo();
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface, rect.left - offset.h, rect.top - offset.v);
    cairo_paint(cr);
    cairo_restore(cr);
}

CDrawContext::CDrawContext(CFrame* owner, cairo_t* cairo, vstgui::Window* platformWindow)
    : frame(owner), cr(cairo), window(platformWindow)
{
}

void CDrawContext::applyColor(const CColor& c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

void CDrawContext::setFont(CFont font, long size, long style)
{
    fontSize = size > 0 ? static_cast<double>(size) : vstgui::fontPixelSize(font);
    fontStyle = style;
    cairo_select_font_face(cr, vstgui::fontFamily(font),
                           (style & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (style & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, fontSize);
}

void CDrawContext::fillRect(const CRect& rect)
{
    if (rect.isEmpty())
        return;
    applyColor(fillColor);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

void CDrawContext::drawRect(const CRect& rect)
{
    if (rect.isEmpty())
        return;
    applyColor(frameColor);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.width() - 1.0, rect.height() - 1.0);
    cairo_stroke(cr);
}

long CDrawContext::getStringWidth(const char* text)
{
    if (text == nullptr)
        return 0;
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    return static_cast<long>(std::lround(ext.x_advance));
}

void CDrawContext::drawString(const char* text, const CRect& rect, short opaque, CHoriTxtAlign hAlign)
{
    if (text == nullptr || rect.isEmpty())
        return;
    if (opaque)
        fillRect(rect);
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    double x = rect.left;
    if (hAlign == kCenterText)
        x = rect.left + (rect.width() - ext.x_advance) / 2.0;
    else if (hAlign == kRightText)
        x = rect.right - ext.x_advance;
    const double baseline = rect.top + (rect.height() + font.ascent - font.descent) / 2.0;
    applyColor(fontColor);
    cairo_move_to(cr, std::round(x), std::round(baseline));
    cairo_show_text(cr, text);
    if (fontStyle & kUnderlineFace)
    {
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, std::round(x), std::round(baseline) + 1.5);
        cairo_rel_line_to(cr, ext.x_advance, 0);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

long CDrawContext::getMouseButtons() { return window != nullptr ? window->buttons() : 0; }

void CDrawContext::getMouseLocation(CPoint& where)
{
    if (window != nullptr)
        where = window->pointer();
}

unsigned long CDrawContext::getTicks() { return window != nullptr ? window->ticks() : 0; }

bool CDrawContext::waitDoubleClick()
{
    if (window == nullptr)
        return false;
    vstgui::PointerEvent first;
    first.kind = vstgui::PointerEvent::kPress;
    first.buttons = kLButton;
    if (pressKnown)
    {
        first.where = pressWhere;
        first.time = pressTime;
    }
    else
    {
        // Called outside a press the frame hands over: the press is taken to be now, here.
        first.time = window->eventTime();
        first.where = window->pointer();
    }
    const std::uint32_t limit = static_cast<std::uint32_t>(window->doubleClickTime());
    // The stamps decide when they are sane; the local clock ends the wait whatever they say, so a
    // press stamped far ahead (or by a tool with a time of its own) never holds the host's call.
    const unsigned long startedAt = window->ticks();
    // Every event from before `now` is queued by then, so the queue decides up to `now`.
    std::uint32_t now = window->eventTime();
    if (static_cast<std::int32_t>(first.time - now) > 0)
        first.time = now; // stamped ahead of the window system's clock: it happened no later than now
    while (true)
    {
        const int verdict = window->pointerEvents().judgeDoubleClick(first, limit, now);
        if (verdict >= 0)
            return verdict == 1;
        if (static_cast<std::int32_t>(now - first.time) >= static_cast<std::int32_t>(limit))
            return false;
        if (window->ticks() - startedAt >= limit)
            return false;
        window->wait(5);
        now = window->eventTime();
    }
}
