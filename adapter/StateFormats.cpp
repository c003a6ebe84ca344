// Byte layouts of the adapter's stored state. Every count, length and offset here comes from an
// untrusted block, so all arithmetic is 64-bit and every read is checked against the block.
#include "StateFormats.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace StateFormats
{
namespace
{
    constexpr std::int64_t vstWHeaderEnd = 8;    // "VstW" and the header length h
    constexpr std::int64_t chunkBankHeader = 160; // VST 2 chunk bank header after the VstW header
    constexpr std::int64_t aaxHeader = 16;
    constexpr std::int64_t aaxNameArea = 64;
    constexpr std::int64_t auNameField = 28;
    constexpr std::int64_t programImageName = 24;
    constexpr std::int64_t programImageNameField = 28;
    constexpr std::int64_t programImageValues = 52;

    bool inside (ByteRange block, std::int64_t offset, std::int64_t length) noexcept
    {
        return offset >= 0 && length >= 0 && offset <= static_cast<std::int64_t> (block.size)
            && length <= static_cast<std::int64_t> (block.size) - offset;
    }

    std::int32_t readRawBigEndian (const std::uint8_t* p) noexcept
    {
        const auto u = (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8)
                     | std::uint32_t (p[3]);
        std::int32_t v;
        std::memcpy (&v, &u, sizeof v);
        return v;
    }

    void writeRawBigEndian (std::uint8_t* p, std::uint32_t u) noexcept
    {
        p[0] = std::uint8_t (u >> 24);
        p[1] = std::uint8_t (u >> 16);
        p[2] = std::uint8_t (u >> 8);
        p[3] = std::uint8_t (u);
    }

    std::uint32_t floatBits (float f) noexcept
    {
        std::uint32_t u;
        std::memcpy (&u, &f, sizeof u);
        return u;
    }

    bool bytesEqual (ByteRange block, std::int64_t offset, const char (&magic)[5]) noexcept
    {
        return inside (block, offset, 4) && std::memcmp (block.data + offset, magic, 4) == 0;
    }

    // JUCE's bank reader accepts a magic word in either byte order.
    bool magicEitherOrder (ByteRange block, std::int64_t offset, const char (&magic)[5]) noexcept
    {
        if (! inside (block, offset, 4))
            return false;
        const char reversed[5] = { magic[3], magic[2], magic[1], magic[0], 0 };
        return std::memcmp (block.data + offset, magic, 4) == 0 || std::memcmp (block.data + offset, reversed, 4) == 0;
    }

    // A C text read by JUCE as "const char*" needs its terminating zero inside the block.
    bool zeroAtOrAfter (ByteRange block, std::int64_t offset) noexcept
    {
        if (! inside (block, offset, 1))
            return false;
        return std::memchr (block.data + offset, 0, block.size - static_cast<std::size_t> (offset)) != nullptr;
    }

    // Copies the text of a name field (up to its first zero, at most maxChars, within the block)
    // and zero-fills the rest of the record's name.
    void copyNameField (ByteRange block, std::int64_t offset, std::int64_t fieldSize, std::size_t maxChars,
                        char* name) noexcept
    {
        std::memset (name, 0, programNameBytes);
        if (! inside (block, offset, 0))
            return;
        const auto available = std::min<std::int64_t> (fieldSize, static_cast<std::int64_t> (block.size) - offset);
        std::size_t length = 0;
        while (length < maxChars && static_cast<std::int64_t> (length) < available && block.data[offset + static_cast<std::int64_t> (length)] != 0)
            ++length;
        std::memcpy (name, block.data + offset, length);
    }

    // Reads count values from offset into params[0...], within the block and the record.
    void readValues (ByteRange block, std::int64_t offset, std::int64_t count, float* params) noexcept
    {
        const auto limit = std::min<std::int64_t> (count, static_cast<std::int64_t> (programValueCount));
        for (std::int64_t i = 0; i < limit; ++i)
            if (! readFloat (block, offset + 4 * i, params[i]))
                return;
    }

    // One program of a bank image, as JUCE's program reader touches it.
    enum class ProgramCheck
    {
        rejected, // the reader stops here without reading further
        read,     // read completely inside the block
        outside   // the reader would go past the block
    };

    ProgramCheck checkProgram (ByteRange image, std::int64_t offset, std::int32_t hostedNumParams,
                               bool magicsChecked) noexcept
    {
        if (! magicsChecked)
        {
            if (! inside (image, offset, 4))
                return ProgramCheck::outside;
            if (! magicEitherOrder (image, offset, "CcnK"))
                return ProgramCheck::rejected;
            if (! inside (image, offset + 8, 4))
                return ProgramCheck::outside;
            if (! magicEitherOrder (image, offset + 8, "FxCk"))
                return ProgramCheck::rejected;
        }
        std::int32_t numParams = 0;
        if (! readInt (image, offset + 24, numParams) || ! zeroAtOrAfter (image, offset + 28))
            return ProgramCheck::outside;
        // The reader loops over every claimed value: a claim beyond the data is a broken image.
        if (numParams > 0 && ! inside (image, offset + 56, 4 * std::int64_t (numParams)))
            return ProgramCheck::outside;
        const auto readCount = std::min<std::int64_t> (numParams, std::max (hostedNumParams, 0));
        if (readCount > 0 && ! inside (image, offset + 56, 4 * readCount))
            return ProgramCheck::outside;
        return ProgramCheck::read;
    }

    bool fitsInt (std::int64_t v) noexcept
    {
        return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    }

    bool bankStaysInside (ByteRange image, std::int32_t hostedNumParams, std::int32_t currentProgram) noexcept
    {
        std::int32_t numPrograms = 0, numParams = 0;
        readInt (image, 24, numPrograms);
        if (numPrograms < 0)
            return true;
        if (! readInt (image, 156 + 24, numParams))
            return false;
        // The reader steps through programs with int arithmetic; a step that is not positive or
        // that overflows would walk backwards or forever.
        const std::int64_t progLen = 56 + 4 * std::int64_t (numParams);
        if (progLen <= 0 || ! fitsInt (progLen))
            return false;

        for (std::int64_t i = 0; i < numPrograms; ++i)
        {
            if (i == currentProgram)
                continue;
            const auto step = i * progLen;
            if (! fitsInt (step))
                return false;
            const auto offset = 156 + step;
            if (offset >= static_cast<std::int64_t> (image.size))
                return true; // the reader stops at the first program beyond the data
            switch (checkProgram (image, offset, hostedNumParams, false))
            {
                case ProgramCheck::rejected: return true;
                case ProgramCheck::outside: return false;
                case ProgramCheck::read: break;
            }
        }
        const auto step = std::int64_t (currentProgram) * progLen;
        if (! fitsInt (step))
            return false;
        const auto offset = 156 + step;
        if (offset >= static_cast<std::int64_t> (image.size))
            return true;
        if (offset < 0)
            return false;
        return checkProgram (image, offset, hostedNumParams, false) != ProgramCheck::outside;
    }
} // namespace

std::int32_t toBigEndianInt (std::int32_t value) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &value, sizeof u);
    u = __builtin_bswap32 (u);
    std::memcpy (&value, &u, sizeof u);
    return value;
}

float toBigEndianFloat (float value) noexcept
{
    auto u = __builtin_bswap32 (floatBits (value));
    std::memcpy (&value, &u, sizeof u);
    return value;
}

bool readInt (ByteRange block, std::int64_t offset, std::int32_t& out) noexcept
{
    if (! inside (block, offset, 4))
        return false;
    out = readRawBigEndian (block.data + offset);
    return true;
}

bool readFloat (ByteRange block, std::int64_t offset, float& out) noexcept
{
    std::int32_t bits = 0;
    if (! readInt (block, offset, bits))
        return false;
    std::memcpy (&out, &bits, sizeof out);
    return true;
}

bool hasMagicAt (ByteRange block, std::int64_t offset, const char (&magic)[5]) noexcept
{
    return bytesEqual (block, offset, magic);
}

RestorePath chooseRestorePath (ByteRange block, WrapperKindCode kind) noexcept
{
    if (block.size == 0 || block.data == nullptr)
        return RestorePath::nothing;
    if (kind == wrapperKindAax)
        return RestorePath::aax;
    if (kind == wrapperKindAu)
        return RestorePath::au;
    const bool header = block.size >= 8;
    if (kind == wrapperKindVst3 && header && bytesEqual (block, 4, "FxCk"))
        return RestorePath::vst2Program;
    if (kind == wrapperKindVst3 && header && bytesEqual (block, 0, "VstW"))
        return RestorePath::vstWrapped;
    if (header && bytesEqual (block, static_cast<std::int64_t> (block.size) - 4, "KVQZ"))
        return RestorePath::trailer;
    return RestorePath::rawChunk;
}

ByteRange unwrapVstW (ByteRange block) noexcept
{
    std::int32_t h = 0;
    if (! readInt (block, 4, h))
        return {};
    const std::int64_t headerEnd = vstWHeaderEnd + h;
    const std::int64_t contentStart = headerEnd + chunkBankHeader;
    if (headerEnd < 0 || contentStart > static_cast<std::int64_t> (block.size))
        return {};
    std::int32_t n = 0;
    readInt (block, contentStart - 4, n);
    const auto length = std::min<std::int64_t> (n, static_cast<std::int64_t> (block.size) - contentStart);
    if (length <= 0)
        return {};
    return { block.data + contentStart, static_cast<std::size_t> (length) };
}

void writeStateTrailer (std::int32_t program, std::uint8_t (&out)[stateTrailerSize]) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &program, sizeof u);
    writeRawBigEndian (out, u);
    std::memcpy (out + 4, "KVQZ", 4);
}

std::int32_t trailerProgram (ByteRange block) noexcept
{
    std::int32_t p = -1;
    readInt (block, static_cast<std::int64_t> (block.size) - 8, p);
    return p;
}

std::size_t aaxChunkSize (std::int32_t numParams, std::int32_t numPrograms) noexcept
{
    if (numParams < 0 || numPrograms < 0)
        return 0;
    // Each factor is below 2^31 + 16, so the product of the first two fits 64 bits; the limit check
    // comes before the last multiplication.
    const auto perProgram = std::int64_t (numParams) + 16;
    const auto limit = std::int64_t (std::numeric_limits<std::int32_t>::max());
    if (numPrograms > 0 && perProgram > (limit - 80) / 4 / numPrograms)
        return 0;
    const auto size = perProgram * numPrograms * 4 + 80;
    return static_cast<std::size_t> (size);
}

void writeAaxChunk (std::uint8_t* out, std::size_t outSize, std::int32_t program, std::int32_t numParams,
                    std::int32_t numPrograms, const float* params, const char* name) noexcept
{
    if (out == nullptr || outSize < aaxHeader || outSize != aaxChunkSize (numParams, numPrograms))
        return;
    std::memcpy (out, "zqvk", 4);
    writeRawBigEndian (out + 4, std::uint32_t (program));
    writeRawBigEndian (out + 8, std::uint32_t (numParams));
    writeRawBigEndian (out + 12, std::uint32_t (numPrograms));
    if (numPrograms < 1)
        return;
    // Only program 0 has a record to come from; later programs keep their zero bytes.
    const auto nameLength = strnlen (name, programNameBytes);
    std::memcpy (out + aaxHeader, name, nameLength);
    const auto count = std::min<std::int64_t> (numParams, std::int64_t (programValueCount));
    for (std::int64_t i = 0; i < count; ++i)
        writeRawBigEndian (out + aaxHeader + aaxNameArea + 4 * i, floatBits (params[i]));
}

bool readAaxChunk (ByteRange block, ProgramFields target, std::int32_t& program) noexcept
{
    if (block.size < static_cast<std::size_t> (aaxHeader))
        return false;
    std::int32_t numParams = 0, numPrograms = 0;
    readInt (block, 4, program);
    readInt (block, 8, numParams);
    readInt (block, 12, numPrograms);
    if (numPrograms < 1)
        return true;
    // Later programs and values past the record are passed over: only program 0 is read.
    copyNameField (block, aaxHeader, aaxNameArea, programNameBytes - 1, target.name);
    readValues (block, aaxHeader + aaxNameArea, numParams, target.params);
    return true;
}

void readAuLayout (ByteRange block, std::int32_t numPrograms, std::int32_t numParams, ProgramFields target) noexcept
{
    if (numPrograms < 1)
        return;
    copyNameField (block, 0, auNameField, std::size_t (auNameField), target.name);
    readValues (block, auNameField, numParams, target.params);
}

void readVst2ProgramImage (ByteRange block, std::int32_t numPrograms, std::int32_t numParams,
                           ProgramFields target) noexcept
{
    // The name is read as Latin-1 and kept UTF-8 encoded, whole characters only, at most 31 bytes.
    std::memset (target.name, 0, programNameBytes);
    std::size_t written = 0;
    for (std::int64_t i = 0; i < programImageNameField && inside (block, programImageName + i, 1); ++i)
    {
        const auto c = block.data[programImageName + i];
        if (c == 0)
            break;
        const std::size_t need = c < 0x80 ? 1 : 2;
        if (written + need > programNameBytes - 1)
            break;
        if (need == 1)
            target.name[written++] = static_cast<char> (c);
        else
        {
            target.name[written++] = static_cast<char> (0xC0 | (c >> 6));
            target.name[written++] = static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    // One run of values for every program of the module; only program 0 has a place to go.
    if (numPrograms < 1)
        return;
    readValues (block, programImageValues, numParams, target.params);
}

bool bankImageStaysInside (ByteRange image, std::int32_t hostedNumParams, std::int32_t currentProgram) noexcept
{
    std::int32_t version = 0;
    // Images the reader rejects from its first 28 bytes are safe to hand over.
    if (image.size < 28 || ! magicEitherOrder (image, 0, "CcnK") || ! readInt (image, 12, version) || version > 1)
        return true;
    if (magicEitherOrder (image, 8, "FxBk"))
        return bankStaysInside (image, hostedNumParams, currentProgram);
    if (magicEitherOrder (image, 8, "FxCk"))
        return checkProgram (image, 0, hostedNumParams, true) == ProgramCheck::read;
    if (magicEitherOrder (image, 8, "FBCh"))
        return image.size >= 160;
    if (magicEitherOrder (image, 8, "FPCh"))
        return image.size >= 60 && zeroAtOrAfter (image, 28);
    return true;
}

} // namespace StateFormats
