// A private folder tree for one test (or one test process), so that tests of one program or of
// parallel programs never meet: built Quorvalin.vst3 bundles staged inside it, modules laid out at
// the places the adapter looks, its configuration file, and HOME and XDG_CONFIG_HOME pointed into it
// so that the adapter never sees the user's own configuration or plug-ins.
//
// Plain C++ (no JUCE), for the test programs, the benchmarks and the fuzzers alike. Not
// thread-safe; HOME and XDG_CONFIG_HOME are process-wide.
#pragma once

#include <filesystem>
#include <string>

namespace qvtest
{

// How a module is put in place. A copy is a module of its own to the dynamic loader; a link is
// the same module as the file it names (the loader tells modules apart by file, not by path).
enum class Placement
{
    copy,
    link
};

class PrivateTree
{
  public:
    // A new empty tree under the temporary folder, named after the label and this process.
    explicit PrivateTree (const std::string& label);
    // Gives HOME and XDG_CONFIG_HOME back their values from before useAsHome, then removes the
    // whole tree.
    ~PrivateTree ();
    PrivateTree (const PrivateTree&) = delete;
    PrivateTree& operator= (const PrivateTree&) = delete;

    const std::filesystem::path& root () const { return rootPath; }
    std::filesystem::path home () const { return rootPath / "home"; }
    std::filesystem::path configHome () const { return rootPath / "config"; }

    // HOME and XDG_CONFIG_HOME become the tree's (empty) home and config folders until the tree
    // goes (call before the plug-in looks for its module).
    void useAsHome ();

    // Copies the built bundle's inner module to <root>/<folder>/Quorvalin.vst3 and, when
    // bundleModule is not empty, that module into the bundle's Contents/Resources. Returns the
    // staged bundle's path.
    std::filesystem::path stageBundle (const std::filesystem::path& builtBundle,
                                       const std::filesystem::path& bundleModule = {},
                                       const std::string& folder = "plug.ins") const;

    // The adapter's places for Quorvalin.so, in the order it tries them: beside the bundle (the
    // bundle's path up to its extension), inside the bundle, and in a maker's folder (the one
    // the configuration names, otherwise the default one in HOME).
    static std::filesystem::path siblingOf (const std::filesystem::path& bundle);
    static std::filesystem::path inBundleOf (const std::filesystem::path& bundle);
    static std::filesystem::path inMakerFolder (const std::filesystem::path& makerFolder);
    std::filesystem::path defaultMakerFolder () const { return home () / ".vst" / "Kestrova"; }

    // Puts module at target, making the folders above it and replacing what was there.
    static void place (const std::filesystem::path& module, const std::filesystem::path& target,
                       Placement how = Placement::copy);

    // The adapter's configuration file, <config>/Kestrova/Quorvalin.conf: written with the text
    // given, or with the one line "VST Path=<vstPath>".
    std::filesystem::path configFile () const;
    void writeConfigFile (const std::string& text) const;
    void configureVstPath (const std::string& vstPath) const;

    // module placed in the maker's folder <root>/<folder>/Kestrova, and the configuration naming
    // that folder. Returns where the module is.
    std::filesystem::path installInMakerFolder (const std::filesystem::path& module,
                                                const std::string& folder,
                                                Placement how = Placement::copy) const;

  private:
    struct SavedVariable
    {
        bool set = false;
        std::string value;
    };
    static SavedVariable save (const char* name);
    static void restore (const char* name, const SavedVariable& saved);

    std::filesystem::path rootPath;
    bool isHome = false;
    SavedVariable savedHome, savedConfigHome;
};

// Opens module and keeps it loaded for the life of the program, as a host keeps a plug-in's
// libraries: what they cache in their globals stays reachable for the leak check, and nothing
// here is about unloading. False when it does not load.
bool keepLoaded (const std::filesystem::path& module);

// A private tree that is HOME and XDG_CONFIG_HOME from construction on, with module (when one is
// given) in the default maker's folder: with nothing configured, the adapter's third candidate.
class PrivateHome : public PrivateTree
{
  public:
    PrivateHome (const std::string& label, const std::filesystem::path& module);

    // Where the module is, or would be.
    std::filesystem::path module () const { return inMakerFolder (defaultMakerFolder ()); }
};

} // namespace qvtest
