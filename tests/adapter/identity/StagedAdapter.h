// Quorvalin.vst3 as these tests' host finds it: a copy of the built adapter in a private tree that
// is HOME and XDG_CONFIG_HOME (so no installed copy and no user configuration is found), with a
// chosen module beside it, the first place the adapter looks, or with nothing anywhere.
//
// The module stays loaded for the rest of the program, and the loader hands a loaded module back
// for its path: each module gets a folder named after it, so that a later case in the same program
// never finds an earlier case's module at its path.
#pragma once

#include "PrivateTree.h"

#include <filesystem>
#include <string>

class StagedAdapter : public qvtest::PrivateTree
{
  public:
    explicit StagedAdapter (const std::filesystem::path& siblingModule)
        : PrivateTree ("adapter-identity"),
          bundle (stageBundle (QV_BUNDLE_PATH, {}, folderFor (siblingModule))), sibling (siblingOf (bundle))
    {
        useAsHome ();
        if (!siblingModule.empty ())
        {
            place (siblingModule, sibling);
            loaded = qvtest::keepLoaded (sibling);
        }
    }

    // False when the module beside the bundle does not load.
    bool isValid () const { return loaded; }

    const std::filesystem::path bundle;
    const std::filesystem::path sibling;

  private:
    static std::string folderFor (const std::filesystem::path& module)
    {
        return module.empty () ? "nothing" : module.stem ().string ();
    }

    bool loaded = true;
};
