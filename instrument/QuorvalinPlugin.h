// The instrument as Quorvalin.so makes it: the engine (APlugin) with its editor (uEditor). The
// entry point and the editor's tests create it here; the engine itself knows no editor.
#pragma once

#include <vst2abi/Vst2Abi.h>

// Interface thread. The new instance's record, or null when it cannot be made (nothing is left
// behind); no exception leaves it. Construction sends the host one audioMasterUpdateDisplay.
AEffect* createQuorvalin (audioMasterCallback audioMaster) noexcept;
