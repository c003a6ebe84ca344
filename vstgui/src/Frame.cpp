// The frame: the editor's window, its views in stacking order and the back buffer they paint
// into. Host idle redraws what is dirty and hands mouse presses to the topmost view under them.
#include "Surfaces.h"

#include <vstgui/Platform.h>
#include <vstgui/vstgui.h>

#include <cairo.h>

#include <algorithm>
#include <new>

namespace
{
std::atomic<int> liveFrames{0};
vstgui::Platform* platformOverride = nullptr;
std::atomic<vstgui::ResourceGate> resourceGate{nullptr};
} // namespace

namespace vstgui
{
std::unique_ptr<Platform> makeXcbPlatform();

void setPlatform(Platform* platform) { platformOverride = platform; }

void setResourceGate(ResourceGate gate) { resourceGate.store(gate); }

bool resourceGranted()
{
    const ResourceGate gate = resourceGate.load();
    return gate == nullptr || gate();
}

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
    // The window is kept only once everything else exists: whatever fails on the way (memory
    // included) takes the window, its connection and the drawing back with it.
    try
    {
        vstgui::Platform* platform = vstgui::currentPlatform();
        std::unique_ptr<vstgui::Window> made =
            platform != nullptr ? platform->createWindow(parent, width, height) : nullptr;
        if (!made)
            return;
        backBuffer = vstgui::createPixelSurface(width, height);
        if (backBuffer == nullptr)
            return;
        if (vstgui::resourceGranted())
            cr = cairo_create(backBuffer);
        if (cr == nullptr || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        {
            releaseDrawing();
            return;
        }
        context = new CDrawContext(this, cr, made.get());
        window = made.release();
    }
    catch (const std::bad_alloc&)
    {
        releaseDrawing();
    }
}

CFrame::~CFrame()
{
    removeAll(true);
    if (background != nullptr)
        background->forget();
    releaseDrawing();
    delete window;
    --liveFrames;
}

void CFrame::releaseDrawing()
{
    delete context;
    context = nullptr;
    if (cr != nullptr)
        cairo_destroy(cr);
    cr = nullptr;
    if (backBuffer != nullptr)
        cairo_surface_destroy(backBuffer);
    backBuffer = nullptr;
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
    vstgui::PointerEvent press;
    while (window != nullptr && window->pointerEvents().nextPress(press))
    {
        dispatchMouse(press.where, press.buttons, press.time);
        redrawDirty();
    }
    redrawDirty();
}

void CFrame::dispatchMouse(CPoint where, long buttons, std::uint32_t time)
{
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        CView* view = *it;
        if (view->getMouseEnabled() && view->getViewSize().pointInside(where))
        {
            // A page change inside the handler may take the view out of the frame: keep it alive.
            // The view judges a double click from this press, not from when it is handed over.
            struct Handling
            {
                CView* view;
                CDrawContext* context;
                ~Handling()
                {
                    context->pressKnown = false;
                    view->forget();
                }
            };
            view->remember();
            const Handling handling{view, context};
            context->pressKnown = true;
            context->pressWhere = where;
            context->pressTime = time;
            view->mouse(context, where, buttons);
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
