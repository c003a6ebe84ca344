// Quorvalin.vst3 as these tests' host finds it: a copy of the built adapter in a private tree that
// is HOME and XDG_CONFIG_HOME (so no installed copy and no user configuration is found), with a
// chosen module beside it, the first place the adapter looks, or with nothing anywhere.
#pragma once

#include "PrivateTree.h"

#include <filesystem>

class StagedAdapter : public qvtest::PrivateTree
{
  public:
    explicit StagedAdapter (const std::filesystem::path& siblingModule) : PrivateTree ("adapter-identity")
    {
        useAsHome ();
        if (! siblingModule.empty ())
        {
            place (siblingModule, sibling);
            loaded = qvtest::keepLoaded (sibling);
        }
    }

    // False when the module beside the bundle does not load.
    bool isValid () const { return loaded; }

    const std::filesystem::path bundle = stageBundle (QV_BUNDLE_PATH);
    const std::filesystem::path sibling = siblingOf (bundle);

  private:
    bool loaded = true;
};
