// A VST 2.4 module that stands where the adapter looks for Quorvalin.so and is Quorvalin.so (built
// with QV_SHIM_TARGET naming it): the host gets the real effect record, with the dispatcher and the
// process entry passing through here first. A test installs a hook that runs inside the module at
// every such call, on the caller's thread, before the real call: so it can keep a thread inside
// the module (opening the editor, in an idle pass, rendering a block) for as long as it likes.
#include "ShimTarget.h"

#include <atomic>

#define QV_SHIM_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
// The opcode the hook is given for processReplacing (no dispatcher opcode is negative).
constexpr int processCall = -1;

struct Hook
{
    void (*action) (int opcode, void* context);
    void* context;
};

// The real module's entries are the same for every instance: its trampolines find the instance
// through the record.
std::atomic<AEffectDispatcherProc> realDispatcher{nullptr};
std::atomic<AEffectProcessProc> realProcess{nullptr};
std::atomic<const Hook*> installed{nullptr};

void runHook (int opcode)
{
    if (const Hook* hook = installed.load ())
        hook->action (opcode, hook->context);
}

VstIntPtr dispatcher (AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    runHook (opcode);
    return realDispatcher.load () (effect, opcode, index, value, ptr, opt);
}

void processReplacing (AEffect* effect, float** inputs, float** outputs, VstInt32 frames)
{
    runHook (processCall);
    realProcess.load () (effect, inputs, outputs, frames);
}
} // namespace

// From now on action (opcode, context) runs before every dispatcher call (its opcode) and every
// processReplacing call (-1), on the calling thread. Null removes it. The hook must outlive every
// call that may still be running it.
QV_SHIM_EXPORT void qvShimSetHook (const Hook* hook)
{
    installed = hook;
}

QV_SHIM_EXPORT AEffect* VSTPluginMain (audioMasterCallback host)
{
    AEffect* effect = qvtest::vst2::realEffect (QV_SHIM_TARGET, host);
    if (effect == nullptr)
        return nullptr;
    realDispatcher = effect->dispatcher;
    realProcess = effect->processReplacing;
    effect->dispatcher = dispatcher;
    effect->processReplacing = processReplacing;
    return effect;
}
