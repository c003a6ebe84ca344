/*
 * Builds a throwaway folder tree under the temporary directory and points HOME and XDG_CONFIG_HOME
 * into it. Plug-in modules and the configuration file are then laid out at the places the adapter
 * checks. The constructor picks an unused root, and useAsHome saves the environment once. The
 * destructor restores the environment before deleting the whole tree, so the tree must outlive any
 * use of those variables. stageBundle, installInMakerFolder and PrivateHome are built from place
 * and the static path helpers.
 */
#include "PrivateTree.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qvtest
{
namespace fs = std::filesystem;

PrivateTree::PrivateTree (const std::string& label)
{
    // The root is named qv-<label>-<pid>. If that folder exists, -1, -2 and so on are appended
    // until a free name is found, for example qv-registry-4242-1.
    const auto base = fs::temp_directory_path () / ("qv-" + label + "-" + std::to_string (getpid ()));
    rootPath = base;
    for (int attempt = 1; fs::exists (rootPath); ++attempt)
        rootPath = base.string () + "-" + std::to_string (attempt);
    fs::create_directories (rootPath);
}

PrivateTree::~PrivateTree ()
{
    // The environment is restored only if useAsHome ran, so a tree never used as home leaves it
    // alone.
    if (isHome)
    {
        restore ("HOME", savedHome);
        restore ("XDG_CONFIG_HOME", savedConfigHome);
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all (rootPath, ignored);
}

PrivateTree::SavedVariable PrivateTree::save (const char* name)
{
    const char* value = std::getenv (name);
    // Tells an unset variable apart from one set to empty, so restore can unset rather than set it
    // empty.
    return value != nullptr ? SavedVariable{true, value} : SavedVariable{};
}

void PrivateTree::restore (const char* name, const SavedVariable& saved)
{
    if (saved.set)
        setenv (name, saved.value.c_str (), 1);
    else
        unsetenv (name);
}

void PrivateTree::useAsHome ()
{
    fs::create_directories (home ());
    fs::create_directories (configHome ());
    // The originals are saved only on the first call. A second call would otherwise record the
    // tree's own paths as the values to restore.
    if (!isHome)
    {
        savedHome = save ("HOME");
        savedConfigHome = save ("XDG_CONFIG_HOME");
        isHome = true;
    }
    setenv ("HOME", home ().c_str (), 1);
    setenv ("XDG_CONFIG_HOME", configHome ().c_str (), 1);
}

fs::path PrivateTree::stageBundle (const fs::path& builtBundle, const fs::path& bundleModule,
                                   const std::string& folder) const
{
    const auto bundle = rootPath / folder / "Quorvalin.vst3";
    const auto inner = fs::path ("Contents") / "x86_64-linux" / "Quorvalin.so";
    place (builtBundle / inner, bundle / inner);
    if (!bundleModule.empty ())
        place (bundleModule, inBundleOf (bundle));
    return bundle;
}

fs::path PrivateTree::siblingOf (const fs::path& bundle)
{
    // Swaps the extension of the bundle path, so .../Quorvalin.vst3 becomes .../Quorvalin.so.
    return fs::path (bundle).replace_extension (".so");
}

fs::path PrivateTree::inBundleOf (const fs::path& bundle)
{
    return bundle / "Contents" / "Resources" / "Quorvalin.so";
}

fs::path PrivateTree::inMakerFolder (const fs::path& makerFolder)
{
    return makerFolder / "Quorvalin" / "Quorvalin.so";
}

void PrivateTree::place (const fs::path& module, const fs::path& target, Placement how)
{
    fs::create_directories (target.parent_path ());
    std::error_code ignored;
    // Whatever is at the target is removed first, since copy_file and create_symlink both fail on
    // an existing target.
    fs::remove (target, ignored);
    if (how == Placement::link)
        fs::create_symlink (fs::absolute (module), target);
    else
        fs::copy_file (module, target);
}

fs::path PrivateTree::configFile () const
{
    return configHome () / "Kestrova" / "Quorvalin.conf";
}

void PrivateTree::writeConfigFile (const std::string& text) const
{
    fs::create_directories (configFile ().parent_path ());
    // Binary mode writes the text byte for byte, so \r\n and high bytes reach the file unchanged.
    std::ofstream out (configFile (), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush ())
        throw std::runtime_error ("cannot write " + configFile ().string ());
}

void PrivateTree::configureVstPath (const std::string& vstPath) const
{
    writeConfigFile ("VST Path=" + vstPath + "\n");
}

fs::path PrivateTree::installInMakerFolder (const fs::path& module, const std::string& folder,
                                            Placement how) const
{
    const auto maker = rootPath / folder / "Kestrova";
    const auto target = inMakerFolder (maker);
    place (module, target, how);
    // The configuration names the maker folder, not the module file.
    configureVstPath (maker.string ());
    return target;
}

bool keepLoaded (const fs::path& module)
{
    // RTLD_NODELETE keeps the module mapped even after a dlclose. The handle is dropped because it
    // is never closed here.
    return dlopen (module.c_str (), RTLD_NOW | RTLD_NODELETE) != nullptr;
}

PrivateHome::PrivateHome (const std::string& label, const fs::path& modulePath) : PrivateTree (label)
{
    // The tree becomes home before the module is placed, since module() lies under the tree's
    // home.
    useAsHome ();
    if (!modulePath.empty ())
        place (modulePath, module ());
}

} // namespace qvtest
