// The kit's editor base for toolkit editors: owns the frame pointer and the editor rectangle,
// passes the controls' begin/end edit notices to the effect and paces mouse loops.
#include <vstgui/Platform.h>
#include <vstgui/aeffguieditor.h>

#include <vst2kit/AudioEffect.h>

#include <climits>

namespace
{
constexpr unsigned long kIdleRate = 10;

VstInt32 toIndex(long index)
{
    if (index < INT_MIN)
        return INT_MIN;
    if (index > INT_MAX)
        return INT_MAX;
    return static_cast<VstInt32>(index);
}
} // namespace

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner)
{
    if (owner != nullptr)
        owner->setEditor(this);
}

bool AEffGUIEditor::getRect(ERect** ppRect)
{
    if (ppRect == nullptr)
        return false;
    *ppRect = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    systemWindow = ptr;
    return true;
}

void AEffGUIEditor::close() { systemWindow = nullptr; }

void AEffGUIEditor::idle()
{
    if (inIdleStuff)
        return;
    if (frame != nullptr)
        frame->idle();
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode)
{
    knobMode = mode;
    return true;
}

bool AEffGUIEditor::beginEdit(long index) { return effect != nullptr && effect->beginEdit(toIndex(index)); }

bool AEffGUIEditor::endEdit(long index) { return effect != nullptr && effect->endEdit(toIndex(index)); }

unsigned long AEffGUIEditor::getTicks()
{
    vstgui::Window* window = frame != nullptr ? frame->getWindow() : nullptr;
    return window != nullptr ? window->ticks() : 0;
}

void AEffGUIEditor::doIdleStuff()
{
    vstgui::Window* window = frame != nullptr ? frame->getWindow() : nullptr;
    if (window == nullptr)
        return;
    const unsigned long now = window->ticks();
    // The difference is taken unsigned so that a wrapped clock never waits for long.
    const unsigned long ahead = nextIdleTicks - now;
    if (ahead > 0 && ahead <= kIdleRate)
        window->wait(ahead);
    else
        window->pump();
    nextIdleTicks = window->ticks() + kIdleRate;
    if (inIdleStuff)
        return;
    inIdleStuff = true;
    frame->redrawDirty();
    inIdleStuff = false;
}
