// The instrument's editor: a fixed 380 x 260 window of two pages built from the skin bitmaps.
// The main page plays the recording and sets Volume; the settings page holds the MIDI trigger
// switch and the MIDI channel menu. Every change reaches the effect as an automated parameter.
#pragma once

#include "EditorControls.h"

#include <vstgui/aeffguieditor.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// Threads: everything runs on the host's interface thread (the thread that opened the window)
// except setParameter, which the effect calls on whatever thread set the parameter; from any
// other thread, and while no window is open, it only records the index.
class uEditor : public AEffGUIEditor, public CControlListener
{
public:
    static constexpr int kMaxControls = 1000;
    static constexpr int kPendingIndices = 800;
    // Names of the MIDI channels: "Omni", then "CH 01" to "CH 16".
    static const char* const channelNames[17];

    // Interface thread, from the effect's constructor: registers itself as the effect's editor.
    // requestTrigger starts the recording from its beginning (the play area); it must be safe
    // on the interface thread while audio runs.
    uEditor(AudioEffect* effect, std::function<void()> requestTrigger);
    // A host may end the effect with the window still open: close it so nothing is left behind.
    ~uEditor() override;

    // Builds the window inside the host's parent window; the calling thread is the interface
    // thread from now until close. False, with nothing left behind, when no window can be made
    // there or anything of it cannot be had (memory included).
    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    // Keys are not handled, so the host keeps them.
    bool onKeyDown(VstKeyCode& keyCode) override;
    // The host's wheel message: answered true, nothing changes.
    bool onWheel(float distance) override;
    // Any thread. Does not block, allocate or draw when called off the interface thread.
    void setParameter(VstInt32 index, float value) override;
    // Sets the registered parameter controls to the effect's values.
    virtual void refreshControls();

    void valueChanged(CDrawContext* context, CControl* control) override;
    long controlModifierClicked(CDrawContext* context, CControl* control, long button) override;

    // For tests and hosts that inspect the editor.
    std::uint8_t getCurrentPage() const { return currentPage; }
    bool isPlayAreaHovered() const { return playAreaHovered; }
    int getControlCount() const { return controlCount; }
    CKickButton* getPlayButton() const { return playButton; }
    CKickButton* getPageButton() const { return pageButton; }
    vrelKnob* getVolumeKnob() const { return volumeKnob; }
    vrelOnOff* getTriggerSwitch() const { return triggerSwitch; }
    skevOptionMenu* getChannelMenu() const { return channelMenu; }

private:
    bool build(void* ptr);
    bool loadBitmaps();
    void releaseBitmaps();
    bool createControls();
    void deleteControls();
    bool addControl(CControl* control, bool isMenu = false);
    bool makeKickButton(CKickButton*& button, CBitmap* bitmap);
    bool makeKnob();
    bool makeOptionMenu();
    bool makeOnOff();
    void showMainPage();
    void showSettingsPage();
    void applyParameter(VstInt32 index);
    void applyPendingParameters();
    void clearPending();
    bool onInterfaceThread() const;
    float effectValue(VstInt32 index) const;

    std::function<void()> requestTrigger;
    CKickButton* playButton = nullptr;
    vrelKnob* volumeKnob = nullptr;
    CKickButton* pageButton = nullptr;
    vrelOnOff* triggerSwitch = nullptr;
    skevOptionMenu* channelMenu = nullptr;
    std::uint8_t currentPage = 0;
    CControl* controls[kMaxControls] = {};
    bool controlIsMenu[kMaxControls] = {};
    std::int32_t controlCount = 0;
    COptionMenuScheme menuScheme;
    CBitmap* mainBackground = nullptr;
    CBitmap* settingsBackground = nullptr;
    CBitmap* pageBitmap = nullptr;
    CBitmap* playBitmap = nullptr;
    CBitmap* playHoverBitmap = nullptr;
    CBitmap* switchBitmap = nullptr;
    CBitmap* knobBitmap = nullptr;
    bool playAreaHovered = false;

    // Parameter indices set from other threads, applied at the next idle pass: one bit each.
    std::atomic<std::uint32_t> pending[(kPendingIndices + 31) / 32] = {};
    std::atomic<std::thread::id> interfaceThread{};
};
