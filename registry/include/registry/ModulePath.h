// Where the shared object that contains this code lives on disk.
#pragma once

#include <string>

namespace qv
{

// Full path of the module (shared object or executable) this library is linked into; empty when
// it cannot be found. Any thread; does not block.
std::string currentModulePath ();

// The VST3 bundle folder around a module at <bundle>/Contents/<arch>-linux/<name>.so; a module
// that is not inside such a bundle stands for itself, so its own path comes back.
std::string bundleFolderOf (const std::string& modulePath);

} // namespace qv
