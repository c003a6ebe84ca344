// The module's own path from the dynamic loader: the address of a function of this library tells
// which loaded object contains it.
#include <registry/ModulePath.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace qv
{

std::string currentModulePath ()
{
    Dl_info info{};

    if (dladdr (reinterpret_cast<void*> (&currentModulePath), &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0')
        return {};

    // The loader reports the path the module was opened with, which may be relative.
    char resolved[PATH_MAX];

    if (realpath (info.dli_fname, resolved) != nullptr)
        return resolved;

    return info.dli_fname;
}

std::string bundleFolderOf (const std::string& modulePath)
{
    const auto fileSlash = modulePath.rfind ('/');

    if (fileSlash == std::string::npos || fileSlash == 0)
        return modulePath;

    const auto archSlash = modulePath.rfind ('/', fileSlash - 1);

    if (archSlash == std::string::npos || archSlash == 0)
        return modulePath;

    const auto contentsSlash = modulePath.rfind ('/', archSlash - 1);

    if (contentsSlash == std::string::npos)
        return modulePath;

    const std::string arch = modulePath.substr (archSlash + 1, fileSlash - archSlash - 1);
    const std::string contents = modulePath.substr (contentsSlash + 1, archSlash - contentsSlash - 1);
    static constexpr char linuxSuffix[] = "-linux";
    const size_t suffixLength = sizeof (linuxSuffix) - 1;

    if (contents != "Contents" || arch.size () <= suffixLength ||
        arch.compare (arch.size () - suffixLength, suffixLength, linuxSuffix) != 0 || contentsSlash == 0)
        return modulePath;

    return modulePath.substr (0, contentsSlash);
}

} // namespace qv
