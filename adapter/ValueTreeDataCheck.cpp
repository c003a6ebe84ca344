// Walks serialised ValueTree data the way JUCE's reader does (ValueTree::readFromStream and
// var::readFromStream over a MemoryInputStream), without building anything.
#include "ValueTreeDataCheck.h"

#include <cstdint>

namespace
{
// JUCE writes one level; anything much deeper is damage, and the reader recurses per level.
constexpr int maxDepth = 32;

// The markers of var's stream format.
enum VarMarker : std::uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

// JUCE steps through UTF-8 by the lead byte alone, without looking at what follows: a lead byte
// near the end of a text makes it read past the text. Every text must be whole UTF-8, up to its
// first zero byte (JUCE stops there).
bool isWholeUtf8 (const std::uint8_t* text, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size && text[i] != 0;)
    {
        const auto lead = text[i];
        const std::size_t following = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                                      : (lead & 0xF8) == 0xF0 ? 3 : 4;
        if (following == 4 || following >= size - i)
            return false;
        for (std::size_t k = 1; k <= following; ++k)
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
        i += following + 1;
    }
    return true;
}

class Reader
{
  public:
    Reader (const std::uint8_t* data, std::size_t size) noexcept : next (data), left (size) {}

    std::size_t remaining () const noexcept { return left; }

    // A memory stream reads 0 at its end, and shorter reads consume what there is.
    std::uint8_t readByte () noexcept
    {
        if (left == 0)
            return 0;
        --left;
        return *next++;
    }

    void skip (std::uint64_t count) noexcept
    {
        const auto n = count < left ? static_cast<std::size_t> (count) : left;
        next += n;
        left -= n;
    }

    // Text up to and including its zero byte (or the end): whether it held a character, and
    // whether it is whole UTF-8.
    bool readString (bool& whole) noexcept
    {
        const auto* text = next;
        std::size_t length = 0;
        while (length < left && text[length] != 0)
            ++length;
        whole = isWholeUtf8 (text, length);
        skip (length < left ? length + 1 : length);
        return length > 0;
    }

    // The next count bytes (or what is left), checked as a text.
    bool skipText (std::uint64_t count) noexcept
    {
        const auto n = count < left ? static_cast<std::size_t> (count) : left;
        const bool whole = isWholeUtf8 (next, n);
        skip (n);
        return whole;
    }

    // InputStream::readCompressedInt: a size byte (sign in bit 7, up to four bytes), then the
    // little-endian magnitude. False for a value the reader cannot negate.
    bool readCompressedInt (std::int64_t& value) noexcept
    {
        value = 0;
        const auto sizeByte = readByte ();
        const int numBytes = sizeByte & 0x7f;

        if (sizeByte == 0 || numBytes > 4)
            return true;

        if (left < static_cast<std::size_t> (numBytes))
        {
            skip (left);
            return true;
        }

        std::uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= static_cast<std::uint32_t> (readByte ()) << (8 * i);

        // The reader turns the magnitude into an int and negates it: 0x80000000 has no negation.
        const auto asInt = static_cast<std::int64_t> (static_cast<std::int32_t> (magnitude));
        if ((sizeByte & 0x80) != 0)
        {
            if (magnitude == 0x80000000u)
                return false;
            value = -asInt;
        }
        else
        {
            value = asInt;
        }
        return true;
    }

    // A count of items that each take at least one byte while data lasts: more than the bytes
    // left is damage (the reader would reserve or loop for all of them).
    bool readCount (std::int64_t& count) noexcept
    {
        return readCompressedInt (count) && count <= static_cast<std::int64_t> (left);
    }

  private:
    const std::uint8_t* next;
    std::size_t left;
};

bool checkVar (Reader& in, int depth) noexcept
{
    std::int64_t numBytes = 0;
    if (! in.readCompressedInt (numBytes))
        return false;
    if (numBytes <= 0)
        return true;

    switch (in.readByte ())
    {
        case markerInt:
            in.skip (4);
            return true;
        case markerInt64:
        case markerDouble:
            in.skip (8);
            return true;
        case markerBoolTrue:
        case markerBoolFalse:
            return true;
        case markerBinary:
            // The reader allocates the stated length before it reads.
            if (numBytes - 1 > static_cast<std::int64_t> (in.remaining ()))
                return false;
            in.skip (static_cast<std::uint64_t> (numBytes - 1));
            return true;
        case markerArray:
        {
            std::int64_t count = 0;
            if (! in.readCount (count) || (count > 0 && depth >= maxDepth))
                return false;
            for (std::int64_t i = 0; i < count; ++i)
                if (! checkVar (in, depth + 1))
                    return false;
            return true;
        }
        case markerString:
            return in.skipText (static_cast<std::uint64_t> (numBytes - 1));
        default:
            in.skip (static_cast<std::uint64_t> (numBytes - 1));
            return true;
    }
}

// One tree; valid is false when its type is empty (the reader stops its parent's children there).
bool checkTree (Reader& in, int depth, bool& valid) noexcept
{
    bool whole = true;
    valid = in.readString (whole);
    if (! whole)
        return false;
    if (! valid)
        return true;

    std::int64_t numProps = 0;
    if (! in.readCompressedInt (numProps))
        return false;
    // A negative count ends the tree at once.
    if (numProps < 0)
        return true;
    if (numProps > static_cast<std::int64_t> (in.remaining ()))
        return false;

    for (std::int64_t i = 0; i < numProps; ++i)
    {
        const bool named = in.readString (whole);
        if (! whole || (named && ! checkVar (in, depth)))
            return false;
    }

    std::int64_t numChildren = 0;
    if (! in.readCount (numChildren) || (numChildren > 0 && depth >= maxDepth))
        return false;

    for (std::int64_t i = 0; i < numChildren; ++i)
    {
        bool childValid = false;
        if (! checkTree (in, depth + 1, childValid))
            return false;
        if (! childValid)
            return true;
    }
    return true;
}
} // namespace

bool quorvalinIsReadableValueTreeData (const void* data, std::size_t numBytes) noexcept
{
    if (data == nullptr)
        return numBytes == 0;

    Reader in (static_cast<const std::uint8_t*> (data), numBytes);
    bool valid = false;
    return checkTree (in, 0, valid);
}
