// Draws the instrument's skin at build time: the seven PNG pictures of the editor, with the sizes,
// picture counts and stacking the editor expects, written as 8-bit RGBA.
// Usage: paint_skin <output directory>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Rgb
{
    double r, g, b;
};

// The palette: a dark plum face with a warm accent.
constexpr Rgb kFaceTop{0.16, 0.08, 0.17};
constexpr Rgb kFaceBottom{0.06, 0.02, 0.07};
constexpr Rgb kSettingsTop{0.05, 0.11, 0.16};
constexpr Rgb kSettingsBottom{0.02, 0.04, 0.07};
constexpr Rgb kAccent{0.98, 0.62, 0.22};
constexpr Rgb kInk{0.86, 0.82, 0.88};
constexpr Rgb kDim{0.52, 0.46, 0.56};

void set(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// cairo writes opaque pictures as RGB; the editor's resources are RGBA, so write them ourselves.
bool writeRgba(cairo_surface_t* surface, const std::string& path)
{
    // Flushing first makes all pending drawing reach the pixel memory that is read directly below.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Tightly packed, four bytes a pixel with no row padding, unlike cairo's stride, so each PNG
    // row pointer is just width * 4 bytes past the previous one.
    std::vector<unsigned char> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // ARGB32 is a native-endian 32-bit word, so on a little-endian machine its bytes lie
            // in memory as B, G, R, A; hence red comes from p[2] and blue from p[0].
            const unsigned char* p = data + size_t(y) * size_t(stride) + size_t(x) * 4;
            unsigned char* q = rgba.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const unsigned a = p[3];
            // cairo stores premultiplied colour, and PNG wants it straight: divide by alpha with
            // rounding, e.g. a = 128 and stored 64 gives (16320 + 64) / 128 = 128; a fully
            // transparent pixel becomes 0 rather than dividing by zero.
            auto un = [a](unsigned v) { return static_cast<unsigned char>(a == 0 ? 0 : (v * 255 + a / 2) / a); };
            q[0] = un(p[2]);
            q[1] = un(p[1]);
            q[2] = un(p[0]);
            q[3] = static_cast<unsigned char>(a);
        }
    // Unfiltered rows: the editor decodes these at every open, and unfiltering costs more there
    // than the somewhat larger files cost anywhere.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        std::fprintf(stderr, "paint_skin: cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = rgba.data() + size_t(y) * size_t(width) * 4;
    volatile bool ok = false; // set after setjmp, read after a jump
    // libpng reports an error by jumping back here with a nonzero result, which skips the writing
    // and leaves ok false; a failed create leaves info null and skips it as well.
    if (info != nullptr && !setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // Buffered bytes are written at close, so a failure there still counts as a failed picture.
    if (std::fclose(file) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "paint_skin: cannot write %s\n", path.c_str());
    return ok;
}

void verticalGradient(cairo_t* cr, double x, double y, double w, double h, const Rgb& top, const Rgb& bottom)
{
    // The gradient spans only y to y + h, so a band drawn lower on the surface, such as the
    // pressed header, gets its own full gradient.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

// align 0 starts the text at x, 1 centres it on x and 2 ends it at x, measured by the advance
// width; y is the baseline.
void text(cairo_t* cr, const char* s, double x, double y, double size, const Rgb& c, bool bold = false,
          int align = 0, double alpha = 1.0)
{
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    double left = x;
    if (align == 1)
        left = x - e.x_advance / 2;
    else if (align == 2)
        left = x - e.x_advance;
    set(cr, c, alpha);
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, s);
}

// One-pixel lines every 20 px: columns at x = 10 to 370 from y = 70 down, rows at y = 80 to 240;
// the 0.5 offset centres each line on a pixel so it covers one column at full alpha instead of two
// at half. All go out in a single stroke.
void faint_grid(cairo_t* cr, double alpha)
{
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    for (int x = 10; x < 380; x += 20)
    {
        cairo_move_to(cr, x + 0.5, 70);
        cairo_line_to(cr, x + 0.5, 260);
    }
    for (int y = 80; y < 260; y += 20)
    {
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, 380, y + 0.5);
    }
    cairo_stroke(cr);
}

// The play pad sits in (118, 82)-(261, 218): the area that shows the hover look.
constexpr double kPadX = 189.5, kPadY = 150.0, kPadR = 62.0;

// glow from 0 to 1 scales the halo and the ring and triangle opacity; with glow 0 there is no halo
// and the ring stays at alpha 0.35. pressed thickens the ring from 3 to 5 and fills a smaller
// triangle in the accent.
void padRing(cairo_t* cr, double glow, bool pressed)
{
    // Halo.
    if (glow > 0)
    {
        cairo_pattern_t* halo = cairo_pattern_create_radial(kPadX, kPadY, kPadR - 6, kPadX, kPadY, kPadR + 10);
        cairo_pattern_add_color_stop_rgba(halo, 0, kAccent.r, kAccent.g, kAccent.b, 0.55 * glow);
        cairo_pattern_add_color_stop_rgba(halo, 1, kAccent.r, kAccent.g, kAccent.b, 0);
        cairo_arc(cr, kPadX, kPadY, kPadR + 10, 0, 2 * kPi);
        cairo_set_source(cr, halo);
        cairo_fill(cr);
        cairo_pattern_destroy(halo);
    }
    cairo_set_line_width(cr, pressed ? 5 : 3);
    set(cr, kAccent, 0.35 + 0.65 * glow);
    cairo_arc(cr, kPadX, kPadY, kPadR - 4, 0, 2 * kPi);
    cairo_stroke(cr);
    // The play triangle.
    const double s = pressed ? 24 : 26;
    cairo_move_to(cr, kPadX - s * 0.45, kPadY - s * 0.75);
    cairo_line_to(cr, kPadX + s * 0.85, kPadY);
    cairo_line_to(cr, kPadX - s * 0.45, kPadY + s * 0.75);
    cairo_close_path(cr);
    set(cr, pressed ? kAccent : kInk, 0.5 + 0.5 * glow);
    cairo_fill(cr);
}

// A new image surface starts fully transparent, which the play pictures rely on for everything
// outside the pad.
cairo_surface_t* surface(int w, int h) { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h); }

// Ends one picture: writes it as skin_<id>.png and releases the drawing.
bool finish(cairo_surface_t* s, cairo_t* cr, const std::string& dir, int id)
{
    // The context goes before the write and the surface after it, so neither is kept when writing
    // fails.
    cairo_destroy(cr);
    // The number is the bitmap id the editor loads, e.g. 10000 for the main background.
    const bool ok = writeRgba(s, dir + "/skin_" + std::to_string(id) + ".png");
    cairo_surface_destroy(s);
    return ok;
}

bool mainBackground(const std::string& dir)
{
    // 380 x 260 is the whole window: the editor sizes its frame from this picture's width and
    // height.
    cairo_surface_t* s = surface(380, 260);
    cairo_t* cr = cairo_create(s);
    verticalGradient(cr, 0, 0, 380, 260, kFaceTop, kFaceBottom);
    faint_grid(cr, 0.025);
    // Pad well.
    cairo_arc(cr, kPadX, kPadY, kPadR + 4, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    padRing(cr, 0.0, false);
    text(cr, "PLAY", kPadX, 236, 10, kDim, true, 1);
    // Knob well at (296, 191)-(337, 233).
    cairo_arc(cr, 316.5, 212, 25, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    text(cr, "VOLUME", 316.5, 184, 10, kDim, true, 1);
    text(cr, "-40", 292, 246, 8, kDim, false, 1);
    text(cr, "0 dB", 342, 246, 8, kDim, false, 1);
    return finish(s, cr, dir, 10000);
}

bool settingsBackground(const std::string& dir)
{
    cairo_surface_t* s = surface(380, 260);
    cairo_t* cr = cairo_create(s);
    verticalGradient(cr, 0, 0, 380, 260, kSettingsTop, kSettingsBottom);
    faint_grid(cr, 0.03);
    text(cr, "SETTINGS", 190, 110, 18, kInk, true, 1, 0.9);
    text(cr, "MIDI note-ons start the recording", 190, 132, 11, kDim, false, 1);
    // Panel around the menu and the switch.
    cairo_rectangle(cr, 120.5, 200.5, 200, 58);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Right-aligned so the labels end at 230 and 248, just left of the menu at 238 and the switch
    // at 256.
    text(cr, "MIDI CHANNEL", 230, 224, 10, kInk, true, 2);
    text(cr, "MIDI TRIGGER", 248, 247, 10, kInk, true, 2);
    return finish(s, cr, dir, 10005);
}

// The shared header: 380 x 70, released above, pressed below.
bool pageButton(const std::string& dir)
{
    // Two 70-high images stacked: the editor's kick button takes half the height, so it covers the
    // full-width strip at the top of the window.
    cairo_surface_t* s = surface(380, 140);
    cairo_t* cr = cairo_create(s);
    for (int pressed = 0; pressed < 2; ++pressed)
    {
        const double y = pressed * 70;
        verticalGradient(cr, 0, y, 380, 70, Rgb{0.22, 0.12, 0.24}, Rgb{0.11, 0.05, 0.12});
        if (pressed)
        {
            cairo_rectangle(cr, 0, y, 380, 70);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
            cairo_fill(cr);
        }
        set(cr, kAccent, 0.9);
        cairo_rectangle(cr, 0, y + 68, 380, 2);
        cairo_fill(cr);
        // The pressed look moves every label and the page box one pixel right and down.
        const double shift = pressed ? 1 : 0;
        text(cr, "QUORVALIN", 18 + shift, y + 42 + shift, 24, kInk, true);
        text(cr, "Kestrova", 20 + shift, y + 58 + shift, 10, kDim);
        // The page switch hint at the right.
        cairo_rectangle(cr, 288.5 + shift, y + 22.5 + shift, 74, 26);
        set(cr, pressed ? kAccent : kDim, pressed ? 0.9 : 0.6);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        text(cr, "PAGE", 325 + shift, y + 40 + shift, 11, pressed ? kAccent : kInk, true, 1);
    }
    return finish(s, cr, dir, 10006);
}

// The play area's two looks: transparent but for the pad, released above, pressed below.
bool playBitmap(const std::string& dir, int id, double glow)
{
    // Each of the two images is the full 380 x 260 window, so a pad drawn at the background's
    // coordinates lands exactly over the pad well when the button sits at (0, 0).
    cairo_surface_t* s = surface(380, 520);
    cairo_t* cr = cairo_create(s);
    // With glow 0 (picture 10007) the released image stays empty and the background's ring shows
    // through; picture 10008 uses glow 0.6 as the hover look the editor swaps in.
    if (glow > 0)
        padRing(cr, glow, false);
    // Moves the pen to the lower image, where the pressed look goes.
    cairo_translate(cr, 0, 260);
    padRing(cr, 1.0, true);
    return finish(s, cr, dir, id);
}

// 26 x 52: off above, on below.
bool switchBitmap(const std::string& dir)
{
    // Two 26-pixel images, off above and on below, matching the editor's switch, which takes half
    // the height.
    cairo_surface_t* s = surface(26, 52);
    cairo_t* cr = cairo_create(s);
    for (int on = 0; on < 2; ++on)
    {
        const double y = on * 26;
        // The half-pixel offsets keep the one-pixel outline on whole pixels.
        cairo_rectangle(cr, 1.5, y + 1.5, 23, 23);
        cairo_set_source_rgb(cr, 0.12, 0.10, 0.13);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_arc(cr, 13, y + 13, 6.5, 0, 2 * kPi);
        if (on)
        {
            set(cr, kAccent);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 1, 1, 0.8, 0.8);
        }
        else
        {
            cairo_set_source_rgb(cr, 0.25, 0.22, 0.26);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        }
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    return finish(s, cr, dir, 10001);
}

// 101 pictures of 41 x 42, value 0 at the top: the pointer sweeps 270 degrees.
bool knobStrip(const std::string& dir)
{
    // 101 images of 42 rows make 4242 rows; the editor divides the height by its image count of
    // 101 to get 42 back.
    const int frames = 101, w = 41, h = 42;
    cairo_surface_t* s = surface(w, frames * h);
    cairo_t* cr = cairo_create(s);
    const double cx = 20.5, cy = 21.0, r = 15.0;
    // With y pointing down, cairo angles run clockwise: 0.75 pi is lower left and the 270-degree
    // sweep ends at 2.25 pi, lower right. At i = 50, v = 0.5 and the pointer angle is 1.5 pi,
    // straight up.
    const double start = 0.75 * kPi, sweep = 1.5 * kPi;
    for (int i = 0; i < frames; ++i)
    {
        // save and restore undo each image's translation, so image i is drawn i * 42 rows down
        // rather than summing offsets.
        cairo_save(cr);
        cairo_translate(cr, 0, i * h);
        const double v = i / double(frames - 1);
        // Track and value arc.
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
        cairo_arc(cr, cx, cy, r + 3.5, start, start + sweep);
        cairo_stroke(cr);
        // Image 0 gets no value arc, so value 0 shows only the track.
        if (i > 0)
        {
            set(cr, kAccent);
            cairo_arc(cr, cx, cy, r + 3.5, start, start + sweep * v);
            cairo_stroke(cr);
        }
        // Body.
        cairo_pattern_t* body = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
        cairo_pattern_add_color_stop_rgb(body, 0, 0.34, 0.30, 0.36);
        cairo_pattern_add_color_stop_rgb(body, 1, 0.13, 0.11, 0.14);
        cairo_arc(cr, cx, cy, r - 1, 0, 2 * kPi);
        cairo_set_source(cr, body);
        cairo_fill(cr);
        cairo_pattern_destroy(body);
        // Pointer.
        const double a = start + sweep * v;
        cairo_set_line_width(cr, 2.5);
        set(cr, kInk);
        cairo_move_to(cr, cx + std::cos(a) * 4, cy + std::sin(a) * 4);
        cairo_line_to(cr, cx + std::cos(a) * (r - 3), cy + std::sin(a) * (r - 3));
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    return finish(s, cr, dir, 10004);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: paint_skin <output directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The pictures are drawn one by one and the first failure stops the rest, leaving later files
    // unwritten and an exit status of 1.
    const bool ok = mainBackground(dir) && settingsBackground(dir) && pageButton(dir) &&
                    playBitmap(dir, 10007, 0.0) && playBitmap(dir, 10008, 0.6) && switchBitmap(dir) &&
                    knobStrip(dir);
    // The font caches hold memory until released: leak checkers run this program too.
    cairo_debug_reset_static_data();
    FcFini();
    return ok ? 0 : 1;
}
