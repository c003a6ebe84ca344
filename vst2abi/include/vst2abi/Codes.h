// Small helpers of the VST 2.4 wire conventions that every module of ours and every test module
// shares: four-character codes and constant texts copied into fixed-size host buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst2abi
{
// A four-character code is the 32-bit integer whose bytes, most significant first, are the letters.
constexpr std::int32_t fourCharCode (const char (&code)[5]) noexcept
{
    return static_cast<std::int32_t> ((std::uint32_t (static_cast<unsigned char> (code[0])) << 24) |
                                      (std::uint32_t (static_cast<unsigned char> (code[1])) << 16) |
                                      (std::uint32_t (static_cast<unsigned char> (code[2])) << 8) |
                                      std::uint32_t (static_cast<unsigned char> (code[3])));
}

// Copies text into a buffer of `capacity` bytes, cut to fit and always terminated. Nothing is
// written to a null buffer or one of no bytes.
inline void copyText (char* dest, const char* text, std::size_t capacity) noexcept
{
    if (dest == nullptr || capacity == 0)
        return;
    std::size_t n = text != nullptr ? std::strlen (text) : 0;
    if (n >= capacity)
        n = capacity - 1;
    if (n > 0)
        std::memcpy (dest, text, n);
    dest[n] = 0;
}
} // namespace vst2abi
