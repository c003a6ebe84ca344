// The state layouts as pure functions: which path a block takes, the "VstW" unwrap, the program
// readers and the guard in front of JUCE's bank reader, each against hostile counts and lengths.
#include "AdapterFixture.h"
#include "StateFormats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace StateFormats;
using adaptertest::appendFloat;
using adaptertest::appendInt;
using adaptertest::appendText;
using adaptertest::concat;
using adaptertest::text;
using Bytes = std::vector<unsigned char>;

namespace
{
// Wraps the vector's own storage without copying, so the range is valid only while the vector
// lives; the unwrap tests rely on this when they compare returned pointers with addresses inside
// the block.
ByteRange rangeOf (const Bytes& b)
{
    return { b.data(), b.size() };
}

// Target for the program readers. Every value starts at -1 and the name is all 'x' with no
// terminating zero. A -1 after a read therefore marks a slot the reader left alone, and any string
// check on the name depends on the reader writing its own zero.
struct Record
{
    float params[programValueCount];
    char name[programNameBytes];

    Record()
    {
        for (auto& v : params)
            v = -1.0f;
        std::memset (name, 'x', sizeof name);
    }
    // Hands out pointers into this record, so the readers write straight into params and name.
    ProgramFields fields() { return { params, name }; }
};

// A bank image as JUCE writes it for one program of np values.
Bytes bankImage (int np, const char* name, float firstValue, std::int32_t numPrograms = 1)
{
    // Bytes 0 to 155 are the bank header: magic, a size word left at 0, "FxBk", version, id,
    // version, program count and 128 zero bytes. The program follows at 156, with its value count
    // at 180, its 28-byte name at 184 and its values from 212, so np = 5 gives 212 + 5 * 4 = 232
    // bytes.
    Bytes b = text ("CcnK");
    appendInt (b, 0);
    b = concat ({ b, text ("FxBk") });
    appendInt (b, 1);
    appendInt (b, 0x51765473);
    appendInt (b, 1);
    appendInt (b, numPrograms);
    b.insert (b.end(), 128, 0);
    b = concat ({ b, text ("CcnK") });
    appendInt (b, 0);
    b = concat ({ b, text ("FxCk") });
    appendInt (b, 1);
    appendInt (b, 0x51765473);
    appendInt (b, 1);
    appendInt (b, np);
    appendText (b, name, 28);
    // Values run firstValue, firstValue + 0.1, and so on, so each slot can be told apart.
    for (int i = 0; i < np; ++i)
        appendFloat (b, firstValue + 0.1f * static_cast<float> (i));
    return b;
}

// Overwrites the four bytes at offset with the encoding appendInt produces, damaging one field of
// an image; offset + 4 must not pass the end of b.
void putInt (Bytes& b, std::size_t offset, std::int32_t v)
{
    Bytes tmp;
    appendInt (tmp, v);
    std::copy (tmp.begin(), tmp.end(), b.begin() + static_cast<std::ptrdiff_t> (offset));
}

// Lays out "VstW", the header length h, h padding bytes, a 156-byte bank header with "CcnK" at 0
// and "FBCh" at 8, the content length n and the content; with h = 8 the n word sits at 4 + 4 + 8 +
// 156 = 172 and the content at 176.
Bytes vstW (std::int32_t h, std::int32_t n, const Bytes& content)
{
    Bytes b = text ("VstW");
    appendInt (b, h);
    if (h > 0 && h <= 4096) // larger claims are lies about the block
        b.insert (b.end(), static_cast<std::size_t> (h), 0);
    Bytes bank (156, 0);
    std::memcpy (bank.data(), "CcnK", 4);
    std::memcpy (bank.data() + 8, "FBCh", 4);
    b = concat ({ b, bank });
    appendInt (b, n);
    return concat ({ b, content });
}
} // namespace

// The expected values assume a little-endian host, where the conversion swaps byte order: 1.0f,
// whose bits are 0x3F800000, comes back as 0x0000803F, and converting twice restores the input.
TEST (StateFormats, BigEndianConversionReversesBytesBothWays)
{
    EXPECT_EQ (toBigEndianInt (0x01020304), 0x04030201);
    EXPECT_EQ (toBigEndianInt (toBigEndianInt (-123456)), -123456);
    const float f = toBigEndianFloat (1.0f);
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    EXPECT_EQ (bits, 0x0000803Fu);
    EXPECT_EQ (toBigEndianFloat (toBigEndianFloat (0.9f)), 0.9f);
}

TEST (StateFormats, RestorePathPerWrapperKind)
{
    // Eight bytes: a four-byte program word, then "KVQZ" as the last four bytes.
    const Bytes trailerOnly = concat ({ Bytes (4, 0), text ("KVQZ") });
    const Bytes programImage = concat ({ Bytes (4, 0), text ("FxCk"), Bytes (60, 0) });
    const Bytes programImageWithTrailer = concat ({ programImage, text ("KVQZ") });
    const Bytes wrapped = concat ({ text ("VstW"), Bytes (8, 0), text ("KVQZ") });
    struct Case
    {
        const char* what;
        Bytes block;
        WrapperKindCode kind;
        RestorePath expected;
    };
    // An empty block restores nothing for both kinds tried, and a block under 8 bytes is a raw
    // chunk even when it ends in "KVQZ". A "KVQZ" ending sends AAX and AU to their own layouts.
    // "FxCk" at offset 4 and "VstW" are recognised only for VST3, where they win over a trailing
    // "KVQZ"; for the standalone kind the trailer decides.
    const Case cases[] = {
        { "empty", {}, wrapperKindVst3, RestorePath::nothing },
        { "empty aax", {}, wrapperKindAax, RestorePath::nothing },
        { "1 byte", Bytes (1, 7), wrapperKindVst3, RestorePath::rawChunk },
        { "7 bytes ending KVQZ", concat ({ Bytes (3, 0), text ("KVQZ") }), wrapperKindVst3, RestorePath::rawChunk },
        { "trailer only", trailerOnly, wrapperKindVst3, RestorePath::trailer },
        { "trailer only, other", trailerOnly, wrapperKindStandalone, RestorePath::trailer },
        { "trailer only, aax", trailerOnly, wrapperKindAax, RestorePath::aax },
        { "trailer only, au", trailerOnly, wrapperKindAu, RestorePath::au },
        { "FxCk", programImage, wrapperKindVst3, RestorePath::vst2Program },
        { "FxCk+KVQZ", programImageWithTrailer, wrapperKindVst3, RestorePath::vst2Program },
        { "FxCk+KVQZ other", programImageWithTrailer, wrapperKindStandalone, RestorePath::trailer },
        { "FxCk other", programImage, wrapperKindStandalone, RestorePath::rawChunk },
        { "VstW", wrapped, wrapperKindVst3, RestorePath::vstWrapped },
        { "VstW other", wrapped, wrapperKindStandalone, RestorePath::trailer },
        { "anything", text ("hello world"), wrapperKindVst3, RestorePath::rawChunk },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseRestorePath (rangeOf (c.block), c.kind), c.expected) << c.what;
}

TEST (StateFormats, UnwrapVstWKeepsInsideTheBlock)
{
    const Bytes content = text ("inner-content");
    // Used only for the cut row: its first 174 bytes end inside the n word at 172.
    const Bytes whole = vstW (8, 13, content);
    // h = -8: the bank header starts at offset 0, its length word at 156, the content at 160.
    Bytes shortestHeader = text ("VstW");
    appendInt (shortestHeader, -8);
    shortestHeader.resize (156, 0);
    appendInt (shortestHeader, 13);
    shortestHeader = concat ({ shortestHeader, content });
    struct Case
    {
        const char* what;
        Bytes block;
        std::size_t offset; // expected content start, 0 = nothing
        std::size_t size;
    };
    // A length beyond the block is clipped to the bytes present (1000 gives 13), and zero or
    // negative lengths give an empty range. A header length below -8 would put the bank header
    // before the block and is refused, as are lengths whose padding runs past the end.
    const Case cases[] = {
        { "as JUCE writes it", vstW (8, 13, content), 176, 13 },
        { "length beyond the block is cut", vstW (8, 1000, content), 176, 13 },
        { "shorter length", vstW (8, 5, content), 176, 5 },
        { "zero length", vstW (8, 0, content), 0, 0 },
        { "negative length", vstW (8, -5, content), 0, 0 },
        { "h = -8, content right after the bank header", shortestHeader, 160, 13 },
        { "h = -9", vstW (-9, 13, content), 0, 0 },
        { "h = INT_MIN", vstW (INT_MIN, 13, content), 0, 0 },
        { "h = INT_MAX", vstW (INT_MAX, 13, content), 0, 0 },
        { "h points past the end", concat ({ text ("VstW"), Bytes { 0, 0, 1, 0 }, Bytes (200, 0) }), 0, 0 },
        { "header cut before n", Bytes (whole.begin(), whole.begin() + 174), 0, 0 },
        { "only the magic", text ("VstW"), 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto inner = unwrapVstW (rangeOf (c.block));
        EXPECT_EQ (inner.size, c.size) << c.what;
        // Only the size of an empty result is checked, not its pointer.
        if (c.size > 0)
        {
            EXPECT_EQ (inner.data, c.block.data() + c.offset) << c.what;
        }
    }
}

TEST (StateFormats, NestedVstWUnwrapsLevelByLevel)
{
    const Bytes innermost = concat ({ Bytes (4, 0), text ("KVQZ") });
    // Both levels claim 1 << 20 bytes, far more than present, so each unwrap relies on clipping to
    // what remains; the loop stops once the chooser no longer sees "VstW", leaving the 8-byte
    // trailer block.
    const Bytes twice = vstW (8, 1 << 20, vstW (8, 1 << 20, innermost));
    auto level = rangeOf (twice);
    int unwraps = 0;
    while (chooseRestorePath (level, wrapperKindVst3) == RestorePath::vstWrapped)
    {
        level = unwrapVstW (level);
        ++unwraps;
    }
    EXPECT_EQ (unwraps, 2);
    EXPECT_EQ (chooseRestorePath (level, wrapperKindVst3), RestorePath::trailer);
    EXPECT_EQ (level.size, 8u);
}

TEST (StateFormats, TrailerRoundTrip)
{
    std::uint8_t trailer[stateTrailerSize];
    // -1 is stored and read back unchanged, so a negative program survives the trailer.
    writeStateTrailer (-1, trailer);
    EXPECT_EQ (trailerProgram ({ trailer, sizeof trailer }), -1);
    writeStateTrailer (3, trailer);
    // The first eight bytes are the program as a big-endian word followed by "KVQZ".
    EXPECT_EQ (Bytes (trailer, trailer + 8), concat ({ Bytes { 0, 0, 0, 3 }, text ("KVQZ") }));
}

TEST (StateFormats, AaxChunkWriteAndRead)
{
    // 5 values in 1 program give 164 bytes and no values give 80; a negative count, or counts too
    // large to size, give 0.
    EXPECT_EQ (aaxChunkSize (5, 1), 164u);
    EXPECT_EQ (aaxChunkSize (0, 0), 80u);
    EXPECT_EQ (aaxChunkSize (-1, 1), 0u);
    EXPECT_EQ (aaxChunkSize (INT_MAX, INT_MAX), 0u);

    Record source;
    std::strcpy (source.name, "Lead");
    for (int i = 0; i < 5; ++i)
        source.params[i] = 0.25f * static_cast<float> (i);
    Bytes chunk (aaxChunkSize (5, 1), 0);
    // Writes program 0, 5 values and 1 program into the exactly sized buffer. The checks read the
    // magic at 0, the counts at 8 and 12, the name from 16, values from 80 (index 3 at 80 + 12 is
    // 0.75) and 64 zero bytes at the end.
    writeAaxChunk (chunk.data(), chunk.size(), 0, 5, 1, source.params, source.name);
    EXPECT_EQ (Bytes (chunk.begin(), chunk.begin() + 4), text ("zqvk"));
    EXPECT_EQ (adaptertest::intAt (chunk, 8), 5);
    EXPECT_EQ (adaptertest::intAt (chunk, 12), 1);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (chunk.data() + 16)), "Lead");
    EXPECT_EQ (adaptertest::floatAt (chunk, 80 + 12), 0.75f);
    EXPECT_EQ (Bytes (chunk.end() - 64, chunk.end()), Bytes (64, 0));

    Record target;
    // Starts at -7 so the check below shows the reader stored the chunk's program.
    std::int32_t program = -7;
    ASSERT_TRUE (readAaxChunk (rangeOf (chunk), target.fields(), program));
    EXPECT_EQ (program, 0);
    EXPECT_STREQ (target.name, "Lead");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (target.params[i], source.params[i]);
    EXPECT_EQ (target.params[5], -1.0f) << "values beyond np stay as they were";
}

TEST (StateFormats, AaxReadWithHostileCounts)
{
    Record target;
    std::int32_t program = 0;
    // 15 bytes fall short of the 16-byte header, so the read fails and nothing is written.
    EXPECT_FALSE (readAaxChunk (rangeOf (Bytes (15, 0xFF)), target.fields(), program));
    EXPECT_EQ (target.params[0], -1.0f);

    // Huge counts and a long name: 31 characters kept, values only as far as the block goes, the
    // last one cut in the middle is not read.
    Bytes block = text ("????");
    appendInt (block, 9);
    appendInt (block, INT_MAX);
    appendInt (block, INT_MAX);
    block.insert (block.end(), 64, 'N');
    appendFloat (block, 0.5f);
    appendFloat (block, 0.75f);
    block.push_back (0x3F);
    block.push_back (0x80);
    ASSERT_TRUE (readAaxChunk (rangeOf (block), target.fields(), program));
    EXPECT_EQ (program, 9);
    EXPECT_EQ (std::string (target.name), std::string (31, 'N'));
    EXPECT_EQ (target.params[0], 0.5f);
    EXPECT_EQ (target.params[1], 0.75f);
    EXPECT_EQ (target.params[2], -1.0f);

    // Negative counts read no values.
    Record untouched;
    // Offset 8 is the value count and 12 the program count; either one negative leaves every value
    // untouched.
    putInt (block, 8, -5);
    readAaxChunk (rangeOf (block), untouched.fields(), program);
    EXPECT_EQ (untouched.params[0], -1.0f);
    putInt (block, 8, 5);
    putInt (block, 12, -1);
    readAaxChunk (rangeOf (block), untouched.fields(), program);
    EXPECT_EQ (untouched.params[0], -1.0f);
}

TEST (StateFormats, AaxReadStopsAtTheRecord)
{
    Bytes block = text ("zqvk");
    appendInt (block, 0);
    // 3000 values against a fixed-size record: the reader fills up to index 2047 as checked below
    // and must stop at the end of params; the zero name reads as empty.
    appendInt (block, 3000);
    appendInt (block, 1);
    block.insert (block.end(), 64, 0);
    for (int i = 0; i < 3000; ++i)
        appendFloat (block, static_cast<float> (i));
    Record target;
    std::int32_t program = 0;
    readAaxChunk (rangeOf (block), target.fields(), program);
    EXPECT_EQ (target.params[2047], 2047.0f);
    EXPECT_EQ (target.name[0], 0);
}

TEST (StateFormats, AuLayoutReadsNameAndValuesOfTheFirstProgram)
{
    // A default state block read as the AU layout: "CcnK" then zero bytes as the name.
    const auto image = bankImage (5, "Probe", 0.5f);
    Record target;
    // One program of 5 values. The AU layout has no header, so the first 28 bytes are the name
    // ("CcnK", ended by the zero size word), and the values start at 28 inside the bank's zero
    // bytes.
    readAuLayout (rangeOf (image), 1, 5, target.fields());
    EXPECT_STREQ (target.name, "CcnK");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (target.params[i], 0.0f);

    // A name of 28 characters without a zero keeps all 28; a block ending mid-value stops there.
    Bytes block (28, 'A');
    appendFloat (block, 0.25f);
    block.push_back (0x3F);
    Record second;
    readAuLayout (rangeOf (block), 1, 5, second.fields());
    EXPECT_EQ (std::string (second.name), std::string (28, 'A'));
    EXPECT_EQ (second.params[0], 0.25f);
    EXPECT_EQ (second.params[1], -1.0f);

    Record none;
    // A program count of 0 reads no values.
    readAuLayout (rangeOf (block), 0, 5, none.fields());
    EXPECT_EQ (none.params[0], -1.0f);
}

TEST (StateFormats, Vst2ProgramImageNameIsLatin1AsUtf8)
{
    // Layout read here: four bytes, "FxCk" at 4, 16 zero bytes, the 28-byte name at 24 and values
    // from 52.
    Bytes block;
    appendInt (block, 0);
    block = concat ({ block, text ("FxCk") });
    block.insert (block.end(), 16, 0);
    block.insert (block.end(), 28, 0xE9); // 28 x "é", no terminating zero
    appendFloat (block, 0.125f);
    appendFloat (block, 0.5f);
    Record target;
    readVst2ProgramImage (rangeOf (block), 1, 5, target.fields());
    std::string expected;
    // Each 0xE9 becomes the two UTF-8 bytes C3 A9, so 28 of them would need 56 bytes. Only 15
    // whole characters (30 bytes) fit in 31, so the sixteenth is dropped rather than split.
    for (int i = 0; i < 15; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ (std::string (target.name), expected) << "whole characters within 31 bytes";
    EXPECT_EQ (target.params[0], 0.125f);
    EXPECT_EQ (target.params[1], 0.5f);
    EXPECT_EQ (target.params[2], -1.0f);

    // Cut inside the name field: the name is what lies inside the block.
    Bytes shortBlock (block.begin(), block.begin() + 27);
    shortBlock[24] = 'O';
    shortBlock[25] = 'K';
    shortBlock[26] = '!';
    Record cut;
    readVst2ProgramImage (rangeOf (shortBlock), 1, 5, cut.fields());
    EXPECT_STREQ (cut.name, "OK!");
    EXPECT_EQ (cut.params[0], -1.0f);
}

TEST (StateFormats, BankImageGuardInFrontOfJuceReader)
{
    const auto valid = bankImage (5, "Probe", 0.5f);
    // 156 bytes of bank header, 28 of program header, a 28-byte name and 5 values of 4 bytes make
    // 232.
    ASSERT_EQ (valid.size(), 232u);

    // Each copy damages one field at the offsets bankImage lays out: 180 the value count, 24 the
    // program count, 12 the bank version, 184 the name. 156 starts the single program, whose name
    // begins 28 bytes in.
    auto hugeParams = valid;
    putInt (hugeParams, 180, INT_MAX);
    auto negativeStep = valid;
    putInt (negativeStep, 180, -14);
    auto truncated = Bytes (valid.begin(), valid.begin() + 200);
    auto noNameEnd = valid;
    std::fill (noNameEnd.begin() + 184, noNameEnd.end(), 'x');
    auto manyPrograms = valid;
    putInt (manyPrograms, 24, INT_MAX);
    auto negativePrograms = valid;
    putInt (negativePrograms, 24, -1);
    auto littleEndianMagic = valid;
    std::memcpy (littleEndianMagic.data(), "KncC", 4);
    auto badVersion = valid;
    putInt (badVersion, 12, 2);
    Bytes chunkBank (valid.begin(), valid.begin() + 100);
    std::memcpy (chunkBank.data() + 8, "FBCh", 4);
    Bytes chunkBankFull (valid.begin(), valid.begin() + 160);
    std::memcpy (chunkBankFull.data() + 8, "FBCh", 4);
    Bytes chunkProgram (valid.begin(), valid.begin() + 59);
    std::memcpy (chunkProgram.data() + 8, "FPCh", 4);
    Bytes program (valid.begin() + 156, valid.end());
    auto programNoZero = program;
    std::fill (programNoZero.begin() + 28, programNoZero.end(), 'x');
    auto headerOnly = Bytes (valid.begin(), valid.begin() + 180);

    struct Case
    {
        const char* what;
        // Refers to the locals above, which outlive the table.
        const Bytes& image;
        std::int32_t current;
        bool expected;
    };
    // True means the guard lets the image through to JUCE's reader. Images that reader turns away
    // by its own checks pass here, and the bank's program count is not checked against the data.
    // Anything that would make a read leave the block fails, including program -3; a chunk bank
    // passes at 160 bytes but not at 100.
    const Case cases[] = {
        { "valid", valid, 0, true },
        { "valid, module reports program 3", valid, 3, true },
        { "valid, module reports program -1 (reads inside the header)", valid, -1, true },
        { "valid, module reports program -3 (before the block)", valid, -3, false },
        { "values claimed beyond the data", hugeParams, 0, false },
        { "step backwards", negativeStep, 0, false },
        { "values cut", truncated, 0, false },
        { "name without its zero", noNameEnd, 0, false },
        { "program count beyond the data", manyPrograms, 0, true },
        { "negative program count", negativePrograms, 0, true },
        { "magic in little-endian order", littleEndianMagic, 0, true },
        { "version 2 is rejected first", badVersion, 0, true },
        { "chunk bank shorter than its header", chunkBank, 0, false },
        { "chunk bank header only", chunkBankFull, 0, true },
        { "chunk program shorter than its header", chunkProgram, 0, false },
        { "single program", program, 0, true },
        { "single program without name end", programNoZero, 0, false },
        { "bank header without first program", headerOnly, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bankImageStaysInside (rangeOf (c.image), 5, c.current), c.expected) << c.what;

    // A 27-byte image and plain text also pass, left for JUCE's reader to refuse.
    EXPECT_TRUE (bankImageStaysInside (rangeOf (Bytes (27, 0xFF)), 5, 0)) << "rejected for its size";
    EXPECT_TRUE (bankImageStaysInside (rangeOf (text ("not a bank image at all, long enough")), 5, 0));
}
