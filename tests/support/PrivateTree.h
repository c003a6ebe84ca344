// A private folder tree for one test process, so that tests of one program or of parallel programs
// never meet: the built Quorvalin.vst3 staged inside it, and HOME and XDG_CONFIG_HOME pointed at it
// so that the adapter never sees the user's own configuration or plug-ins.
#pragma once

#include <filesystem>
#include <string>

namespace qvtest
{

class PrivateTree
{
  public:
    // A new empty tree under the temporary folder, named after the label and this process.
    explicit PrivateTree (const std::string& label);
    // Removes the whole tree.
    ~PrivateTree ();
    PrivateTree (const PrivateTree&) = delete;
    PrivateTree& operator= (const PrivateTree&) = delete;

    const std::filesystem::path& root () const { return rootPath; }

    // HOME and XDG_CONFIG_HOME become empty folders of the tree (process-wide; call before the
    // plug-in looks for its module).
    void useAsHome () const;

    // Copies the built bundle's inner module to <root>/<folder>/Quorvalin.vst3 and, when
    // instrumentModule is not empty, that module into the bundle's Contents/Resources. Returns the
    // staged bundle's path.
    std::filesystem::path stageBundle (const std::string& builtBundle, const std::string& instrumentModule,
                                       const std::string& folder = "plug.ins") const;

  private:
    std::filesystem::path rootPath;
};

} // namespace qvtest
