// A built Quorvalin.vst3 staged in a private tree with an inner module of a test's choice (the
// instrument, a probe, a shim), loaded once per process as a DAW keeps a plug-in. QV_BUNDLE_UNDER_TEST
// names another built bundle to stage. For test programs (gtest); not thread-safe.
#pragma once

#include "PrivateTree.h"
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvtest::vst3
{
struct Staged
{
    std::filesystem::path bundle;
    std::unique_ptr<Module> module;
};

// The bundle staged in <tree>/<folder> with innerModule inside it; the same folder gives the same
// staging for the rest of the program. The tree (named label) is HOME from the first call on.
inline Staged& staged (const std::string& label, const std::string& innerModule, const std::string& folder)
{
    static qvtest::PrivateTree tree (label);
    static std::vector<std::pair<std::string, std::unique_ptr<Staged>>> all;
    for (auto& [name, entry] : all)
        if (name == folder)
            return *entry;

    tree.useAsHome ();
    auto entry = std::make_unique<Staged> ();
    const char* other = std::getenv ("QV_BUNDLE_UNDER_TEST");
    entry->bundle = tree.stageBundle (other != nullptr && *other != 0 ? other : QV_BUNDLE_PATH, innerModule, folder);
    qvtest::keepLoaded (qvtest::PrivateTree::inBundleOf (entry->bundle));
    std::string error;
    entry->module = Module::load (entry->bundle.string (), error);
    if (entry->module == nullptr)
        ADD_FAILURE () << error;
    all.emplace_back (folder, std::move (entry));
    return *all.back ().second;
}
} // namespace qvtest::vst3
