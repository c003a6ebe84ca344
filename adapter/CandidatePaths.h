// Where the adapter looks for Quorvalin.so: beside the bundle, inside it, and in the maker's folder
// (configured or default). Pure string work so that every rule can be checked on its own.
#pragma once

#include <cstddef>
#include <string>

struct CandidatePaths
{
    std::string siblingDllPath;   // bundle path up to its last ".", plus ".so"
    std::string bundleDllPath;    // <bundle>/Contents/Resources/Quorvalin.so
    std::string vstFolder;        // the maker's folder after the "Kestrova" cut
    std::string vstFolderDllPath; // <vstFolder>/Quorvalin/Quorvalin.so
};

// A C text from outside (configuration value, a module's answer) as UTF-8: the bytes up to the
// first zero byte, at most `size`. UTF-8 text is kept; anything else is read as Latin-1.
std::string bytesToUtf8Text (const unsigned char* data, std::size_t size);

// The three candidates for a bundle at `bundlePath`, the configured folder `configuredFolder`
// (empty: not configured) and the user's home folder `homeFolder` (for the default folder).
CandidatePaths buildCandidatePaths (const std::string& bundlePath, const std::string& configuredFolder,
                                    const std::string& homeFolder);
