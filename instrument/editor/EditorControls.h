// The instrument's own controls: the Volume knob's drag, the trigger switch's toggle and the
// channel menu's closed box. Each replaces the stock mouse handling of its toolkit base.
#pragma once

#include <vstgui/vstgui.h>

// The tag of controls that stand for no parameter (the editor's kick buttons).
constexpr long kNoParameterTag = 9999;
// Any of Shift, Control, Alt, Apple.
constexpr long kModifierMask = kShift | kControl | kAlt | kApple;

// Vertical drag: 200 pixels for the full range (10,000 with Shift); Control+click or a double
// click resets to the default value.
class vrelKnob : public CAnimKnob
{
public:
    using CAnimKnob::CAnimKnob;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
};

// Toggles between 0 and 1 on a left click, inside one begin/end edit bracket: with style
// kPreListenerUpdate (0) the switch is redrawn first, with kPostListenerUpdate (1) the listener
// hears of it first.
class vrelOnOff : public COnOffButton
{
public:
    using COnOffButton::COnOffButton;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
};

// The channel menu: its closed box shows menuText (or the current entry) in white on plum.
class skevOptionMenu : public COptionMenu
{
public:
    static constexpr size_t kMenuTextSize = 128;

    skevOptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                   CBitmap* bgWhenClick = nullptr, long style = 0);

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    // Draws text (nothing when null) into rect in the menu's colour and placement.
    virtual void drawMenuText(CDrawContext* context, const CRect& rect, const char* text);
    virtual void clearSpareFlag() { spareFlag = false; }

    // Keeps at most 127 characters; null shows a single space. Marks the box for redrawing.
    void setMenuText(const char* text);
    const char* getMenuText() const { return menuText; }
    void setCentreText(bool centred) { centreText = centred; }

private:
    char menuText[kMenuTextSize] = {};
    bool centreText = true;
    bool spareFlag = true;
};
