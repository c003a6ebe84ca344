// The instrument's editor: a fixed 380 x 260 window of two pages built from the skin bitmaps.
// The main page plays the recording and sets Volume; the settings page holds the MIDI trigger
// switch and the MIDI channel menu. Every change reaches the effect as an automated parameter.
#include "uEditor.h"

#include <vst2kit/AudioEffect.h>

#include <new>
#include <utility>

namespace
{
enum SkinBitmap : long
{
    kMainBackground = 10000,
    kSwitch = 10001,
    kKnob = 10004,
    kSettingsBackground = 10005,
    kPageButton = 10006,
    kPlay = 10007,
    kPlayHover = 10008
};

enum ParameterTag : long
{
    kVolumeTag = 1,
    kTriggerTag = 2,
    kChannelTag = 3
};

constexpr long kKnobImages = 101;
constexpr int kMenuEntries = 13;
// The play area's hover look, bounds included.
constexpr CCoord kHoverLeft = 118, kHoverTop = 82, kHoverRight = 261, kHoverBottom = 218;

// Values outside 0..1 pin to the ends and NaN counts as 0, so table indices stay in range.
float unitClamp(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Drops the editor's reference to a bitmap or control and forgets the pointer.
template <class T> void release(T*& object)
{
    if (object != nullptr)
        object->forget();
    object = nullptr;
}
} // namespace

const char* const uEditor::channelNames[17] = {"Omni",  "CH 01", "CH 02", "CH 03", "CH 04", "CH 05",
                                               "CH 06", "CH 07", "CH 08", "CH 09", "CH 10", "CH 11",
                                               "CH 12", "CH 13", "CH 14", "CH 15", "CH 16"};

uEditor::uEditor(AudioEffect* owner, std::function<void()> trigger)
    : AEffGUIEditor(owner), requestTrigger(std::move(trigger))
{
    rect.top = 0;
    rect.left = 0;
    rect.bottom = 260;
    rect.right = 380;
    menuScheme.setColors(CColor{24, 0, 24, 255}, CColor{24, 0, 24, 255}, CColor{128, 128, 128, 255},
                         CColor{255, 255, 255, 255}, CColor{128, 128, 128, 255});
    menuScheme.setFont(kNormalFontSmall);
    // No interface thread until a window opens: a host may construct the effect on a loader
    // thread and go on setting parameters there while its interface thread opens the editor.
}

uEditor::~uEditor()
{
    if (frame != nullptr)
        close();
}

bool uEditor::open(void* ptr)
{
    // A second open without a close rebuilds the window rather than leaking the first one.
    if (frame != nullptr)
        close();
    // From here on parameters set on any other thread wait for an idle pass of this one.
    interfaceThread.store(std::this_thread::get_id());
    clearPending();
    bool built = false;
    try
    {
        built = build(ptr);
    }
    catch (...)
    {
        built = false;
    }
    if (!built)
    {
        // Whatever was made so far goes: no window, connection, pixels, bitmap or control stays.
        close();
        return false;
    }
    return true;
}

bool uEditor::build(void* ptr)
{
    AEffGUIEditor::open(ptr);
    if (!loadBitmaps())
        return false;
    frame = new (std::nothrow) CFrame(CRect(0, 0, mainBackground->getWidth(), mainBackground->getHeight()), ptr, this);
    if (frame == nullptr || !frame->isOpen())
        return false;
    frame->setBackground(mainBackground);
    currentPage = 0;
    controlCount = 0;
    playAreaHovered = false;
    if (!createControls())
        return false;
    if (!frame->addView(playButton) || !frame->addView(volumeKnob) || !frame->addView(pageButton))
        return false;
    frame->setDirty();
    refreshControls();
    return true;
}

void uEditor::close()
{
    releaseBitmaps();
    if (frame != nullptr)
    {
        frame->removeAll(false);
        delete frame;
        frame = nullptr;
    }
    controlCount = 0;
    deleteControls();
    playAreaHovered = false;
    clearPending();
    interfaceThread.store(std::thread::id());
    AEffGUIEditor::close();
}

// A picture that is missing or does not decode is an empty bitmap; only memory that cannot be
// had fails (null here, or std::bad_alloc from the decoder).
bool uEditor::loadBitmaps()
{
    mainBackground = new (std::nothrow) CBitmap(kMainBackground);
    switchBitmap = new (std::nothrow) CBitmap(kSwitch);
    knobBitmap = new (std::nothrow) CBitmap(kKnob);
    settingsBackground = new (std::nothrow) CBitmap(kSettingsBackground);
    pageBitmap = new (std::nothrow) CBitmap(kPageButton);
    playBitmap = new (std::nothrow) CBitmap(kPlay);
    playHoverBitmap = new (std::nothrow) CBitmap(kPlayHover);
    return mainBackground != nullptr && switchBitmap != nullptr && knobBitmap != nullptr &&
           settingsBackground != nullptr && pageBitmap != nullptr && playBitmap != nullptr &&
           playHoverBitmap != nullptr;
}

void uEditor::releaseBitmaps()
{
    release(mainBackground);
    release(settingsBackground);
    release(pageBitmap);
    release(playBitmap);
    release(playHoverBitmap);
    release(switchBitmap);
    release(knobBitmap);
}

bool uEditor::addControl(CControl* control, bool isMenu)
{
    if (control == nullptr || effect == nullptr || frame == nullptr || controlCount >= kMaxControls)
        return false;
    controls[controlCount] = control;
    controlIsMenu[controlCount] = isMenu;
    ++controlCount;
    control->setDefaultValue(0.0f);
    return true;
}

bool uEditor::makeKickButton(CKickButton*& button, CBitmap* bitmap)
{
    if (bitmap == nullptr)
        return false;
    const CCoord imageHeight = bitmap->getHeight() / 2;
    button = new (std::nothrow) CKickButton(CRect(0, 0, bitmap->getWidth(), imageHeight), this, kNoParameterTag,
                                            imageHeight, bitmap, CPoint(0, 0));
    return addControl(button);
}

bool uEditor::makeKnob()
{
    const CCoord width = knobBitmap != nullptr ? knobBitmap->getWidth() : 0;
    const CCoord imageHeight = knobBitmap != nullptr ? knobBitmap->getHeight() / kKnobImages : 0;
    volumeKnob = new (std::nothrow) vrelKnob(CRect(296, 191, 296 + width, 191 + imageHeight), this, kVolumeTag,
                                             kKnobImages, imageHeight, knobBitmap, CPoint(0, 0));
    return addControl(volumeKnob);
}

bool uEditor::makeOptionMenu()
{
    channelMenu = new (std::nothrow) skevOptionMenu(CRect(238, 211, 298, 230), this, kChannelTag);
    if (channelMenu == nullptr)
        return false;
    channelMenu->setScheme(&menuScheme);
    for (int i = 0; i < kMenuEntries; ++i)
        channelMenu->addEntry(channelNames[i]);
    return addControl(channelMenu, true);
}

bool uEditor::makeOnOff()
{
    const CCoord width = switchBitmap != nullptr ? switchBitmap->getWidth() : 0;
    const CCoord imageHeight = switchBitmap != nullptr ? switchBitmap->getHeight() / 2 : 0;
    triggerSwitch = new (std::nothrow) vrelOnOff(CRect(256, 230, 256 + width, 230 + imageHeight), this, kTriggerTag,
                                                 switchBitmap, COnOffButton::kPreListenerUpdate);
    return addControl(triggerSwitch);
}

bool uEditor::createControls()
{
    return makeKickButton(playButton, playBitmap) && makeKnob() && makeKickButton(pageButton, pageBitmap) &&
           makeOptionMenu() && makeOnOff();
}

void uEditor::deleteControls()
{
    release(triggerSwitch);
    release(volumeKnob);
    release(playButton);
    release(pageButton);
    release(channelMenu);
}

void uEditor::showMainPage()
{
    frame->removeAll(false);
    frame->setBackground(mainBackground);
    frame->addView(playButton);
    frame->addView(volumeKnob);
    frame->addView(pageButton);
    frame->setDirty();
}

void uEditor::showSettingsPage()
{
    frame->removeAll(false);
    frame->setBackground(settingsBackground);
    frame->addView(pageButton);
    frame->addView(triggerSwitch);
    frame->addView(channelMenu);
    // The effect's own channel rule (with + 0.1), so the box can read one entry further than
    // setParameter's text for the same value.
    const float v = unitClamp(effectValue(kChannelTag));
    const int index = static_cast<int>(v * 12.99f + 0.1f);
    if (channelMenu != nullptr)
    {
        channelMenu->setMenuText(channelNames[index]);
        channelMenu->setDirty();
    }
    frame->setDirty();
}

float uEditor::effectValue(VstInt32 index) const
{
    return effect != nullptr ? effect->getParameter(index) : 0.0f;
}

void uEditor::valueChanged(CDrawContext* context, CControl* control)
{
    (void)context;
    if (frame == nullptr || effect == nullptr || control == nullptr)
        return;
    const long tag = control->getTag();
    if (control == pageButton && control->getValue() > 0.5f)
    {
        if (currentPage == 0)
        {
            currentPage = 1;
            showSettingsPage();
        }
        else
        {
            currentPage = 0;
            showMainPage();
        }
    }
    if (control == playButton && control->getValue() > 0.5f && requestTrigger)
        requestTrigger();
    if (control == channelMenu)
    {
        const float index = static_cast<float>(channelMenu->getCurrent());
        effect->setParameterAutomated(static_cast<VstInt32>(tag), (index + 0.5f) * 0.0769823f);
    }
    else if (tag < kNoParameterTag)
        effect->setParameterAutomated(static_cast<VstInt32>(tag), control->getValue());
}

long uEditor::controlModifierClicked(CDrawContext* context, CControl* control, long button)
{
    (void)context;
    (void)control;
    (void)button;
    return 0;
}

bool uEditor::onInterfaceThread() const { return interfaceThread.load() == std::this_thread::get_id(); }

void uEditor::setParameter(VstInt32 index, float value)
{
    (void)value; // the effect's stored value is read instead
    if (index < 0 || index >= kPendingIndices)
        return;
    if (!onInterfaceThread())
    {
        pending[index / 32].fetch_or(1u << (index % 32), std::memory_order_release);
        return;
    }
    applyParameter(index);
}

void uEditor::applyParameter(VstInt32 index)
{
    if (frame == nullptr || effect == nullptr)
        return;
    const float v = unitClamp(effectValue(index));
    if (index == kChannelTag)
    {
        if (channelMenu != nullptr)
        {
            channelMenu->setMenuText(channelNames[static_cast<int>(v * 12.99f)]);
            channelMenu->setDirty();
        }
        return;
    }
    for (int i = 0; i < controlCount; ++i)
        if (controls[i] != nullptr && controls[i]->getTag() == index)
            controls[i]->setValue(v);
}

void uEditor::applyPendingParameters()
{
    for (int word = 0; word < (kPendingIndices + 31) / 32; ++word)
    {
        std::uint32_t bits = pending[word].exchange(0, std::memory_order_acquire);
        while (bits != 0)
        {
            const int bit = __builtin_ctz(bits);
            bits &= bits - 1;
            applyParameter(word * 32 + bit);
        }
    }
}

void uEditor::clearPending()
{
    for (auto& word : pending)
        word.store(0, std::memory_order_relaxed);
}

void uEditor::refreshControls()
{
    if (frame == nullptr || effect == nullptr)
        return;
    for (int i = 0; i < controlCount; ++i)
    {
        CControl* control = controls[i];
        if (control == nullptr || controlIsMenu[i] || control->getTag() >= 999)
            continue;
        const float v = effectValue(static_cast<VstInt32>(control->getTag()));
        if (control->getValue() != v)
            control->setValue(v);
    }
}

void uEditor::idle()
{
    if (frame == nullptr || effect == nullptr)
        return;
    applyPendingParameters();
    if (!inIdleStuff)
        frame->idle();
    if (frame == nullptr)
        return;
    CPoint p(-1, -1);
    frame->getCurrentLocation(p);
    const bool hovered =
        currentPage == 0 && p.h >= kHoverLeft && p.h <= kHoverRight && p.v >= kHoverTop && p.v <= kHoverBottom;
    if (hovered != playAreaHovered)
    {
        playAreaHovered = hovered;
        if (playButton != nullptr)
        {
            playButton->setBackground(hovered ? playHoverBitmap : playBitmap);
            playButton->setDirty();
        }
    }
}

bool uEditor::onKeyDown(VstKeyCode& keyCode)
{
    (void)keyCode;
    return false;
}

bool uEditor::onWheel(float distance)
{
    (void)distance;
    return true;
}
