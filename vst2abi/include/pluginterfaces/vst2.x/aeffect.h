// Include shim: JUCE's VST2 hosting looks for this path; it gets the project's one ABI header.
#pragma once
#include <vst2abi/Vst2Abi.h>
