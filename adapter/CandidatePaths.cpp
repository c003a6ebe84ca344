// Candidate paths of the hosted VST2 module, built from the bundle path and the configuration.
#include "CandidatePaths.h"

namespace
{

// Builds the three candidate module paths for a bundle by pure string work, and turns outside C
// text into UTF-8. bytesToUtf8Text cuts at the first zero byte within size and keeps the bytes
// when isValidUtf8 accepts them; otherwise it widens each byte of 0x80 and above into two bytes.
// buildCandidatePaths trims trailing separators with fullPathOf both before and after cutting the
// folder at the maker name.
constexpr char makerName[] = "Kestrova";
constexpr char productName[] = "Quorvalin";
constexpr char moduleSuffix[] = ".so";

bool isValidUtf8 (const unsigned char* text, std::size_t size)
{
    std::size_t i = 0;

    while (i < size)
    {
        const unsigned char lead = text[i];
        std::size_t extra = 0;
        unsigned minimum = 0;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // Leads 0xC0, 0xC1 and those above 0xF4 fall through to the else and fail.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            extra = 1;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            minimum = 0x10000;
        }
        else
        {
            return false;
        }

        // Fails when fewer than extra bytes follow the lead; e.g. lead 0xE2 with two bytes left
        // (size - i = 2, extra = 2).
        if (size - i <= extra)
            return false;

        // 0x3F >> extra keeps 5, 4 or 3 payload bits of the lead for 1, 2 or 3 continuation bytes.
        unsigned value = lead & (0x3Fu >> extra);

        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;

            value = (value << 6) | (text[i + k] & 0x3Fu);
        }

        // Rejects overlong forms such as E0 80 80 (value 0 < 0x800), values past 0x10FFFF and
        // surrogates.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;

        i += extra + 1;
    }

    return true;
}

// A folder's full path as the file layer gives it: no trailing separator except for the root.
std::string fullPathOf (std::string path)
{
    // size > 1 keeps a lone "/" as the root.
    while (path.size () > 1 && path.back () == '/')
        path.pop_back ();

    return path;
}

} // namespace

std::string bytesToUtf8Text (const unsigned char* data, std::size_t size)
{
    if (data == nullptr)
        return {};

    std::size_t length = 0;

    while (length < size && data[length] != 0)
        ++length;

    if (isValidUtf8 (data, length))
        return std::string (reinterpret_cast<const char*> (data), length);

    std::string text;
    // Each byte becomes at most two, so length * 2 is always enough.
    text.reserve (length * 2);

    for (std::size_t i = 0; i < length; ++i)
    {
        const unsigned char byte = data[i];

        if (byte < 0x80)
        {
            text += static_cast<char> (byte);
        }
        else
        {
            // E.g. byte 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char> (0xC0 | (byte >> 6));
            text += static_cast<char> (0x80 | (byte & 0x3F));
        }
    }

    return text;
}

CandidatePaths buildCandidatePaths (const std::string& bundlePath, const std::string& configuredFolder,
                                    const std::string& homeFolder)
{
    CandidatePaths paths;

    // The last "." anywhere in the path, folder names included, as the original rule has it.
    const auto lastDot = bundlePath.rfind ('.');
    // E.g. "/a.b/c" gives "/a.so", and "/x/plug.vst3" gives "/x/plug.so".
    paths.siblingDllPath =
        (lastDot == std::string::npos ? bundlePath : bundlePath.substr (0, lastDot)) + moduleSuffix;
    paths.bundleDllPath = bundlePath + "/Contents/Resources/" + productName + moduleSuffix;

    std::string folder =
        configuredFolder.empty () ? fullPathOf (homeFolder) + "/.vst/" + makerName : configuredFolder;
    folder = fullPathOf (folder);

    // Cut right after the last "Kestrova", exact case, without looking at folder boundaries.
    if (const auto maker = folder.rfind (makerName); maker != std::string::npos)
        folder = fullPathOf (folder.substr (0, maker + sizeof (makerName) - 1));

    paths.vstFolder = folder;
    paths.vstFolderDllPath =
        (folder == "/" ? std::string () : folder) + "/" + productName + "/" + productName + moduleSuffix;
    return paths;
}
