// Text display and option menu controls, the option-menu scheme, and the popup's layout and
// painting that both back ends share.
#include <vstgui/Platform.h>
#include <vstgui/vstgui.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vstgui
{

// Each named size maps to a fixed pixel height. The system, normal and symbol fonts, and the count
// marker, all fall through to 12. CDrawContext::setFont uses the same value whenever it is passed
// no positive size.
double fontPixelSize(CFont font)
{
    switch (font)
    {
    case kNormalFontVeryBig:
        return 18.0;
    case kNormalFontBig:
        return 14.0;
    case kNormalFontSmall:
        return 11.0;
    case kNormalFontSmaller:
        return 10.0;
    case kNormalFontVerySmall:
        return 9.0;
    case kSystemFont:
    case kNormalFont:
    case kSymbolFont:
    case kNumStandardFonts:
        break;
    }
    return 12.0;
}

// fontconfig maps Arial to an Arial-metric face (Liberation Sans on Debian).
const char* fontFamily(CFont font) { return font == kSymbolFont ? "Symbol" : "Arial"; }

namespace
{
// This is the horizontal inset of each entry's text. layoutPopup adds it on both sides of the
// widest entry, while paintPopup indents by it once, on the left.
constexpr CCoord kPopupPadding = 8;

// Scales each 0–255 channel to cairo's 0–1, as CDrawContext::applyColor does, for code that holds
// only a bare cairo context.
void setColor(cairo_t* cr, const CColor& c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}
} // namespace

// Each row is the font's rounded pixel size plus 6, so the default 12 gives 18-pixel rows. The
// popup opens just below the anchor, with left edges aligned. Its width is the larger of the
// anchor's width and the widest entry plus padding on both sides. For example, an anchor 60 wide
// and a widest text of 71.3 give ceil 72 + 16 = 88. An empty entry list still gets one row of
// height.
PopupLayout layoutPopup(const PopupRequest& request)
{
    PopupLayout layout;
    const double size = fontPixelSize(request.scheme.font);
    layout.itemHeight = static_cast<CCoord>(std::lround(size)) + 6;
    // Measure the widest entry with the popup's own font.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    // A 1×1 scratch surface supplies a context for measuring text before any popup window exists.
    // Both the context and the surface are destroyed before returning.
    cairo_t* cr = cairo_create(scratch);
    cairo_select_font_face(cr, fontFamily(request.scheme.font), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    double widest = 0.0;
    for (const std::string& entry : request.entries)
    {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, entry.c_str(), &ext);
        // Measures by x_advance, the pen movement, which drawString and paintPopup also place text
        // by, so the measured width matches the drawn one.
        widest = std::max(widest, ext.x_advance);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    const CCoord width = std::max<CCoord>(request.anchor.width(), static_cast<CCoord>(std::ceil(widest)) + 2 * kPopupPadding);
    const CCoord count = static_cast<CCoord>(request.entries.size());
    // The bounds are in the anchor's frame coordinates. XcbWindow::popup turns them into root
    // coordinates, and the off-screen back end compares them as they are.
    layout.bounds = CRect(request.anchor.left, request.anchor.bottom, request.anchor.left + width,
                          request.anchor.bottom + std::max<CCoord>(count, 1) * layout.itemHeight);
    return layout;
}

// Returns -1 outside the bounds. Otherwise it returns the offset from the top divided by the row
// height, truncated to a row. For example, top 100 with 18-pixel rows puts a point at v 137 in row
// 37/18 → 2. With no entries the single spare row still answers 0, which COptionMenu::takeFocus
// filters with its entry-count check.
long PopupLayout::itemAt(const CPoint& p) const
{
    if (!bounds.pointInside(p) || itemHeight <= 0)
        return -1;
    return (p.v - bounds.top) / itemHeight;
}

// There is no range check here: any index gives a row-sized rectangle measured from bounds.top.
CRect PopupLayout::itemRect(long index) const
{
    const CCoord top = bounds.top + static_cast<CCoord>(index) * itemHeight;
    return CRect(bounds.left, top, bounds.right, top + itemHeight);
}

// Paints in the popup's own coordinates, with the origin at the bounds' top-left, so cr must
// target a surface the size of layout.bounds. It uses the same face and size that layoutPopup
// measured with, so every entry fits the computed width.
void paintPopup(cairo_t* cr, const PopupRequest& request, const PopupLayout& layout, long hovered)
{
    const CColor& scheme = request.scheme.background;
    setColor(cr, scheme);
    cairo_paint(cr);
    const double size = fontPixelSize(request.scheme.font);
    cairo_select_font_face(cr, fontFamily(request.scheme.font), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    for (size_t i = 0; i < request.entries.size(); ++i)
    {
        const long index = static_cast<long>(i);
        CRect r = layout.itemRect(index);
        // itemRect answers in frame coordinates, so subtracting the bounds' origin moves each row
        // onto the popup surface.
        r.left -= layout.bounds.left;
        r.right -= layout.bounds.left;
        r.top -= layout.bounds.top;
        r.bottom -= layout.bounds.top;
        if (index == hovered)
        {
            setColor(cr, request.scheme.selection);
            cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
            cairo_fill(cr);
        }
        // The current entry takes the highlight text colour even when it is not hovered, marking
        // it without a selection fill.
        setColor(cr, index == hovered || index == request.current ? request.scheme.hiliteText : request.scheme.text);
        // Centres ascent minus descent in the row and rounds to a whole pixel, the same baseline
        // formula CDrawContext::drawString uses.
        cairo_move_to(cr, r.left + kPopupPadding, std::round(r.top + (r.height() + font.ascent - font.descent) / 2.0));
        cairo_show_text(cr, request.entries[i].c_str());
    }
    // A hairline border keeps the popup apart from whatever lies under it.
    setColor(cr, request.scheme.disableText);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel inset puts the 1-pixel line on pixel centres, so it covers exactly the
    // outermost ring of pixels.
    cairo_rectangle(cr, 0.5, 0.5, layout.bounds.width() - 1.0, layout.bounds.height() - 1.0);
    cairo_stroke(cr);
}

} // namespace vstgui

CParamDisplay::CParamDisplay(const CRect& viewSize, CBitmap* background, long styleFlags)
    : CControl(viewSize, nullptr, 0, background), style(styleFlags)
{
}

// Passing null to drawText paints only the background or frame, never text.
void CParamDisplay::draw(CDrawContext* context)
{
    drawText(context, nullptr);
    setDirty(false);
}

// The background comes from newBack when it is given, else from the control's own bitmap, else
// from a backColor fill framed in frameColor. Text follows only for a non-null string. A size of 0
// lets fontPixelSize choose the height for fontID, and opaque 0 keeps the background just painted.
void CParamDisplay::drawText(CDrawContext* context, char* string, CBitmap* newBack)
{
    if (context == nullptr)
        return;
    if (newBack != nullptr)
        newBack->draw(context, size);
    else if (pBackground != nullptr)
        pBackground->draw(context, size);
    else
    {
        context->setFillColor(backColor);
        context->fillRect(size);
        context->setFrameColor(frameColor);
        context->drawRect(size);
    }
    if (string == nullptr)
        return;
    context->setFont(fontID, 0, txtFace);
    context->setFontColor(fontColor);
    context->drawString(string, size, 0, horiTxtAlign);
}

COptionMenuScheme::COptionMenuScheme()
    : background{255, 255, 255, 255}, selection{0, 0, 255, 255}, text{0, 0, 0, 255},
      hiliteText{255, 255, 255, 255}, disableText{128, 128, 128, 255}
{
}

void COptionMenuScheme::setColors(CColor newBackground, CColor newSelection, CColor newText, CColor newHilite,
                                  CColor newDisable)
{
    background = newBackground;
    selection = newSelection;
    text = newText;
    hiliteText = newHilite;
    disableText = newDisable;
}

// The remember here is paired with the forget in the destructor, for the click bitmap only.
COptionMenu::COptionMenu(const CRect& viewSize, CControlListener* controlListener, long controlTag,
                         CBitmap* background, CBitmap* clickBackground, long styleFlags)
    : CParamDisplay(viewSize, background, styleFlags), bgWhenClick(clickBackground)
{
    listener = controlListener;
    tag = controlTag;
    if (bgWhenClick != nullptr)
        bgWhenClick->remember();
}

COptionMenu::~COptionMenu()
{
    if (bgWhenClick != nullptr)
        bgWhenClick->forget();
}

// A null text is stored as an empty entry, so indices still match the order of calls. Duplicates
// are kept, and the result is always true.
bool COptionMenu::addEntry(const char* text)
{
    entries.emplace_back(text != nullptr ? text : "");
    return true;
}

// An out-of-range index gives null. The pointer lives only until entries is next changed.
const char* COptionMenu::getEntry(long index) const
{
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return entries[static_cast<size_t>(index)].c_str();
}

// Keeps value and currentIndex in step. An out-of-range index leaves both untouched and returns
// false.
bool COptionMenu::setCurrent(long index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    currentIndex = index;
    value = static_cast<float>(index);
    return true;
}

// The value is stored as given, but currentIndex moves only for values in [0, count), truncated.
// For example, 2.7 selects entry 2 while value stays 2.7.
void COptionMenu::setValue(float newValue)
{
    value = newValue;
    if (newValue >= 0.0f && newValue < static_cast<float>(getNbEntries()))
        currentIndex = static_cast<long>(newValue);
}

void COptionMenu::setScheme(const COptionMenuScheme* newScheme)
{
    if (newScheme == nullptr)
        return;
    scheme.setColors(newScheme->background, newScheme->selection, newScheme->text, newScheme->hiliteText,
                     newScheme->disableText);
    scheme.setFont(newScheme->font);
}

// When there is no valid current entry, getEntry's null leaves only the background drawn. drawText
// only reads the string.
void COptionMenu::draw(CDrawContext* context)
{
    const char* text = getEntry(currentIndex);
    drawText(context, const_cast<char*>(text));
    setDirty(false);
}

// A buttons value of -1 means the live state is read from the context. Only left, right or kApple
// opens the popup. This beginEdit is matched by the endEdit at the end of takeFocus.
void COptionMenu::mouse(CDrawContext* context, CPoint& where, long buttons)
{
    (void)where;
    if (!mouseEnabled || context == nullptr)
        return;
    lastButton = buttons == -1 ? context->getMouseButtons() : buttons;
    if (!(lastButton & (kLButton | kRButton | kApple)))
        return;
    beginEdit();
    takeFocus(context);
}

// Blocks inside the window's popup until it returns. Only a chosen index within the entries
// updates value and currentIndex and notifies the listener; -1 changes nothing. The view is marked
// dirty after any popup, and endEdit runs even when there is no window.
void COptionMenu::takeFocus(CDrawContext* context)
{
    vstgui::Window* window = frame != nullptr ? frame->getWindow() : nullptr;
    if (window != nullptr && context != nullptr)
    {
        vstgui::PopupRequest request;
        request.entries = entries;
        request.current = currentIndex;
        request.anchor = size;
        request.scheme.setColors(scheme.background, scheme.selection, scheme.text, scheme.hiliteText,
                                 scheme.disableText);
        request.scheme.setFont(scheme.font);
        const long chosen = window->popup(request);
        if (chosen >= 0 && chosen < getNbEntries())
        {
            value = static_cast<float>(chosen);
            currentIndex = chosen;
            if (listener != nullptr)
                listener->valueChanged(context, this);
        }
        setDirty(true);
    }
    endEdit();
}
