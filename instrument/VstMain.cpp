// The module's one export: the VST 2.4 entry point, under the names VSTPluginMain and main (one
// function; C++ reserves `main`, so that name is attached with an assembler label).
#include "APlugin.h"

#include <new>

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback audioMaster);

extern "C" AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    // No callback means no host to ask for its version: there is nothing to create for.
    if (audioMaster == nullptr)
        return nullptr;
    if (audioMaster (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    APlugin* effect = nullptr;
    try
    {
        // The editor's constructor may allocate with throwing new: no exception reaches the host.
        effect = new (std::nothrow) APlugin (audioMaster);
    }
    catch (...)
    {
        return nullptr;
    }
    if (effect == nullptr)
        return nullptr;
    if (!effect->constructedFully ())
    {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect ();
}

// Older hosts look the entry up as `main`.
extern "C" __attribute__ ((visibility ("default"), alias ("VSTPluginMain"))) AEffect*
vstPluginMainAlias (audioMasterCallback audioMaster) __asm__("main");
