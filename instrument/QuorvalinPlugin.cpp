// The instrument as Quorvalin.so makes it: the engine (APlugin) with its editor (uEditor).
#include "QuorvalinPlugin.h"

#include "APlugin.h"
#include "uEditor.h"

#include <functional>
#include <new>
#include <utility>

namespace
{
// The editor's play area reaches the voice only through the effect's trigger request, which is
// safe from the interface thread while audio runs.
AEffEditor* makeEditor (APlugin& effect)
{
    std::function<void ()> requestTrigger = [&effect] { effect.requestTrigger (); };
    return new (std::nothrow) uEditor (&effect, std::move (requestTrigger));
}
} // namespace

AEffect* createQuorvalin (audioMasterCallback audioMaster) noexcept
{
    APlugin* effect = APlugin::create (audioMaster, makeEditor);
    return effect != nullptr ? effect->getAeffect () : nullptr;
}
