// Forced into every source of the VST3 plug-in target (-include): JUCE's VST2 hosting calls a
// hosted module's entry point through JUCE_VST_WRAPPER_INVOKE_MAIN, so our host callback stands in
// front of JUCE's and the module never sees JUCE's own identity answers.
#pragma once

#ifdef __cplusplus

#include <cstdint>

namespace hostidentity
{
// JUCE declares the VST 2.4 records inside juce::Vst2 and we declare them at global scope: the
// two worlds meet through these opaque shapes (same ABI, different C++ names).
struct OpaqueEffect;
using OpaqueCallback = std::intptr_t (*) (OpaqueEffect*, std::int32_t, std::int32_t, std::intptr_t, void*,
                                          float);
using OpaqueMain = OpaqueEffect* (*)(OpaqueCallback);

// Calls a module's entry point with our host callback. juceCallback is JUCE's audioMaster, which
// still answers every request bound to an attached instance; currentIdSource is JUCE's record of
// the unique ID it was last asked to create. Thread that loads the module; does not allocate.
OpaqueEffect* invokeModuleMain (OpaqueMain moduleMain, OpaqueCallback juceCallback,
                                const int* currentIdSource);
} // namespace hostidentity

// Expanded inside JUCE's VSTPluginInstance::constructEffect, where `effect`, `module`,
// `audioMaster` and `shellUIDToCreate` are JUCE's own names.
#define JUCE_VST_WRAPPER_INVOKE_MAIN                                                                         \
    effect = reinterpret_cast<decltype (effect)> (::hostidentity::invokeModuleMain (                         \
        reinterpret_cast<::hostidentity::OpaqueMain> (module->moduleMain),                                   \
        reinterpret_cast<::hostidentity::OpaqueCallback> (&audioMaster), &shellUIDToCreate));

#endif
