// The instrument's editor: a fixed 380 x 260 window whose controls read and write the effect's
// parameters. This first version only answers the host's editor requests; the window comes later.
#pragma once

#include <vst2kit/AEffEditor.h>

class uEditor : public AEffEditor
{
public:
    // Interface thread, from the effect's constructor: registers itself as the effect's editor.
    explicit uEditor(AudioEffect* effect);

    bool getRect(ERect** rect) override;
    // Keys are not handled, so the host keeps them.
    bool onKeyDown(VstKeyCode& keyCode) override;
    // The host's wheel message: answered true, nothing changes.
    bool onWheel(float distance) override;

    // Any thread: called by the effect after every stored parameter value.
    virtual void setParameter(VstInt32 index, float value);

private:
    ERect rect{};
};
