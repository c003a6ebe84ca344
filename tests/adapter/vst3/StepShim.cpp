// A VST 2.4 module that stands where the adapter looks for Quorvalin.so and is Quorvalin.so: it
// loads the real module (built with QV_SHIM_TARGET naming it) and hands the host the real effect
// record, with the dispatcher and the parameter entries passing through here first. A test arms it
// to run an action of its own just before the n-th of those calls that the arming thread makes
// from then on, so that it can put host work (a processed block) between two steps of something
// the host does inside one call, such as a save. Calls made by the action itself are not counted.
#include "ShimTarget.h"

#include <atomic>
#include <thread>

#define QV_SHIM_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
// The real module's entries are the same for every instance: its trampolines find the instance
// through the record.
std::atomic<AEffectDispatcherProc> realDispatcher{nullptr};
std::atomic<AEffectSetParameterProc> realSetParameter{nullptr};
std::atomic<AEffectGetParameterProc> realGetParameter{nullptr};

struct Arming
{
    std::atomic<bool> armed{false};
    std::thread::id thread;
    int remaining = 0;
    void (*action) (void*) = nullptr;
    void* context = nullptr;
    int fired = 0;
};
Arming arming;
thread_local bool inAction = false;

// One counted call of the arming thread; the action runs before the call it was armed for.
void step ()
{
    if (inAction || !arming.armed.load () || std::this_thread::get_id () != arming.thread)
        return;
    if (--arming.remaining > 0)
        return;
    arming.armed = false;
    inAction = true;
    arming.action (arming.context);
    inAction = false;
    ++arming.fired;
}

VstIntPtr dispatcher (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    step ();
    return realDispatcher.load () (effect, opcode, index, value, ptr, opt);
}

void setParameter (AEffect* effect, VstInt32 index, float value)
{
    step ();
    realSetParameter.load () (effect, index, value);
}

float getParameter (AEffect* effect, VstInt32 index)
{
    step ();
    return realGetParameter.load () (effect, index);
}
} // namespace

// Runs action (context) once, just before the callNumber-th call (from 1) that this thread makes
// into the module from now on.
QV_SHIM_EXPORT void qvShimArm (int callNumber, void (*action) (void*), void* context)
{
    arming.thread = std::this_thread::get_id ();
    arming.remaining = callNumber;
    arming.action = action;
    arming.context = context;
    arming.armed = callNumber > 0 && action != nullptr;
}

// Disarms; answers how often an action has run so far.
QV_SHIM_EXPORT int qvShimDisarm ()
{
    arming.armed = false;
    return arming.fired;
}

QV_SHIM_EXPORT AEffect* VSTPluginMain (audioMasterCallback host)
{
    AEffect* effect = qvtest::vst2::realEffect (QV_SHIM_TARGET, host);
    if (effect == nullptr)
        return nullptr;
    realDispatcher = effect->dispatcher;
    realSetParameter = effect->setParameter;
    realGetParameter = effect->getParameter;
    effect->dispatcher = dispatcher;
    effect->setParameter = setParameter;
    effect->getParameter = getParameter;
    return effect;
}
