// The per-user configuration file read as a registry key: parsed once on open, then queried.
#include <registry/Registry.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qv::registry
{

// The parsed file as name/value pairs in file order. Duplicate names are kept, so queryValue finds
// only the first. A Key points to one; openCurrentUserKey allocates it and closeKey frees it.
struct KeyRecord
{
    std::vector<std::pair<std::string, std::string>> values;
};

namespace
{

// A configuration file is a few lines; anything far larger is not ours and is not read.
constexpr long maximumFileSize = 1L << 20;

std::string configFolder ()
{
    // A set, non-empty XDG_CONFIG_HOME wins over HOME; when neither is usable, the empty result
    // makes openCurrentUserKey report fileNotFound.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        return xdg;

    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        return std::string (home) + "/.config";

    return {};
}

// "SOFTWARE\Maker\Product" -> "Maker/Product.conf"; anything else names no key.
bool relativeFileFor (const char* subKey, std::string& out)
{
    static constexpr char root[] = "SOFTWARE\\";
    const size_t rootLength = sizeof (root) - 1;

    // Strictly longer, so something must follow the root.
    if (std::strlen (subKey) <= rootLength)
        return false;

    // root is upper case, so "software\" matches as well; toupper leaves the backslash as it is.
    for (size_t i = 0; i < rootLength; ++i)
        if (std::toupper (static_cast<unsigned char> (subKey[i])) != root[i])
            return false;

    std::string rest (subKey + rootLength);
    const auto separator = rest.find ('\\');

    // Exactly two non-empty parts, with no '/' anywhere. "SOFTWARE\Acme\Synth" gives rest
    // "Acme\Synth" and separator 4, so the file is "Acme/Synth.conf". "Acme\", "\Synth", a third
    // part or "a/b\c" are rejected.
    if (separator == std::string::npos || separator == 0 || separator + 1 >= rest.size () ||
        rest.find ('\\', separator + 1) != std::string::npos || rest.find ('/') != std::string::npos)
        return false;

    out = rest.substr (0, separator) + "/" + rest.substr (separator + 1) + ".conf";
    return true;
}

bool readWholeFile (const std::string& path, std::string& out)
{
    FILE* file = std::fopen (path.c_str (), "rb");

    if (file == nullptr)
        return false;

    char buffer[4096];
    bool ok = true;

    for (;;)
    {
        const size_t got = std::fread (buffer, 1, sizeof (buffer), file);
        out.append (buffer, got);

        // Checked after each append, so reading stops at most one buffer past the limit; the
        // caller discards the partial text.
        if (static_cast<long> (out.size ()) > maximumFileSize)
        {
            ok = false;
            break;
        }

        // A short read means end of file or an error, and ferror tells the two apart.
        if (got < sizeof (buffer))
        {
            ok = std::ferror (file) == 0;
            break;
        }
    }

    std::fclose (file);
    return ok;
}

} // namespace

Result openCurrentUserKey (const char* subKey, Key* result)
{
    if (result == nullptr)
        return invalidParameter;

    *result = nullptr;

    std::string relative;

    if (subKey == nullptr || !relativeFileFor (subKey, relative))
        return fileNotFound;

    const std::string folder = configFolder ();
    std::string text;

    if (folder.empty () || !readWholeFile (folder + "/" + relative, text))
        return fileNotFound;

    // Ownership passes to the caller through *result.
    auto* key = new KeyRecord ();
    size_t lineStart = 0;

    while (lineStart < text.size ())
    {
        size_t lineEnd = text.find ('\n', lineStart);

        if (lineEnd == std::string::npos)
            lineEnd = text.size ();

        std::string line = text.substr (lineStart, lineEnd - lineStart);

        if (!line.empty () && line.back () == '\r')
            line.pop_back ();

        // Lines without '=' are skipped. The split is at the first '=' and nothing is trimmed, so
        // "a=b=c" gives name "a" and value "b=c".
        if (const auto equals = line.find ('='); equals != std::string::npos)
            key->values.emplace_back (line.substr (0, equals), line.substr (equals + 1));

        lineStart = lineEnd + 1;
    }

    *result = key;
    return success;
}

Result queryValue (Key key, const char* name, unsigned char* data, std::uint32_t* byteCount)
{
    if (key == nullptr || name == nullptr || byteCount == nullptr)
        return invalidParameter;

    for (const auto& [valueName, value] : key->values)
    {
        if (valueName != name)
            continue;

        const auto size = static_cast<std::uint32_t> (value.size ());

        // The fit check applies only when data is given; a null data gets success with the size.
        if (data != nullptr && size > *byteCount)
        {
            *byteCount = size;
            return moreData;
        }

        if (data != nullptr && size > 0)
            std::memcpy (data, value.data (), size);

        *byteCount = size;
        return success;
    }

    // A missing name gives fileNotFound, the same code as a missing key.
    return fileNotFound;
}

void closeKey (Key key)
{
    delete key;
}

} // namespace qv::registry
