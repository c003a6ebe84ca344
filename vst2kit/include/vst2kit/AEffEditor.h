// Base class of a VST 2.4 effect's editor: the kit's dispatcher turns the host's editor requests
// (effEditGetRect, effEditOpen, effEditClose, effEditIdle, effEditKeyDown/Up, effSetEditKnobMode)
// into calls of these virtuals. Toolkit editors (AEffGUIEditor) derive from it.
#pragma once

#include <vst2abi/Vst2Abi.h>

class AudioEffect;

// A key as the host describes it in effEditKeyDown/effEditKeyUp (index: character, value:
// virtual key, opt: modifier bits).
struct VstKeyCode
{
    VstInt32 character;
    unsigned char virt;
    unsigned char modifier;
};

// Threads: every virtual here is called on the host's interface thread, except onWheel, which
// comes from whatever thread the host sends effVendorSpecific on, and setParameter, which comes
// from whatever thread set the parameter (the audio thread included). The kit itself calls
// neither of those two: the effect does.
//
// The editor does not register itself: a derived class that wants to be the effect's editor calls
// effect->setEditor(this) in its constructor (AEffGUIEditor does), which also raises
// effFlagsHasEditor. The effect owns the editor from then on and deletes it in its destructor.
class AEffEditor
{
  public:
    explicit AEffEditor (AudioEffect* owner = nullptr) : effect (owner) {}
    virtual ~AEffEditor () = default;

    AEffEditor (const AEffEditor&) = delete;
    AEffEditor& operator= (const AEffEditor&) = delete;

    virtual AudioEffect* getEffect () { return effect; }
    // Hands the host a pointer to the editor's rectangle; it must outlive the call.
    virtual bool getRect (ERect** rect)
    {
        if (rect != nullptr)
            *rect = nullptr;
        return false;
    }
    // ptr is the host's parent window (an X11 Window on Linux).
    virtual bool open (void* ptr)
    {
        systemWindow = ptr;
        return false;
    }
    virtual void close () { systemWindow = nullptr; }
    virtual bool isOpen () { return systemWindow != nullptr; }
    virtual void idle () {}
    virtual bool onKeyDown (VstKeyCode& keyCode)
    {
        (void)keyCode;
        return false;
    }
    virtual bool onKeyUp (VstKeyCode& keyCode)
    {
        (void)keyCode;
        return false;
    }
    // The effect's notice after it stored a parameter value. Off the interface thread an editor
    // must not block, allocate, draw or touch its window here.
    virtual void setParameter (VstInt32 index, float value)
    {
        (void)index;
        (void)value;
    }
    // The host's mouse-wheel message, when the effect routes it here (effVendorSpecific).
    virtual bool onWheel (float distance)
    {
        (void)distance;
        return false;
    }
    virtual bool setKnobMode (VstInt32 mode)
    {
        (void)mode;
        return false;
    }

  protected:
    AudioEffect* effect = nullptr;
    void* systemWindow = nullptr;
};
