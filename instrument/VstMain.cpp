// The module's one export: the VST 2.4 entry point, under the names VSTPluginMain and main (one
// function; C++ reserves `main`, so that name is attached with an assembler label).
#include "QuorvalinPlugin.h"

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback audioMaster);

// Interface thread (the host's loader). Null when the host gives no callback, answers 0 to the
// version request or the instance cannot be made; no exception reaches the host.
extern "C" AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    // No callback means no host to ask for its version: there is nothing to create for.
    if (audioMaster == nullptr)
        return nullptr;
    if (audioMaster (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    return createQuorvalin (audioMaster);
}

// Older hosts look the entry up as `main`.
extern "C" __attribute__ ((visibility ("default"), alias ("VSTPluginMain"))) AEffect*
vstPluginMainAlias (audioMasterCallback audioMaster) __asm__("main");
