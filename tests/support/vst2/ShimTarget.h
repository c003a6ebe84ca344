// For shim modules: a VST 2.4 module that stands where a host looks for Quorvalin.so and hands the
// host the real module's effect record with some of its entries passing through the shim first.
#pragma once

#include <vst2abi/Vst2Abi.h>

#include <dlfcn.h>

namespace qvtest::vst2
{

// A new effect of the real module at modulePath (opened on the first call and kept open), made
// with the host's callback; null when the module or its entry point cannot be found. Internal to
// each shim, which calls it with one path.
static AEffect* realEffect (const char* modulePath, audioMasterCallback host)
{
    using MainProc = AEffect* (*)(audioMasterCallback);
    static void* const real = dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);
    auto realMain = real != nullptr ? reinterpret_cast<MainProc> (dlsym (real, "VSTPluginMain")) : nullptr;
    return realMain != nullptr ? realMain (host) : nullptr;
}

} // namespace qvtest::vst2
