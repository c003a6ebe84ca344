// The editor toolkit: the VSTGUI 3 class names and the part of their behaviour that the
// instrument's editor relies on, drawn with cairo into a back buffer that a back end shows.
//
// Threads: every class here belongs to the host's interface thread. Nothing is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

typedef int CCoord;

namespace vstgui
{
class Window;
}
class CFrame;
class CDrawContext;
class CBitmap;

// Mouse button state bits, as controls receive them. -1 means "no state given: read it".
enum CButton : long
{
    kLButton = 1,
    kMButton = 2,
    kRButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
    kApple = 64
};

enum CFont
{
    kSystemFont = 0,
    kNormalFontVeryBig,
    kNormalFontBig,
    kNormalFont,
    kNormalFontSmall,
    kNormalFontSmaller,
    kNormalFontVerySmall,
    kSymbolFont,
    kNumStandardFonts
};

enum CTxtFace
{
    kNormalFace = 0,
    kBoldFace = 1,
    kItalicFace = 2,
    kUnderlineFace = 4
};

enum CHoriTxtAlign
{
    kLeftText = 0,
    kCenterText,
    kRightText
};

struct CPoint
{
    CPoint(CCoord x = 0, CCoord y = 0) : h(x), v(y) {}
    bool operator!= (const CPoint& other) const { return h != other.h || v != other.v; }
    bool operator== (const CPoint& other) const { return !(*this != other); }
    CCoord h;
    CCoord v;
};

// Left and top are inside, right and bottom outside.
struct CRect
{
    CRect(CCoord l = 0, CCoord t = 0, CCoord r = 0, CCoord b = 0) : left(l), top(t), right(r), bottom(b)
    {
    }
    CCoord width() const { return right - left; }
    CCoord height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool pointInside(const CPoint& p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
    bool rectOverlap(const CRect& r) const
    {
        return !isEmpty() && !r.isEmpty() && r.left < right && r.right > left && r.top < bottom &&
               r.bottom > top;
    }
    // Grows to cover r as well (an empty rectangle takes r).
    void unite(const CRect& r);
    bool operator== (const CRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    CCoord left;
    CCoord top;
    CCoord right;
    CCoord bottom;
};

struct CColor
{
    unsigned char red;
    unsigned char green;
    unsigned char blue;
    unsigned char alpha;
};

// Intrusive reference count: created with one reference; forget() at zero deletes.
class CReferenceCounter
{
public:
    CReferenceCounter() = default;
    virtual ~CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator= (const CReferenceCounter&) = delete;

    virtual void remember() { ++nbReference; }
    virtual void forget()
    {
        if (--nbReference == 0)
            delete this;
    }
    long getNbReference() const { return nbReference; }

private:
    long nbReference = 1;
};

// A picture decoded from one of the module's "PNG" resources. A resource that is missing or
// does not decode gives an empty 0 x 0 bitmap that draws nothing; libpng's complaints about it
// are kept quiet. Memory for the pixels that cannot be had is std::bad_alloc, as with new.
class CBitmap : public CReferenceCounter
{
public:
    explicit CBitmap(long resourceID);
    // Decodes PNG bytes held by the caller (used by the resource constructor and by tools).
    CBitmap(const void* pngData, size_t size);
    ~CBitmap() override;

    CCoord getWidth() const { return width; }
    CCoord getHeight() const { return height; }
    long getResourceID() const { return resourceID; }
    // Draws the part of the picture starting at offset into rect (alpha-blended).
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint(0, 0));
    // The decoded pixels (cairo ARGB32, premultiplied), or null for an empty bitmap.
    cairo_surface_t* getSurface() const { return surface; }

    // Bitmaps alive in this process (leak checks in tests).
    static int liveCount();

private:
    void decode(const void* data, size_t size);

    cairo_surface_t* surface = nullptr;
    CCoord width = 0;
    CCoord height = 0;
    long resourceID = 0;
};

// Drawing and mouse access for the views of one frame.
class CDrawContext
{
public:
    CDrawContext(CFrame* frame, cairo_t* cr, vstgui::Window* window);
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator= (const CDrawContext&) = delete;

    void setFillColor(const CColor& color) { fillColor = color; }
    void setFrameColor(const CColor& color) { frameColor = color; }
    void setFontColor(const CColor& color) { fontColor = color; }
    void setFont(CFont font, long size = 0, long style = 0);
    // Fills rect; draws a one-pixel outline just inside rect.
    void fillRect(const CRect& rect);
    void drawRect(const CRect& rect);
    // One line, vertically centred in rect; opaque fills rect with the fill colour first.
    void drawString(const char* text, const CRect& rect, short opaque = 0,
                    CHoriTxtAlign hAlign = kCenterText);
    long getStringWidth(const char* text);

    // Current button state (kLButton... mask) and pointer position in frame coordinates.
    long getMouseButtons();
    void getMouseLocation(CPoint& where);
    // While the frame hands a press to a view: true when a second left press follows it within
    // the double-click time, counted from the press's own time stamp, while the pointer stays
    // less than 2 pixels from where it was pressed; false as soon as the pointer leaves that
    // square or the time is over. Waits (pumping the window) until that is decided.
    bool waitDoubleClick();
    unsigned long getTicks();

    cairo_t* getCairo() const { return cr; }
    CFrame* getFrame() const { return frame; }

private:
    friend class CFrame;
    void applyColor(const CColor& color);

    CFrame* frame;
    cairo_t* cr;
    vstgui::Window* window;
    // The press being handed to a view (set by the frame around the view's mouse call).
    bool pressKnown = false;
    CPoint pressWhere;
    std::uint32_t pressTime = 0;
    CColor fillColor{0, 0, 0, 255};
    CColor frameColor{0, 0, 0, 255};
    CColor fontColor{255, 255, 255, 255};
    double fontSize = 12.0;
    long fontStyle = kNormalFace;
};

class CView : public CReferenceCounter
{
public:
    explicit CView(const CRect& size);
    ~CView() override;

    virtual void draw(CDrawContext* context);
    // where is in frame coordinates; buttons is the kLButton... mask of the click, or -1.
    virtual void mouse(CDrawContext* context, CPoint& where, long buttons = -1);
    virtual bool isDirty() const { return dirty; }
    virtual void setDirty(bool state = true) { dirty = state; }

    virtual void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return pBackground; }

    void setMouseEnabled(bool state = true) { mouseEnabled = state; }
    bool getMouseEnabled() const { return mouseEnabled; }

    const CRect& getViewSize() const { return size; }
    CFrame* getFrame() const { return frame; }
    void setFrame(CFrame* owner) { frame = owner; }

    // Views alive in this process (leak checks in tests).
    static int liveCount();

protected:
    CRect size;
    CBitmap* pBackground = nullptr;
    CFrame* frame = nullptr;
    bool mouseEnabled = true;
    bool dirty = false;
};

class CControl;

class CControlListener
{
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // Nonzero: the listener took the click over.
    virtual long controlModifierClicked(CDrawContext* context, CControl* control, long button)
    {
        (void)context;
        (void)control;
        (void)button;
        return 0;
    }
};

class CControl : public CView
{
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0,
             CBitmap* background = nullptr);

    virtual void setValue(float newValue) { value = newValue; }
    virtual float getValue() const { return value; }
    virtual void setMin(float v) { vmin = v; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float v) { vmax = v; }
    virtual float getMax() const { return vmax; }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setTag(long newTag) { tag = newTag; }
    long getTag() const { return tag; }
    void setListener(CControlListener* l) { listener = l; }
    CControlListener* getListener() const { return listener; }

    // Clamps the value to min..max.
    virtual void bounceValue();
    // Tell the frame (and so the editor) that an edit of this control's tag begins / ends.
    virtual void beginEdit();
    virtual void endEdit();
    // Lets the editor run one idle pass (redraw) while a mouse loop holds the interface thread.
    void doIdleStuff();
    void getMouseLocation(CDrawContext* context, CPoint& where);

    // Dirty when the value moved since it was last drawn (or when marked).
    bool isDirty() const override;
    void setDirty(bool state = true) override;

protected:
    CControlListener* listener;
    long tag;
    float value = 0.0f;
    float oldValue = 1.0f;
    float defaultValue = 0.5f;
    float vmin = 0.0f;
    float vmax = 1.0f;
};

// A button that is 1 while pressed with the pointer over it and 0 otherwise.
class CKickButton : public CControl
{
public:
    CKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                CBitmap* background, const CPoint& offset = CPoint(0, 0));
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

protected:
    CCoord heightOfOneImage;
    CPoint offset;
};

class CKnob : public CControl
{
public:
    CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
};

// A knob drawn as one picture of a vertical film strip; the picture follows the value.
class CAnimKnob : public CKnob
{
public:
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
              CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));
    void draw(CDrawContext* context) override;
    // Dirty when the value would show another picture than the one drawn last.
    bool isDirty() const override;
    void setDirty(bool state = true) override;
    void setInverseBitmap(bool state) { inverseBitmap = state; }
    long currentFrame() const;

protected:
    long subPixmaps;
    CCoord heightOfOneImage;
    CPoint offset;
    bool inverseBitmap = false;
    long drawnFrame = -1;
};

// A two-state switch: off picture above, on picture below (shown whenever the value is not 0).
class COnOffButton : public CControl
{
public:
    enum
    {
        kPreListenerUpdate = 0,
        kPostListenerUpdate = 1
    };
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                 long style = kPreListenerUpdate);
    void draw(CDrawContext* context) override;

protected:
    long style;
};

class CParamDisplay : public CControl
{
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, long style = 0);
    void draw(CDrawContext* context) override;
    // Draws text over newBack (or the background, or the box colour) into the control's rectangle.
    virtual void drawText(CDrawContext* context, char* string, CBitmap* newBack = nullptr);

    void setFont(CFont newFont) { fontID = newFont; }
    void setTxtFace(CTxtFace face) { txtFace = face; }
    void setFontColor(CColor color) { fontColor = color; }
    void setBackColor(CColor color) { backColor = color; }
    void setFrameColor(CColor color) { frameColor = color; }
    void setHoriAlign(CHoriTxtAlign align) { horiTxtAlign = align; }

protected:
    CFont fontID = kNormalFont;
    CTxtFace txtFace = kNormalFace;
    CColor fontColor{255, 255, 255, 255};
    CColor backColor{0, 0, 0, 255};
    CColor frameColor{0, 0, 0, 255};
    CHoriTxtAlign horiTxtAlign = kCenterText;
    long style;
};

// Colours and font of an option menu's popup.
class COptionMenuScheme : public CReferenceCounter
{
public:
    COptionMenuScheme();
    void setColors(CColor background, CColor selection, CColor text, CColor hiliteText, CColor disableText);
    void setFont(CFont newFont) { font = newFont; }

    CColor background;
    CColor selection;
    CColor text;
    CColor hiliteText;
    CColor disableText;
    CFont font = kNormalFontSmall;
};

class COptionMenu : public CParamDisplay
{
public:
    COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                CBitmap* bgWhenClick = nullptr, long style = 0);
    ~COptionMenu() override;

    bool addEntry(const char* text);
    long getNbEntries() const { return static_cast<long>(entries.size()); }
    // The entry's text, or null outside 0..count-1.
    const char* getEntry(long index) const;
    long getCurrent() const { return currentIndex; }
    bool setCurrent(long index);
    // Sets the value and, when it names an entry, the current index.
    void setValue(float newValue) override;
    long getLastButton() const { return lastButton; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    // Shows the popup; a choice sets value and index and calls the listener; ends with endEdit.
    virtual void takeFocus(CDrawContext* context);
    // The menu keeps its own copy, so it never refers to a scheme that is gone.
    void setScheme(const COptionMenuScheme* scheme);

protected:
    std::vector<std::string> entries;
    long currentIndex = -1;
    long lastButton = 0;
    CBitmap* bgWhenClick = nullptr;
    COptionMenuScheme scheme;
};

// The editor side a frame talks to (AEffGUIEditor implements it).
class VSTGUIEditorInterface
{
public:
    virtual ~VSTGUIEditorInterface() = default;
    virtual void doIdleStuff() {}
    virtual bool beginEdit(long index)
    {
        (void)index;
        return false;
    }
    virtual bool endEdit(long index)
    {
        (void)index;
        return false;
    }
};

// The editor's window: a child window of the host's parent window, its views and back buffer.
class CFrame
{
public:
    // parent: the host's parent window (an X11 Window). Never throws: when anything of the
    // window, its back buffer or its drawing context cannot be made, nothing of them is kept
    // and isOpen() is false.
    CFrame(const CRect& size, void* parent, VSTGUIEditorInterface* editor);
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator= (const CFrame&) = delete;

    // False when no window could be made (no display, a parent that is not a window).
    bool isOpen() const;

    void setBackground(CBitmap* background);
    CBitmap* getBackground() const { return background; }
    // Views are not remembered: the creator's reference stands for the frame's entry.
    bool addView(CView* view);
    // withForget releases the creator's reference of each removed view.
    void removeAll(bool withForget = true);
    bool containsView(const CView* view) const;
    long getNbViews() const { return static_cast<long>(views.size()); }
    CView* getView(long index) const;

    void setDirty(bool state = true) { dirty = state; }
    bool isDirty() const { return dirty; }

    // Host idle: redraw what is dirty, then deliver mouse presses to the views.
    void idle();
    // Inside a mouse loop: redraw what is dirty, nothing else.
    void redrawDirty();
    // Pointer position relative to the frame window's top-left corner.
    bool getCurrentLocation(CPoint& where);

    void beginEdit(long tag);
    void endEdit(long tag);
    void doIdleStuff();
    VSTGUIEditorInterface* getEditor() const { return editor; }
    const CRect& getViewSize() const { return size; }
    vstgui::Window* getWindow() const { return window; }
    CDrawContext* getDrawContext() const { return context; }
    // The back buffer (tests read pixels from it).
    cairo_surface_t* getBackBuffer() const { return backBuffer; }

    static int liveCount();

private:
    void dispatchMouse(CPoint where, long buttons, std::uint32_t time);
    void drawArea(const CRect& area);
    void releaseDrawing();

    CRect size;
    VSTGUIEditorInterface* editor;
    vstgui::Window* window = nullptr;
    cairo_surface_t* backBuffer = nullptr;
    cairo_t* cr = nullptr;
    CDrawContext* context = nullptr;
    CBitmap* background = nullptr;
    std::vector<CView*> views;
    bool dirty = true;
};
