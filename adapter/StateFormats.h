// Byte layouts of the adapter's stored state, as pure functions over untrusted byte ranges: the
// adapter's save and restore use them, and so do the unit tests and the fuzzer.
#pragma once

#include "WrapperKind.h"

#include <cstddef>
#include <cstdint>

namespace StateFormats
{
// The fields of one ProgramRecord (the adapter's programStore) that the readers fill.
constexpr std::size_t programValueCount = 2048;
constexpr std::size_t programNameBytes = 32;

struct ProgramFields
{
    float* params; // programValueCount values
    char* name;    // programNameBytes bytes
};

// A part of a block; size 0 means "nothing".
struct ByteRange
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Reverse the four bytes of a native value; the same call converts in both directions.
std::int32_t toBigEndianInt (std::int32_t value) noexcept;
float toBigEndianFloat (float value) noexcept;

// Bounded big-endian reads: false (and out untouched) unless all four bytes lie inside the block.
bool readInt (ByteRange block, std::int64_t offset, std::int32_t& out) noexcept;
bool readFloat (ByteRange block, std::int64_t offset, float& out) noexcept;
bool hasMagicAt (ByteRange block, std::int64_t offset, const char (&magic)[5]) noexcept;

enum class RestorePath
{
    nothing,     // empty block
    aax,         // AaxStateChunk
    au,          // AU layout
    vst2Program, // shifted VST2 program image ("FxCk" at offset 4)
    vstWrapped,  // "VstW" block, unwrapped and tried again
    trailer,     // default state block ending in "KVQZ"
    rawChunk     // anything else, handed to the module as its bank chunk
};

// Which layout a restore reads, in the order the wrapper kind tries them (AAX, Audio Unit version 2
// and VST3 have their own orders; every other kind shares one).
RestorePath chooseRestorePath (ByteRange block, WrapperKindCode kind) noexcept;

// The content of a "VstW" block, or an empty range when its header or length leave nothing.
// Every content is at least 160 bytes shorter than its block, so repeated unwrapping ends.
ByteRange unwrapVstW (ByteRange block) noexcept;

// StateTrailer: current program as a big-endian int32, then "KVQZ".
constexpr std::size_t stateTrailerSize = 8;
void writeStateTrailer (std::int32_t program, std::uint8_t (&out)[stateTrailerSize]) noexcept;
// Program index of a block ending in a trailer (size >= 8 assumed by the caller's path choice).
std::int32_t trailerProgram (ByteRange block) noexcept;

// AaxStateChunk length for np parameters and npr programs, (np + 16) * npr * 4 + 80; 0 when the
// counts are negative or the chunk would not fit a 32-bit size.
std::size_t aaxChunkSize (std::int32_t numParams, std::int32_t numPrograms) noexcept;
// Writes the whole chunk into out (aaxChunkSize bytes, zero-filled by the caller): program 0 from
// the record, later programs and values past the record stay zero.
void writeAaxChunk (std::uint8_t* out, std::size_t outSize, std::int32_t program, std::int32_t numParams,
                    std::int32_t numPrograms, const float* params, const char* name) noexcept;

// Restore readers. Each fills only program 0's name and values of the record, reads nothing
// outside the block and nothing past the record, and leaves what it does not reach unchanged.
// AAX: false for a block under 16 bytes (nothing read); program receives the stored index.
bool readAaxChunk (ByteRange block, ProgramFields target, std::int32_t& program) noexcept;
void readAuLayout (ByteRange block, std::int32_t numPrograms, std::int32_t numParams, ProgramFields target) noexcept;
void readVst2ProgramImage (ByteRange block, std::int32_t numPrograms, std::int32_t numParams,
                           ProgramFields target) noexcept;

// JUCE's VST2 bank reader trusts the counts and lengths inside an image. True when reading this
// image with a module of hostedNumParams parameters whose current program is currentProgram stays
// inside the block (including images that the reader rejects before reading far).
bool bankImageStaysInside (ByteRange image, std::int32_t hostedNumParams, std::int32_t currentProgram) noexcept;

} // namespace StateFormats
