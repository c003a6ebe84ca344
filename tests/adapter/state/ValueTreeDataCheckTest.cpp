// The bounds check that stands in front of JUCE's ValueTree reader for the private block of a
// stored VST3 state: whatever JUCE writes passes, damaged counts and lengths do not, and every
// accepted cut of real data is read by JUCE inside its bytes.
#include "ValueTreeDataCheck.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

Bytes written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto* data = static_cast<const std::uint8_t*> (out.getData ());
    return Bytes (data, data + out.getDataSize ());
}

// An exact-size heap copy, so that a read past the end leaves the allocation.
bool check (const Bytes& bytes, std::size_t length)
{
    std::unique_ptr<std::uint8_t[]> copy (new std::uint8_t[length == 0 ? 1 : length]);
    if (length > 0)
        std::memcpy (copy.get (), bytes.data (), length);
    return quorvalinIsReadableValueTreeData (copy.get (), length);
}

juce::ValueTree everyKindOfValue ()
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", true, nullptr);
    tree.setProperty ("int", 42, nullptr);
    tree.setProperty ("int64", juce::int64 (1) << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("text", "n\xc3\xa4me", nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x03", 3)), nullptr);
    juce::Array<juce::var> inner{1, "two", juce::Array<juce::var>{3.0}};
    tree.setProperty ("array", inner, nullptr);
    juce::ValueTree child ("child"), grandChild ("grandChild");
    grandChild.setProperty ("x", 1, nullptr);
    child.appendChild (grandChild, nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree ("sibling"), nullptr);
    return tree;
}

TEST (ValueTreeDataCheck, AcceptsWhatJuceWrites)
{
    juce::ValueTree bypassOnly ("JUCEPrivateData");
    bypassOnly.setProperty ("Bypass", false, nullptr);
    for (const auto& tree : {bypassOnly, everyKindOfValue (), juce::ValueTree ("empty")})
    {
        const auto bytes = written (tree);
        EXPECT_TRUE (check (bytes, bytes.size ())) << tree.getType ().toString ();
    }
    EXPECT_TRUE (quorvalinIsReadableValueTreeData (nullptr, 0));
    EXPECT_FALSE (quorvalinIsReadableValueTreeData (nullptr, 8));
}

// Every cut of real data is either refused or read by JUCE without leaving it (the sanitized run
// checks the second half).
TEST (ValueTreeDataCheck, EveryAcceptedCutIsReadInsideItsBytes)
{
    const auto bytes = written (everyKindOfValue ());
    for (std::size_t length = 0; length <= bytes.size (); ++length)
    {
        if (! check (bytes, length))
            continue;
        std::unique_ptr<std::uint8_t[]> copy (new std::uint8_t[length == 0 ? 1 : length]);
        if (length > 0)
            std::memcpy (copy.get (), bytes.data (), length);
        juce::ValueTree::readFromData (copy.get (), length);
    }
}

// A compressed int as JUCE writes it: a size byte (sign in bit 7), then the magnitude.
Bytes compressed (std::uint32_t magnitude, bool negative = false)
{
    Bytes out{0};
    for (; magnitude != 0; magnitude >>= 8)
        out.push_back (static_cast<std::uint8_t> (magnitude & 0xff));
    out[0] = static_cast<std::uint8_t> ((out.size () - 1) | (negative ? 0x80 : 0));
    return out;
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert (out.end (), part.begin (), part.end ());
    return out;
}

Bytes text (const char* s)
{
    return Bytes (s, s + std::strlen (s) + 1);
}

TEST (ValueTreeDataCheck, RefusesCountsAndLengthsBeyondTheData)
{
    const auto name = text ("JUCEPrivateData");
    const auto bypass = text ("Bypass");
    Bytes deep;
    for (int level = 0; level < 40; ++level)
        deep = join ({deep, text ("T"), compressed (0), compressed (1)});
    deep.push_back (0);

    const struct
    {
        const char* what;
        Bytes data;
    } cases[] = {
        {"property count", join ({name, compressed (0x7fffffff)})},
        {"child count", join ({name, compressed (0), compressed (0x7fffffff)})},
        {"binary length", join ({name, compressed (1), bypass, compressed (0x7fffffff), {8}})},
        {"array count", join ({name, compressed (1), bypass, compressed (2), {7}, compressed (0x7fffffff)})},
        {"a count the reader cannot negate", join ({name, compressed (0x80000000u, true)})},
        {"an array count the reader cannot count down from",
         join (
             {name, compressed (1), bypass, compressed (2), {7}, compressed (0x80000000u), compressed (0)})},
        {"nesting 40 deep", deep},
        // JUCE steps through UTF-8 by lead bytes: a cut sequence sends it past the text.
        {"a type cut inside a character", join ({text ("JUCEPrivate\xE2\x82"), compressed (0)})},
        {"a name with a lead byte before its end",
         join ({name, compressed (1), text ("Byp\xF0"), compressed (1), {3}})},
        {"a text value with a stray continuation byte",
         join ({name, compressed (1), bypass, compressed (5), {5}, {'a', 0x80, 'b', 0}})},
        {"a text value ending in a lead byte",
         join ({name, compressed (1), bypass, compressed (3), {5}, {'a', 0xC3}})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE (check (c.data, c.data.size ())) << c.what;

    // The same shapes with counts that fit are fine, and a negative count simply ends the tree.
    const auto fits = join ({name, compressed (1), bypass, compressed (1), {3}, compressed (0)});
    EXPECT_TRUE (check (fits, fits.size ()));
    const auto negative = join ({name, compressed (5, true)});
    EXPECT_TRUE (check (negative, negative.size ()));
    const auto wholeText =
        join ({name, compressed (1), bypass, compressed (6), {5}, {'n', 0xC3, 0xA4, 'e', 0}, compressed (0)});
    EXPECT_TRUE (check (wholeText, wholeText.size ()));
}

// JUCE's writer never leaves a tree short, while its reader goes on past the end, reading zeros,
// and adds an item for every element a count still claims: any tree whose reading would need bytes
// beyond its end is damaged, however well each count fits the bytes left where it stands.
TEST (ValueTreeDataCheck, RefusesTreesWhoseReadingRunsPastTheirEnd)
{
    const auto name = text ("JUCEPrivateData");
    const auto bypass = text ("Bypass");
    // Arrays inside arrays, each claiming as many elements as bytes are left after its count.
    Bytes nested = join ({name, compressed (1), bypass});
    constexpr int levels = 32;
    constexpr std::uint32_t tail = 512;
    for (int level = 0; level < levels; ++level)
        nested = join ({nested, compressed (1), {7}, {4}, {0, 0, 0, 0}});
    for (int level = 0; level < levels; ++level)
    {
        const auto left = static_cast<std::uint32_t> (8 * (levels - 1 - level)) + tail;
        const auto at = nested.size () - 8 * static_cast<std::size_t> (levels - level) + 4;
        for (std::size_t i = 0; i < 4; ++i)
            nested[at + i] = static_cast<std::uint8_t> (left >> (8 * i));
    }
    nested.resize (nested.size () + tail, 0);

    const struct
    {
        const char* what;
        Bytes data;
    } cases[] = {
        {"nested arrays claiming the bytes left", nested},
        {"an array with fewer elements than it claims",
         join ({name, compressed (1), bypass, compressed (2), {7}, compressed (3), {0}})},
        {"a tree without its child count", join ({name, compressed (0)})},
        {"a property without its value", join ({name, compressed (1), bypass})},
        {"a cut int value", join ({name, compressed (1), bypass, compressed (5), {1}, {0, 0}})},
        {"a cut double value", join ({name, compressed (1), bypass, compressed (9), {4}, {0, 0, 0, 0}})},
        {"a text value longer than the data",
         join ({name, compressed (1), bypass, compressed (40), {5}, {'a', 0}})},
        {"a type without its zero byte", Bytes{'J', 'U', 'C', 'E'}},
        {"a child cut short", join ({name, compressed (0), compressed (1), text ("child"), compressed (0)})},
        // Each tree reserves room for all the children it claims; an empty child ends it early.
        {"nested trees claiming the bytes left as children",
         []
         {
             Bytes trees;
             for (int level = 0; level < 20; ++level)
                 trees = join ({trees, text ("T"), compressed (0), compressed (400)});
             return join ({trees, Bytes (400, 0)});
         }()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE (check (c.data, c.data.size ())) << c.what;

    // JUCE reads the whole of the old check's shapes when they are complete.
    const auto complete =
        join ({name, compressed (1), bypass, compressed (2), {7}, compressed (3), {0, 0, 0}, compressed (0)});
    EXPECT_TRUE (check (complete, complete.size ()));
}

// Every name becomes a pooled identifier, and a tree's properties are looked up one by one: the
// reading time grows with the square of the number of names. JUCE writes one tree with one name.
TEST (ValueTreeDataCheck, RefusesMoreNamesThanAnyTreeJuceWritesHolds)
{
    const auto withProperties = [] (int count)
    {
        juce::ValueTree tree ("JUCEPrivateData");
        for (int i = 0; i < count; ++i)
            tree.setProperty (juce::Identifier ("p" + juce::String (i)), false, nullptr);
        return written (tree);
    };
    const auto most = withProperties (255);
    EXPECT_TRUE (check (most, most.size ()));
    const auto tooMany = withProperties (256);
    EXPECT_FALSE (check (tooMany, tooMany.size ()));
}

} // namespace
