// Crafted stored streams for cost checks, built from a stream that JUCE's VST3 client saved: the
// "VstW" header, the chunk bank header with the content length at offset 172, then the content
// (the plug-in's own block and JUCE's private block). Header-only; plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest::vst3
{

// The saved stream with its private block replaced by a tree whose "Bypass" value is `levels`
// nested arrays, each claiming as many elements as bytes are left after its count, then zeros up to
// totalSize bytes in all: every count fits the data, but reading it runs past the end. The
// plug-in's own block is kept.
inline std::vector<std::uint8_t> withNestedArrayPrivateBlock (const std::vector<std::uint8_t>& saved,
                                                              std::size_t totalSize, int levels = 32)
{
    constexpr std::size_t contentOffset = 176;
    const std::string magic = "JUCEPrivateData";
    const auto bigEndianAt = [&saved] (std::size_t offset)
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | saved[offset + i];
        return v;
    };
    const auto putBigEndian = [] (std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t v)
    {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t> (v >> (24 - 8 * i));
    };
    const auto appendLe64 = [] (std::vector<std::uint8_t>& bytes, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    };

    std::uint64_t treeSize = 0;
    for (std::size_t i = 0; i < 8; ++i)
        treeSize |= std::uint64_t (saved[saved.size () - magic.size () - 8 + i]) << (8 * i);
    const auto adapterBlock =
        static_cast<std::size_t> (bigEndianAt (172) - (8 + treeSize + 8 + magic.size ()));

    std::vector<std::uint8_t> tree;
    const std::string head = std::string ("JUCEPrivateData") + '\0' + "\x01\x01" + "Bypass" + '\0';
    tree.insert (tree.end (), head.begin (), head.end ());
    const auto fixed =
        contentOffset + adapterBlock + 8 + tree.size () + 8 * std::size_t (levels) + 8 + magic.size ();
    const auto tail = totalSize > fixed ? totalSize - fixed : 0;
    for (int level = 0; level < levels; ++level)
    {
        const auto left = static_cast<std::uint32_t> (8 * std::size_t (levels - 1 - level) + tail);
        const std::uint8_t var[] = {0x01,
                                    0x01,
                                    0x07,
                                    0x04,
                                    std::uint8_t (left),
                                    std::uint8_t (left >> 8),
                                    std::uint8_t (left >> 16),
                                    std::uint8_t (left >> 24)};
        tree.insert (tree.end (), var, var + sizeof var);
    }
    tree.resize (tree.size () + tail, 0);

    std::vector<std::uint8_t> out (saved.begin (),
                                   saved.begin () + static_cast<long> (contentOffset + adapterBlock));
    appendLe64 (out, 0);
    out.insert (out.end (), tree.begin (), tree.end ());
    appendLe64 (out, tree.size ());
    out.insert (out.end (), magic.begin (), magic.end ());
    const auto content = static_cast<std::uint32_t> (out.size () - contentOffset);
    putBigEndian (out, 20, content + 152);
    putBigEndian (out, 172, content);
    return out;
}

} // namespace qvtest::vst3
