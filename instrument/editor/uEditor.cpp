// The instrument's editor: a fixed 380 x 260 window whose controls read and write the effect's
// parameters. This first version only answers the host's editor requests; the window comes later.
#include "uEditor.h"

#include <vst2kit/AudioEffect.h>

uEditor::uEditor(AudioEffect* effect) : AEffEditor(effect)
{
    rect.top = 0;
    rect.left = 0;
    rect.bottom = 260;
    rect.right = 380;
    if (effect != nullptr)
        effect->setEditor(this);
}

bool uEditor::getRect(ERect** outRect)
{
    if (outRect == nullptr)
        return false;
    *outRect = &rect;
    return true;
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

void uEditor::setParameter(VstInt32 index, float value)
{
    (void)index;
    (void)value;
}
