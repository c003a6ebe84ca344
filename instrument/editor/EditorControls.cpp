// The instrument's own controls: the Volume knob's drag, the trigger switch's toggle and the
// channel menu's closed box. Each replaces the stock mouse handling of its toolkit base.
#include "EditorControls.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr CColor kBoxColour{24, 0, 24, 255};
constexpr CColor kTextColour{255, 255, 255, 255};
} // namespace

void vrelKnob::mouse(CDrawContext* context, CPoint& where, long buttons)
{
    // Only the left button starts anything, and a control with no parameter tag ignores the mouse
    // entirely.
    if (!mouseEnabled || tag == kNoParameterTag || context == nullptr || !(buttons & kLButton))
        return;

    // Ctrl+left alone, or a double-click, resets to the default. The listener hears of it only
    // when that changes the value.
    if (buttons == (kLButton | kControl) || context->waitDoubleClick())
    {
        value = getDefaultValue();
        if (isDirty() && listener != nullptr)
            listener->valueChanged(context, this);
        return;
    }

    // The value is a function of the total vertical distance from the click: a change of
    // modifiers re-bases it so that it never jumps, and only later movement uses the new step.
    const float range = getMax() - getMin();
    float base = value;
    const CCoord startY = where.v;
    // Without Shift, a drag of 200 pixels covers the whole range; with Shift it takes 10000.
    float step = (buttons & kShift) ? range / 10000.0f : range / 200.0f;
    beginEdit();
    // The impossible last position makes the first pass apply the click position right away.
    CPoint lastPosition(-1, -1);
    long currentButtons = buttons;
    long b = 0;
    do
    {
        b = context->getMouseButtons();
        if (where != lastPosition)
        {
            const float dy = static_cast<float>(startY - where.v);
            if (b != currentButtons)
            {
                const float newStep = (b & kShift) ? range / 10000.0f : range / 200.0f;
                // Range 1, step 0.005 and dy 40 give base + 0.2. Pressing Shift then moves base by
                // (0.005 - 0.0001) × 40 = 0.196, and 40 × 0.0001 + base + 0.196 is again base +
                // 0.2.
                base += (step - newStep) * dy;
                step = newStep;
                currentButtons = b;
            }
            value = dy * step + base;
            // bounceValue keeps the value within the control's minimum and maximum before the
            // listener sees it.
            bounceValue();
            if (listener != nullptr)
                listener->valueChanged(context, this);
            lastPosition = where;
        }
        getMouseLocation(context, where);
        doIdleStuff();
    } while (b & kLButton);
    endEdit();
}

void vrelOnOff::mouse(CDrawContext* context, CPoint& where, long buttons)
{
    (void)where;
    if (!mouseEnabled || tag == kNoParameterTag || context == nullptr)
        return;
    // A button value of -1 means the buttons are read from the context now.
    if (buttons == -1)
        buttons = context->getMouseButtons();
    if (!(buttons & kLButton))
        return;
    // A modifier click goes first to the listener, which can take it and stop the toggle.
    if (listener != nullptr && (buttons & kModifierMask) &&
        listener->controlModifierClicked(context, this, buttons) != 0)
        return;
    // Truncation: 0.7 counts as off and turns on.
    value = static_cast<long>(value) != 0 ? 0.0f : 1.0f;
    // Style 1 tells the listener before the switch is redrawn; style 0 (the editor's) after.
    const auto notify = [&] {
        if (listener == nullptr)
            return;
        beginEdit();
        listener->valueChanged(context, this);
        endEdit();
    };
    if (style == kPostListenerUpdate)
        notify();
    doIdleStuff();
    if (style != kPostListenerUpdate)
        notify();
}

skevOptionMenu::skevOptionMenu(const CRect& viewSize, CControlListener* controlListener, long controlTag,
                               CBitmap* background, CBitmap* clickBackground, long styleFlags)
    : COptionMenu(viewSize, controlListener, controlTag, background, clickBackground, styleFlags)
{
}

void skevOptionMenu::setMenuText(const char* text)
{
    // A null text becomes a single space. At most kMenuTextSize - 1 characters are kept, and the
    // box is marked for redraw.
    if (text == nullptr)
        text = " ";
    size_t n = 0;
    while (n < kMenuTextSize - 1 && text[n] != 0)
        ++n;
    std::memcpy(menuText, text, n);
    menuText[n] = 0;
    setDirty(true);
}

void skevOptionMenu::draw(CDrawContext* context)
{
    if (context == nullptr)
        return;
    const char* text = menuText;
    // An empty menu text falls back to the current entry's own text.
    if (menuText[0] == 0 && currentIndex >= 0 && getNbEntries() > 0)
        text = getEntry(currentIndex);
    // Without a background bitmap, the box is filled and framed in kBoxColour.
    if (pBackground != nullptr)
        pBackground->draw(context, size);
    else
    {
        context->setFillColor(kBoxColour);
        context->fillRect(size);
        context->setFrameColor(kBoxColour);
        context->drawRect(size);
    }
    context->setFont(fontID, 0, txtFace);
    drawMenuText(context, size, text);
    setDirty(false);
}

void skevOptionMenu::drawMenuText(CDrawContext* context, const CRect& rect, const char* text)
{
    if (context == nullptr || text == nullptr)
        return;
    context->setFontColor(kTextColour);
    context->drawString(text, rect, 0, centreText ? kCenterText : kLeftText);
}

void skevOptionMenu::mouse(CDrawContext* context, CPoint& where, long buttons)
{
    (void)where;
    if (!mouseEnabled || context == nullptr)
        return;
    // A menu with no parameter tag passes this check on any button. Otherwise the left button is
    // required.
    if (!(buttons & kLButton) && tag != kNoParameterTag)
        return;
    lastButton = buttons == -1 ? context->getMouseButtons() : buttons;
    if (listener != nullptr && (buttons & kModifierMask) &&
        listener->controlModifierClicked(context, this, buttons) != 0)
        return;
    if (!(lastButton & (kLButton | kRButton | kApple)))
        return;
    if (bgWhenClick != nullptr)
    {
        // The current entry is copied into a zeroed buffer, so a missing entry draws as empty text
        // over the click background.
        char entryText[256] = {};
        const char* entry = getEntry(currentIndex);
        if (entry != nullptr)
            std::snprintf(entryText, sizeof entryText, "%s", entry);
        drawText(context, entryText, bgWhenClick);
    }
    // The edit begins and focus is taken only after every check has passed.
    beginEdit();
    takeFocus(context);
}
