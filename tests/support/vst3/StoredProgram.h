// Where the stored stream of Quorvalin.vst3 keeps the hosted module's program: JUCE's "VstW"
// framing and chunk bank header, then the adapter's block, a VST2 bank image of one program whose
// values are big-endian floats. Header-only; plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace qvtest::vst3
{
// The first byte of the adapter's block, and of the program's values inside it.
constexpr std::size_t storedAdapterBlock = 176;
constexpr std::size_t storedProgramValues = storedAdapterBlock + 212;

// Value `index` of the stored program, or nothing when the stream is too short to hold it.
inline std::optional<float> storedProgramValue (const std::vector<std::uint8_t>& stream, std::size_t index)
{
    const std::size_t offset = storedProgramValues + 4 * index;
    if (stream.size () < offset + 4)
        return std::nullopt;
    const std::uint32_t bits = static_cast<std::uint32_t> (stream[offset]) << 24 |
                               static_cast<std::uint32_t> (stream[offset + 1]) << 16 |
                               static_cast<std::uint32_t> (stream[offset + 2]) << 8 | stream[offset + 3];
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}
} // namespace qvtest::vst3
