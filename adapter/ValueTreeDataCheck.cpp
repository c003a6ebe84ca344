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

// Every read must find its bytes: JUCE's writer never leaves a tree short, while JUCE's reader
// goes on past the end (a memory stream reads zeros there) and keeps allocating for every item a
// count still claims. A read that would need bytes beyond the data marks the data damaged.
class Reader
{
  public:
    Reader (const std::uint8_t* data, std::size_t numBytes) noexcept
        : next (data), left (numBytes), size (numBytes)
    {
    }

    std::size_t remaining () const noexcept { return left; }

    bool readByte (std::uint8_t& byte) noexcept
    {
        if (left == 0)
            return false;
        --left;
        byte = *next++;
        return true;
    }

    bool skip (std::uint64_t count) noexcept
    {
        if (count > left)
            return false;
        next += count;
        left -= static_cast<std::size_t> (count);
        return true;
    }

    // Text up to and including its zero byte, which must be there: whether it held a character.
    bool readString (bool& nonEmpty) noexcept
    {
        const auto* text = next;
        std::size_t length = 0;
        while (length < left && text[length] != 0)
            ++length;
        nonEmpty = length > 0;
        return length < left && isWholeUtf8 (text, length) && skip (length + 1);
    }

    // The next count bytes, checked as a text.
    bool skipText (std::uint64_t count) noexcept
    {
        return count <= left && isWholeUtf8 (next, static_cast<std::size_t> (count)) && skip (count);
    }

    // InputStream::readCompressedInt: a size byte (sign in bit 7, up to four bytes), then the
    // little-endian magnitude. False for a value the reader cannot negate.
    bool readCompressedInt (std::int64_t& value) noexcept
    {
        value = 0;
        std::uint8_t sizeByte = 0;
        if (!readByte (sizeByte))
            return false;
        const int numBytes = sizeByte & 0x7f;

        // The reader takes these as 0 and reads no magnitude.
        if (sizeByte == 0 || numBytes > 4)
            return true;

        std::uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
        {
            std::uint8_t byte = 0;
            if (!readByte (byte))
                return false;
            magnitude |= static_cast<std::uint32_t> (byte) << (8 * i);
        }

        // The reader turns the magnitude into an int and negates it, and counts an array's elements
        // down from it: 0x80000000 (the smallest int) has neither a negation nor a predecessor.
        if (magnitude == 0x80000000u)
            return false;
        const auto asInt = static_cast<std::int64_t> (static_cast<std::int32_t> (magnitude));
        if ((sizeByte & 0x80) != 0)
        {
            value = -asInt;
        }
        else
        {
            value = asInt;
        }
        return true;
    }

    // A count of items that each take at least one byte: more than the bytes left is damage (and
    // the reader would reserve for all of them before it finds out).
    bool readCount (std::int64_t& count) noexcept
    {
        return readCompressedInt (count) && count <= static_cast<std::int64_t> (left);
    }

    // The reader reserves room for every child a tree claims before it reads one, and an empty
    // child ends the tree early: the children claimed in the whole tree may not outnumber its bytes
    // (each child that JUCE writes takes several).
    bool claimChildren (std::int64_t count) noexcept
    {
        claimedChildren += count;
        return claimedChildren <= static_cast<std::int64_t> (size);
    }

    // Each name (a tree's type or a property's name) becomes a pooled identifier: the pool inserts
    // in order and a tree looks properties up one by one, so their cost grows with the square of
    // their number. JUCE writes a handful; many more is damage.
    bool takeName () noexcept { return ++names <= maxNames; }

  private:
    static constexpr int maxNames = 256;
    const std::uint8_t* next;
    std::size_t left;
    const std::size_t size;
    std::int64_t claimedChildren = 0;
    int names = 0;
};

bool checkVar (Reader& in, int depth) noexcept
{
    std::int64_t numBytes = 0;
    if (! in.readCompressedInt (numBytes))
        return false;
    if (numBytes <= 0)
        return true;

    std::uint8_t marker = 0;
    if (!in.readByte (marker))
        return false;
    switch (marker)
    {
        case markerInt:
            return in.skip (4);
        case markerInt64:
        case markerDouble:
            return in.skip (8);
        case markerBoolTrue:
        case markerBoolFalse:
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
            // Binary data, and unknown markers that the reader skips.
            return in.skip (static_cast<std::uint64_t> (numBytes - 1));
    }
}

// One tree; valid is false when its type is empty (the reader stops its parent's children there).
bool checkTree (Reader& in, int depth, bool& valid) noexcept
{
    if (!in.readString (valid))
        return false;
    if (! valid)
        return true;
    if (!in.takeName ())
        return false;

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
        bool named = false;
        if (!in.readString (named))
            return false;
        // The reader skips a property without a name and goes on with the next name.
        if (named && !(in.takeName () && checkVar (in, depth)))
            return false;
    }

    std::int64_t numChildren = 0;
    if (!in.readCount (numChildren) ||
        (numChildren > 0 && (depth >= maxDepth || !in.claimChildren (numChildren))))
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
