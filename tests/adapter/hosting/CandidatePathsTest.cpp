// The candidate search of the adapter on its own: path rules, the configuration file read as a
// registry key, and the bundle folder derived from the module path.
#include "CandidatePaths.h"

#include "PrivateTree.h"

#include <registry/ModulePath.h>
#include <registry/Registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

struct PathCase
{
    const char* label;
    const char* bundle;
    const char* configured;
    const char* sibling;
    const char* bundleModule;
    const char* makerModule;
};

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
    const CandidatePaths paths = buildCandidatePaths (c.bundle, c.configured, "/home/me");
    EXPECT_EQ (paths.siblingDllPath, c.sibling);
    EXPECT_EQ (paths.bundleDllPath, c.bundleModule);
    EXPECT_EQ (paths.vstFolderDllPath, c.makerModule);
}

INSTANTIATE_TEST_SUITE_P (Adapter, CandidatePathRules, ::testing::ValuesIn (pathCases));

TEST (ConfiguredText, StopsAtTheFirstZeroAndAtTheBufferEnd)
{
    const unsigned char withZero[] = {'/', 'a', 0, 'b'};
    EXPECT_EQ (bytesToUtf8Text (withZero, sizeof (withZero)), "/a");

    std::string full (256, 'x');
    EXPECT_EQ (bytesToUtf8Text (reinterpret_cast<const unsigned char*> (full.data ()), 256).size (), 256u);
    EXPECT_EQ (bytesToUtf8Text (nullptr, 10), "");
}

TEST (ConfiguredText, KeepsUtf8AndReadsOtherHighBytesAsLatin1)
{
    const std::string utf8 = "/M\xC3\xBCsik/Kestrova";
    EXPECT_EQ (bytesToUtf8Text (reinterpret_cast<const unsigned char*> (utf8.data ()), utf8.size ()), utf8);

    const unsigned char latin1[] = {'/', 'M', 0xFC, 's', 'i', 'k'};
    EXPECT_EQ (bytesToUtf8Text (latin1, sizeof (latin1)), "/M\xC3\xBCsik");

    const unsigned char truncatedSequence[] = {'/', 0xE2, 0x82};
    EXPECT_EQ (bytesToUtf8Text (truncatedSequence, sizeof (truncatedSequence)), "/\xC3\xA2\xC2\x82");
}

TEST (BundleFolder, IsFoundAboveTheArchitectureFolder)
{
    EXPECT_EQ (qv::bundleFolderOf ("/home/me/.vst3/Quorvalin.vst3/Contents/x86_64-linux/Quorvalin.so"),
               "/home/me/.vst3/Quorvalin.vst3");
    EXPECT_EQ (qv::bundleFolderOf ("/opt/Contents/x86_64-linux/Quorvalin.so"), "/opt");
    // A module outside a bundle stands for itself.
    EXPECT_EQ (qv::bundleFolderOf ("/usr/lib/Quorvalin.so"), "/usr/lib/Quorvalin.so");
    EXPECT_EQ (qv::bundleFolderOf ("/x/Other/x86_64-linux/Quorvalin.so"),
               "/x/Other/x86_64-linux/Quorvalin.so");
    EXPECT_EQ (qv::bundleFolderOf ("Quorvalin.so"), "Quorvalin.so");
    EXPECT_EQ (qv::bundleFolderOf (""), "");
}

TEST (ModulePath, NamesThisExecutable)
{
    const std::string path = qv::currentModulePath ();
    ASSERT_FALSE (path.empty ());
    EXPECT_TRUE (fs::equivalent (path, "/proc/self/exe"));
}

// The configuration file of a temporary user, read through the registry calls.
class ConfigurationKey : public ::testing::Test
{
  protected:
    ConfigurationKey () { tree.useAsHome (); }

    void writeConfig (const std::string& text) { tree.writeConfigFile (text); }

    // Reads "VST Path" as the adapter does: a 256-byte buffer.
    qv::registry::Result readVstPath (std::string& value)
    {
        namespace reg = qv::registry;
        reg::Key key = nullptr;
        const reg::Result opened = reg::openCurrentUserKey ("SOFTWARE\\Kestrova\\Quorvalin", &key);

        if (opened != reg::success)
            return opened;

        unsigned char buffer[256];
        std::memset (buffer, 0xEE, sizeof (buffer));
        std::uint32_t count = sizeof (buffer);
        const reg::Result read = reg::queryValue (key, "VST Path", buffer, &count);
        reg::closeKey (key);

        if (read == reg::success)
            value.assign (reinterpret_cast<const char*> (buffer), count);
        else
            value = std::string (reinterpret_cast<const char*> (buffer), 1);

        return read;
    }

    qvtest::PrivateTree tree{"registry"};
};

TEST_F (ConfigurationKey, ValueIsReturnedAsItStands)
{
    writeConfig ("# comment\nOther=1\nVST Path=/audio/Kestrova/VST2\r\n");
    std::string value;
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value, "/audio/Kestrova/VST2");
}

TEST_F (ConfigurationKey, ValueOfExactlyTheBufferSizeFitsAndOneMoreDoesNot)
{
    std::string value;
    writeConfig ("VST Path=/" + std::string (255, 'a') + "\n");
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value.size (), 256u);

    writeConfig ("VST Path=/" + std::string (256, 'a') + "\n");
    EXPECT_EQ (readVstPath (value), qv::registry::moreData);
    EXPECT_EQ (static_cast<unsigned char> (value[0]), 0xEE) << "the buffer is left untouched";
}

TEST_F (ConfigurationKey, EmptyAndMissingValuesAndKeys)
{
    std::string value = "x";
    writeConfig ("VST Path=\n");
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value, "");

    writeConfig ("VST Paths=/x\nvst path=/y\n");
    EXPECT_EQ (readVstPath (value), qv::registry::fileNotFound);

    fs::remove (tree.configFile ());
    EXPECT_EQ (readVstPath (value), qv::registry::fileNotFound);

    qv::registry::Key key = nullptr;
    EXPECT_EQ (qv::registry::openCurrentUserKey ("SOFTWARE\\Kestrova", &key), qv::registry::fileNotFound);
    EXPECT_EQ (qv::registry::openCurrentUserKey ("SOFTWARE\\Kestrova\\a\\b", &key),
               qv::registry::fileNotFound);
    EXPECT_EQ (qv::registry::openCurrentUserKey ("SOFTWARE\\..\\..\\etc/passwd", &key),
               qv::registry::fileNotFound);
    EXPECT_EQ (key, nullptr);
}

TEST_F (ConfigurationKey, DefaultsToTheUsersConfigFolder)
{
    // An empty XDG_CONFIG_HOME counts as unset (the tree gives it back).
    setenv ("XDG_CONFIG_HOME", "", 1);
    fs::create_directories (tree.home () / ".config" / "Kestrova");
    std::ofstream (tree.home () / ".config" / "Kestrova" / "Quorvalin.conf") << "VST Path=/from/home\n";

    std::string value;
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value, "/from/home");
}

TEST_F (ConfigurationKey, HighBytesComeBackUnchanged)
{
    writeConfig ("VST Path=/M\xFCsik\n");
    std::string value;
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value, "/M\xFCsik");
}

} // namespace
