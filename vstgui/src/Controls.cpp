// Views and the stock controls: value handling, the kick button's press loop, film-strip knobs
// and the two-state switch. The instrument's own controls override their mouse handling.
#include <vstgui/FilmStrip.h>
#include <vstgui/vstgui.h>

namespace
{
// Counts views alive in the process: each CView constructor adds one and each destructor takes one
// away, so liveCount() returns to its old value only when every view made since has been deleted.
std::atomic<int> liveViews{0};
}

CView::CView(const CRect& viewSize) : size(viewSize) { ++liveViews; }

// Drops the one reference this view holds on its background, taken either by setBackground or by
// the CControl constructor.
CView::~CView()
{
    if (pBackground != nullptr)
        pBackground->forget();
    --liveViews;
}

int CView::liveCount() { return liveViews.load(); }

void CView::draw(CDrawContext* context)
{
    if (pBackground != nullptr)
        pBackground->draw(context, size);
    // Goes through the virtual setDirty so that subclasses also record what was just drawn
    // (CControl's oldValue, CAnimKnob's drawnFrame).
    setDirty(false);
}

void CView::mouse(CDrawContext* context, CPoint& where, long buttons)
{
    (void)context;
    (void)where;
    (void)buttons;
}

void CView::setBackground(CBitmap* background)
{
    // Setting the same bitmap again returns at once: no reference changes hands and the view is
    // not marked dirty.
    if (background == pBackground)
        return;
    if (background != nullptr)
        background->remember();
    if (pBackground != nullptr)
        pBackground->forget();
    pBackground = background;
    setDirty(true);
}

CControl::CControl(const CRect& viewSize, CControlListener* controlListener, long controlTag, CBitmap* background)
    : CView(viewSize), listener(controlListener), tag(controlTag)
{
    // Takes the view's own reference, which ~CView releases; the caller keeps its reference.
    if (background != nullptr)
    {
        background->remember();
        pBackground = background;
    }
}

void CControl::bounceValue()
{
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

void CControl::beginEdit()
{
    if (frame != nullptr)
        frame->beginEdit(tag);
}

void CControl::endEdit()
{
    if (frame != nullptr)
        frame->endEdit(tag);
}

void CControl::doIdleStuff()
{
    if (frame != nullptr)
        frame->doIdleStuff();
}

void CControl::getMouseLocation(CDrawContext* context, CPoint& where)
{
    if (context != nullptr)
        context->getMouseLocation(where);
}

// A new control starts dirty, because oldValue starts at 1 while value starts at 0.
bool CControl::isDirty() const { return oldValue != value || CView::isDirty(); }

void CControl::setDirty(bool state)
{
    CView::setDirty(state);
    // A NaN would never compare equal to itself; the marker below keeps "clean" reachable.
    oldValue = state ? value - 1.0f : value;
}

CKickButton::CKickButton(const CRect& viewSize, CControlListener* controlListener, long controlTag,
                         CCoord imageHeight, CBitmap* background, const CPoint& imageOffset)
    : CControl(viewSize, controlListener, controlTag, background), heightOfOneImage(imageHeight),
      offset(imageOffset)
{
}

void CKickButton::draw(CDrawContext* context)
{
    if (pBackground != nullptr)
    {
        // The pressed picture lies one image height below the released one: with offset (0, 0) and
        // heightOfOneImage 20, a value above 0.5 draws from y 20.
        const CPoint where(offset.h, offset.v + (value > 0.5f ? heightOfOneImage : 0));
        pBackground->draw(context, size, where);
    }
    setDirty(false);
}

// Pressed: 1 whenever the pointer is over the button, 0 when it is not; every change is reported,
// so each re-entry while held reports 1 again. Release reports 0.
void CKickButton::mouse(CDrawContext* context, CPoint& where, long buttons)
{
    if (!mouseEnabled || context == nullptr)
        return;
    if (buttons == -1)
        buttons = context->getMouseButtons();
    if (!(buttons & kLButton))
        return;
    beginEdit();
    // -1 is never 0 or 1, so the first pass always reports to the listener.
    float reported = -1.0f;
    do
    {
        value = size.pointInside(where) ? 1.0f : 0.0f;
        if (value != reported)
        {
            reported = value;
            if (listener != nullptr)
                listener->valueChanged(context, this);
        }
        // Each pass reads the pointer and runs an idle pass, which redraws and spaces polls about
        // 10 ms apart. The loop ends when the left button is up.
        getMouseLocation(context, where);
        doIdleStuff();
    } while (context->getMouseButtons() & kLButton);
    // The release always reports 0, even when the last value reported was already 0.
    value = 0.0f;
    if (listener != nullptr)
        listener->valueChanged(context, this);
    doIdleStuff();
    endEdit();
}

CKnob::CKnob(const CRect& viewSize, CControlListener* controlListener, long controlTag, CBitmap* background)
    : CControl(viewSize, controlListener, controlTag, background)
{
}

CAnimKnob::CAnimKnob(const CRect& viewSize, CControlListener* controlListener, long controlTag, long images,
                     CCoord imageHeight, CBitmap* background, const CPoint& imageOffset)
    : CKnob(viewSize, controlListener, controlTag, background), subPixmaps(images), heightOfOneImage(imageHeight),
      offset(imageOffset)
{
}

long CAnimKnob::currentFrame() const
{
    return vstgui::filmStripFrame(value, vmin, vmax, subPixmaps, inverseBitmap);
}

void CAnimKnob::draw(CDrawContext* context)
{
    const long index = currentFrame();
    if (pBackground != nullptr)
        pBackground->draw(context, size, CPoint(offset.h, offset.v + static_cast<CCoord>(index) * heightOfOneImage));
    setDirty(false);
}

// Compares film-strip pictures, not values, so a value change that shows the same picture causes
// no redraw.
bool CAnimKnob::isDirty() const { return drawnFrame != currentFrame() || CView::isDirty(); }

void CAnimKnob::setDirty(bool state)
{
    CControl::setDirty(state);
    drawnFrame = state ? -1 : currentFrame();
}

COnOffButton::COnOffButton(const CRect& viewSize, CControlListener* controlListener, long controlTag,
                           CBitmap* background, long styleFlags)
    : CControl(viewSize, controlListener, controlTag, background), style(styleFlags)
{
}

void COnOffButton::draw(CDrawContext* context)
{
    // The on picture starts one control height down: a control 30 pixels tall draws it from y 30.
    if (pBackground != nullptr)
        pBackground->draw(context, size, CPoint(0, value != 0.0f ? size.height() : 0));
    setDirty(false);
}
