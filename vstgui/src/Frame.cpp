// The frame: the editor's window, its views in stacking order and the back buffer they paint
// into. Host idle redraws what is dirty and hands mouse presses to the topmost view under them.
#include "Surfaces.h"

#include <vstgui/Platform.h>
#include <vstgui/vstgui.h>

#include <cairo.h>

#include <algorithm>

namespace
{
std::atomic<int> liveFrames{0};
vstgui::Platform* platformOverride = nullptr;
} // namespace

namespace vstgui
{
std::unique_ptr<Platform> makeXcbPlatform();

void setPlatform(Platform* platform) { platformOverride = platform; }

Platform* currentPlatform()
{
    if (platformOverride != nullptr)
        return platformOverride;
    static std::unique_ptr<Platform> xcb = makeXcbPlatform();
    return xcb.get();
}
} // namespace vstgui

CFrame::CFrame(const CRect& frameSize, void* parent, VSTGUIEditorInterface* owner)
    : size(0, 0, frameSize.width(), frameSize.height()), editor(owner)
{
    ++liveFrames;
    // An empty skin still gets a 1 x 1 window: some servers refuse empty windows.
    const int width = std::max<int>(1, size.width());
    const int height = std::max<int>(1, size.height());
    vstgui::Platform* platform = vstgui::currentPlatform();
    std::unique_ptr<vstgui::Window> made = platform != nullptr ? platform->createWindow(parent, width, height) : nullptr;
    if (!made)
        return;
    backBuffer = vstgui::createPixelSurface(width, height);
    if (backBuffer == nullptr)
        return;
    cr = cairo_create(backBuffer);
    window = made.release();
    context = new CDrawContext(this, cr, window);
}

CFrame::~CFrame()
{
    removeAll(true);
    if (background != nullptr)
        background->forget();
    delete context;
    if (cr != nullptr)
        cairo_destroy(cr);
    if (backBuffer != nullptr)
        cairo_surface_destroy(backBuffer);
    delete window;
    --liveFrames;
}

int CFrame::liveCount() { return liveFrames.load(); }

bool CFrame::isOpen() const { return window != nullptr; }

void CFrame::setBackground(CBitmap* newBackground)
{
    if (newBackground == background)
        return;
    if (newBackground != nullptr)
        newBackground->remember();
    if (background != nullptr)
        background->forget();
    background = newBackground;
    dirty = true;
}

bool CFrame::addView(CView* view)
{
    if (view == nullptr || containsView(view))
        return false;
    views.push_back(view);
    view->setFrame(this);
    view->setDirty(true);
    return true;
}

void CFrame::removeAll(bool withForget)
{
    std::vector<CView*> removed;
    removed.swap(views);
    for (CView* view : removed)
    {
        view->setFrame(nullptr);
        if (withForget)
            view->forget();
    }
}

bool CFrame::containsView(const CView* view) const
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CFrame::getView(long index) const
{
    if (index < 0 || index >= getNbViews())
        return nullptr;
    return views[static_cast<size_t>(index)];
}

void CFrame::drawArea(const CRect& area)
{
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_paint(cr);
    if (background != nullptr)
        background->draw(context, size);
    for (CView* view : views)
    {
        if (view->getViewSize().rectOverlap(area))
            view->draw(context);
    }
    cairo_restore(cr);
    cairo_surface_flush(backBuffer);
    window->present(backBuffer, area);
}

void CFrame::redrawDirty()
{
    if (window == nullptr)
        return;
    CRect area;
    if (dirty)
        area = size;
    else
        for (CView* view : views)
            if (view->isDirty())
                area.unite(view->getViewSize());
    dirty = false;
    if (!area.isEmpty())
        drawArea(area);
    // Views that lie outside the frame can never be drawn: keep them from looking dirty forever.
    for (CView* view : views)
        if (view->isDirty() && !view->getViewSize().rectOverlap(size))
            view->setDirty(false);
    if (window->takeExposed())
        window->present(backBuffer, size);
}

void CFrame::idle()
{
    if (window == nullptr)
        return;
    redrawDirty();
    window->pump();
    CPoint where;
    long buttons = 0;
    while (window != nullptr && window->nextPress(where, buttons))
    {
        dispatchMouse(where, buttons);
        redrawDirty();
    }
    redrawDirty();
}

void CFrame::dispatchMouse(CPoint where, long buttons)
{
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* view = *it;
        if (view->getMouseEnabled() && view->getViewSize().pointInside(where))
        {
            // A page change inside the handler may take the view out of the frame: keep it alive.
            view->remember();
            view->mouse(context, where, buttons);
            view->forget();
            return;
        }
    }
}

bool CFrame::getCurrentLocation(CPoint& where)
{
    if (window == nullptr)
        return false;
    where = window->pointer();
    return true;
}

void CFrame::beginEdit(long tag)
{
    if (editor != nullptr)
        editor->beginEdit(tag);
}

void CFrame::endEdit(long tag)
{
    if (editor != nullptr)
        editor->endEdit(tag);
}

void CFrame::doIdleStuff()
{
    if (editor != nullptr)
        editor->doIdleStuff();
    else
        redrawDirty();
}
