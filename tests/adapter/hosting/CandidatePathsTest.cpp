// The candidate search of the adapter on its own: the path rules and the configured folder's text.
#include "CandidatePaths.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One row of the candidate search: a bundle path and a configured folder go in, and the three
// module paths are expected back in search order.
struct PathCase
{
    const char* label;
    const char* bundle;
    const char* configured;
    const char* sibling;
    const char* bundleModule;
    const char* makerModule;
};

// The sibling cuts the bundle path at its last dot, even one in a folder name
// (/data/Plug.ins/Quorvalin gives /data/Plug.so), and appends .so when there is no dot. A
// configured folder is cut just after its last case-sensitive Kestrova, even inside a name
// (/mnt/Kestrova Plugins/VST gives /mnt/Kestrova). An empty value falls back to the home folder's
// .vst/Kestrova.
const PathCase pathCases[] = {
    {"installed bundle, nothing configured", "/home/me/.vst3/Quorvalin.vst3", "",
     "/home/me/.vst3/Quorvalin.so", "/home/me/.vst3/Quorvalin.vst3/Contents/Resources/Quorvalin.so",
     "/home/me/.vst/Kestrova/Quorvalin/Quorvalin.so"},
    {"dot in a folder name, none in the file name", "/data/Plug.ins/Quorvalin", "", "/data/Plug.so",
     "/data/Plug.ins/Quorvalin/Contents/Resources/Quorvalin.so",
     "/home/me/.vst/Kestrova/Quorvalin/Quorvalin.so"},
    {"no dot anywhere", "/plugins/Quorvalin", "", "/plugins/Quorvalin.so",
     "/plugins/Quorvalin/Contents/Resources/Quorvalin.so", "/home/me/.vst/Kestrova/Quorvalin/Quorvalin.so"},
    {"cut after the maker's folder", "/b/Q.vst3", "/audio/Kestrova/VST2", "/b/Q.so",
     "/b/Q.vst3/Contents/Resources/Quorvalin.so", "/audio/Kestrova/Quorvalin/Quorvalin.so"},
    {"cut inside a folder name", "/b/Q.vst3", "/mnt/Kestrova Plugins/VST", "/b/Q.so",
     "/b/Q.vst3/Contents/Resources/Quorvalin.so", "/mnt/Kestrova/Quorvalin/Quorvalin.so"},
    {"cut at the last of two", "/b/Q.vst3", "/Kestrova/x/Kestrova2/y", "/b/Q.so",
     "/b/Q.vst3/Contents/Resources/Quorvalin.so", "/Kestrova/x/Kestrova/Quorvalin/Quorvalin.so"},
    {"no maker's name: kept whole", "/b/Q.vst3", "/vst", "/b/Q.so",
     "/b/Q.vst3/Contents/Resources/Quorvalin.so", "/vst/Quorvalin/Quorvalin.so"},
    {"other case: kept whole", "/b/Q.vst3", "/audio/kestrova", "/b/Q.so",
     "/b/Q.vst3/Contents/Resources/Quorvalin.so", "/audio/kestrova/Quorvalin/Quorvalin.so"},
    {"trailing separators dropped", "/b/Q.vst3", "/vst//", "/b/Q.so",
     "/b/Q.vst3/Contents/Resources/Quorvalin.so", "/vst/Quorvalin/Quorvalin.so"},
    {"root folder", "/b/Q.vst3", "/", "/b/Q.so", "/b/Q.vst3/Contents/Resources/Quorvalin.so",
     "/Quorvalin/Quorvalin.so"},
};

std::ostream& operator<< (std::ostream& out, const PathCase& c)
{
    return out << c.label;
}

class CandidatePathRules : public ::testing::TestWithParam<PathCase>
{
};

TEST_P (CandidatePathRules, GiveTheThreeCandidatesInOrder)
{
    const PathCase& c = GetParam ();
    // /home/me is the home folder, which gives the maker folder when nothing is configured.
    const CandidatePaths paths = buildCandidatePaths (c.bundle, c.configured, "/home/me");
    EXPECT_EQ (paths.siblingDllPath, c.sibling);
    EXPECT_EQ (paths.bundleDllPath, c.bundleModule);
    EXPECT_EQ (paths.vstFolderDllPath, c.makerModule);
}

INSTANTIATE_TEST_SUITE_P (Adapter, CandidatePathRules, ::testing::ValuesIn (pathCases));

// The text ends at the first zero byte, or at the given count, whichever comes first.
TEST (ConfiguredText, StopsAtTheFirstZeroAndAtTheBufferEnd)
{
    const unsigned char withZero[] = {'/', 'a', 0, 'b'};
    EXPECT_EQ (bytesToUtf8Text (withZero, sizeof (withZero)), "/a");

    std::string full (256, 'x');
    // 256 bytes with no zero are all kept, so the count alone bounds the read.
    EXPECT_EQ (bytesToUtf8Text (reinterpret_cast<const unsigned char*> (full.data ()), 256).size (), 256u);
    // A null buffer gives empty text even with a nonzero count.
    EXPECT_EQ (bytesToUtf8Text (nullptr, 10), "");
}

TEST (ConfiguredText, KeepsUtf8AndReadsOtherHighBytesAsLatin1)
{
    const std::string utf8 = "/M\xC3\xBCsik/Kestrova";
    EXPECT_EQ (bytesToUtf8Text (reinterpret_cast<const unsigned char*> (utf8.data ()), utf8.size ()), utf8);

    // 0xFC alone is not valid UTF-8, so it is read as Latin-1 and re-encoded as C3 BC.
    const unsigned char latin1[] = {'/', 'M', 0xFC, 's', 'i', 'k'};
    EXPECT_EQ (bytesToUtf8Text (latin1, sizeof (latin1)), "/M\xC3\xBCsik");

    // The unfinished sequence E2 82 is read as two Latin-1 characters: E2 becomes C3 A2 and 82
    // becomes C2 82.
    const unsigned char truncatedSequence[] = {'/', 0xE2, 0x82};
    EXPECT_EQ (bytesToUtf8Text (truncatedSequence, sizeof (truncatedSequence)), "/\xC3\xA2\xC2\x82");
}

} // namespace
