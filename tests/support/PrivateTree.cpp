#include "PrivateTree.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qvtest
{
namespace fs = std::filesystem;

PrivateTree::PrivateTree (const std::string& label)
{
    const auto base = fs::temp_directory_path () / ("qv-" + label + "-" + std::to_string (getpid ()));
    rootPath = base;
    for (int attempt = 1; fs::exists (rootPath); ++attempt)
        rootPath = base.string () + "-" + std::to_string (attempt);
    fs::create_directories (rootPath);
}

PrivateTree::~PrivateTree ()
{
    std::error_code ignored;
    fs::remove_all (rootPath, ignored);
}

void PrivateTree::useAsHome () const
{
    const auto home = rootPath / "home";
    const auto config = rootPath / "config";
    fs::create_directories (home);
    fs::create_directories (config);
    setenv ("HOME", home.c_str (), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str (), 1);
}

fs::path PrivateTree::stageBundle (const std::string& builtBundle, const std::string& instrumentModule,
                                   const std::string& folder) const
{
    const auto bundle = rootPath / folder / "Quorvalin.vst3";
    const auto inner = fs::path ("Contents") / "x86_64-linux" / "Quorvalin.so";
    fs::create_directories ((bundle / inner).parent_path ());
    fs::copy_file (fs::path (builtBundle) / inner, bundle / inner, fs::copy_options::overwrite_existing);
    if (! instrumentModule.empty ())
    {
        const auto resources = bundle / "Contents" / "Resources";
        fs::create_directories (resources);
        fs::copy_file (instrumentModule, resources / "Quorvalin.so", fs::copy_options::overwrite_existing);
    }
    return bundle;
}

} // namespace qvtest
