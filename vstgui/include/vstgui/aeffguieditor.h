// The kit's editor base for toolkit editors: owns the frame pointer and the editor rectangle,
// passes the controls' begin/end edit notices to the effect and paces mouse loops.
#pragma once

#include <vst2kit/AEffEditor.h>
#include <vstgui/vstgui.h>

// Threads: interface thread only, except setParameter (see the derived editor).
class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface
{
public:
    // Registers the editor with the effect (which then owns it) and raises effFlagsHasEditor.
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override = default;

    bool getRect(ERect** ppRect) override;
    bool open(void* ptr) override;
    void close() override;
    // Host idle: lets the frame redraw and take in the mouse, unless a mouse loop runs already.
    void idle() override;
    bool setKnobMode(VstInt32 mode) override;

    // The effect's beginEdit/endEdit with the control's tag.
    bool beginEdit(long index) override;
    bool endEdit(long index) override;
    // One redraw pass from inside a mouse loop; waits so that a loop polls about every 10 ms.
    void doIdleStuff() override;

    CFrame* getFrame() const { return frame; }
    VstInt32 getKnobMode() const { return knobMode; }

protected:
    // Milliseconds from the frame's clock (0 without a window).
    unsigned long getTicks();

    ERect rect{};
    CFrame* frame = nullptr;
    bool inIdleStuff = false;

private:
    unsigned long nextIdleTicks = 0;
    VstInt32 knobMode = 0;
};
