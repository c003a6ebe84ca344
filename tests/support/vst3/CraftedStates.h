// Crafted stored streams for cost checks, built from a stream that JUCE's VST3 client saved: the
// "VstW" header, the chunk bank header with the content length at offset 172, then the content
// (the plug-in's own block and JUCE's private block). Header-only; plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvtest::vst3
{
namespace crafted
{
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t contentOffset = 176;
inline const std::string privateMagic = "JUCEPrivateData";

inline void appendLe (Bytes& bytes, std::uint64_t v, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
}

inline void putBigEndian (Bytes& bytes, std::size_t offset, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t> (v >> (24 - 8 * i));
}

// Where the plug-in's own block ends in a saved stream (its private block follows).
inline std::size_t ownBlockEnd (const Bytes& saved)
{
    std::uint32_t content = 0;
    for (std::size_t i = 0; i < 4; ++i)
        content = (content << 8) | saved[172 + i];
    std::uint64_t treeSize = 0;
    for (std::size_t i = 0; i < 8; ++i)
        treeSize |= std::uint64_t (saved[saved.size () - privateMagic.size () - 8 + i]) << (8 * i);
    return contentOffset + static_cast<std::size_t> (content - (8 + treeSize + 8 + privateMagic.size ()));
}

// The saved stream's header and own block, then the given tree framed as JUCE frames its
// private block; the length fields follow.
inline Bytes withPrivateTree (const Bytes& saved, const Bytes& tree)
{
    Bytes out (saved.begin (), saved.begin () + static_cast<long> (ownBlockEnd (saved)));
    appendLe (out, 0, 8);
    out.insert (out.end (), tree.begin (), tree.end ());
    appendLe (out, tree.size (), 8);
    out.insert (out.end (), privateMagic.begin (), privateMagic.end ());
    const auto content = static_cast<std::uint32_t> (out.size () - contentOffset);
    putBigEndian (out, 20, content + 152);
    putBigEndian (out, 172, content);
    return out;
}

// What the private block's framing adds around a tree in a stream built from saved.
inline std::size_t framingAround (const Bytes& saved)
{
    return ownBlockEnd (saved) + 8 + 8 + privateMagic.size ();
}
} // namespace crafted

// The saved stream with its private block replaced by a tree whose "Bypass" value is `levels`
// nested arrays, each claiming as many elements as bytes are left after its count, then zeros up to
// totalSize bytes in all: every count fits the data, but reading it runs past the end. The
// plug-in's own block is kept.
inline std::vector<std::uint8_t> withNestedArrayPrivateBlock (const std::vector<std::uint8_t>& saved,
                                                              std::size_t totalSize, int levels = 32)
{
    std::vector<std::uint8_t> tree;
    const std::string head = std::string ("JUCEPrivateData") + '\0' + "\x01\x01" + "Bypass" + '\0';
    tree.insert (tree.end (), head.begin (), head.end ());
    const auto fixed = crafted::framingAround (saved) + tree.size () + 8 * std::size_t (levels);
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
    return crafted::withPrivateTree (saved, tree);
}

// The saved stream with a private block of as many distinct property names (each with a bool
// value) as fit in about totalSize bytes.
inline std::vector<std::uint8_t> withManyNamesPrivateBlock (const std::vector<std::uint8_t>& saved,
                                                            std::size_t totalSize)
{
    constexpr std::size_t perName = 12; // "p" + 7 digits + zero, then a three-byte bool value
    const auto fixed = crafted::framingAround (saved) + 16 + 5 + 1;
    const auto count = static_cast<std::uint32_t> (totalSize > fixed ? (totalSize - fixed) / perName : 0);
    std::vector<std::uint8_t> tree;
    const std::string head = std::string ("JUCEPrivateData") + '\0';
    tree.insert (tree.end (), head.begin (), head.end ());
    tree.push_back (4);
    crafted::appendLe (tree, count, 4);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        char name[16] = {};
        std::snprintf (name, sizeof name, "p%07u", static_cast<unsigned> (i % 10000000u));
        tree.insert (tree.end (), name, name + 9);
        tree.insert (tree.end (), {0x01, 0x01, 0x03});
    }
    tree.push_back (0); // no children
    return crafted::withPrivateTree (saved, tree);
}

// The saved stream with its own block made longer by zeros between the bank image and the program
// trailer (the bank reader stops after the programs the image counts).
inline std::vector<std::uint8_t> withPaddedOwnBlock (const std::vector<std::uint8_t>& saved,
                                                     std::size_t padding)
{
    const auto end = crafted::ownBlockEnd (saved);
    std::vector<std::uint8_t> out (saved.begin (), saved.begin () + static_cast<long> (end - 8));
    out.resize (out.size () + padding, 0);
    out.insert (out.end (), saved.begin () + static_cast<long> (end - 8), saved.end ());
    const auto content = static_cast<std::uint32_t> (out.size () - crafted::contentOffset);
    crafted::putBigEndian (out, 20, content + 152);
    crafted::putBigEndian (out, 172, content);
    return out;
}

// A .vstpreset whose chunk list names its component state again and again: the saved stream,
// padded to half of totalSize, and as many entries as fill the other half.
inline std::vector<std::uint8_t> presetNamingTheStateRepeatedly (const std::vector<std::uint8_t>& savedStream,
                                                                 std::size_t totalSize)
{
    constexpr std::size_t headerSize = 48;
    const auto saved = withPaddedOwnBlock (
        savedStream, totalSize / 2 > savedStream.size () ? totalSize / 2 - savedStream.size () : 0);
    const auto fixed = headerSize + saved.size () + 8;
    const auto entries = static_cast<std::uint32_t> (totalSize > fixed ? (totalSize - fixed) / 20 : 1);
    std::vector<std::uint8_t> out{'V', 'S', 'T', '3'};
    crafted::appendLe (out, 1, 4);
    const std::string classId = "56535451766C6E71756F7276616C696E";
    out.insert (out.end (), classId.begin (), classId.end ());
    crafted::appendLe (out, headerSize + saved.size (), 8);
    out.insert (out.end (), saved.begin (), saved.end ());
    out.insert (out.end (), {'L', 'i', 's', 't'});
    crafted::appendLe (out, entries, 4);
    for (std::uint32_t i = 0; i < entries; ++i)
    {
        out.insert (out.end (), {'C', 'o', 'm', 'p'});
        crafted::appendLe (out, headerSize, 8);
        crafted::appendLe (out, saved.size (), 8);
    }
    return out;
}

} // namespace qvtest::vst3
