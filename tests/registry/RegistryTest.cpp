// The registry layer: the per-user configuration file read through the registry calls, and the
// module's own path and the bundle folder derived from it.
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

TEST (BundleFolder, IsFoundAboveTheArchitectureFolder)
{
    // The bundle is what lies above Contents/x86_64-linux. Without that pair of folders the module
    // path itself is returned.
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
    // The module here is the test executable, so its path must name the same file as
    // /proc/self/exe.
    EXPECT_TRUE (fs::equivalent (path, "/proc/self/exe"));
}

// The configuration file of a temporary user, read through the registry calls.
class ConfigurationKey : public ::testing::Test
{
  protected:
    // Each test gets its own HOME and XDG_CONFIG_HOME, so it reads only the configuration it
    // wrote.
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
        // The 0xEE fill shows whether a failed read touched the buffer. count goes in as the
        // capacity and comes back as the bytes written.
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
    // Comment lines and other keys are skipped, and the trailing \r\n is not part of the value.
    writeConfig ("# comment\nOther=1\nVST Path=/audio/Kestrova/VST2\r\n");
    std::string value;
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value, "/audio/Kestrova/VST2");
}

TEST_F (ConfigurationKey, ValueOfExactlyTheBufferSizeFitsAndOneMoreDoesNot)
{
    std::string value;
    // "/" plus 255 characters is exactly 256 bytes and fits with no terminator counted. One byte
    // more returns moreData.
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

    // Key names match exactly and in case, so "VST Paths" and "vst path" are not found.
    writeConfig ("VST Paths=/x\nvst path=/y\n");
    EXPECT_EQ (readVstPath (value), qv::registry::fileNotFound);

    fs::remove (tree.configFile ());
    EXPECT_EQ (readVstPath (value), qv::registry::fileNotFound);

    qv::registry::Key key = nullptr;
    // Only the one key path opens. Shorter, longer or dotted paths fail and leave key null.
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
    // Bytes above 0x7F must come back byte for byte, with no conversion.
    writeConfig ("VST Path=/M\xFCsik\n");
    std::string value;
    ASSERT_EQ (readVstPath (value), qv::registry::success);
    EXPECT_EQ (value, "/M\xFCsik");
}

} // namespace
