// The module resource layer: blobs compiled into the shared object (or program) that uses them,
// found by type text and integer identifier, like a Windows module's resources.
#pragma once

#include <cstddef>

namespace qv
{
struct ModuleResource
{
    const unsigned char* data = nullptr; // null when the module carries no such resource
    std::size_t size = 0;                // bytes at data
};

// Any thread; never allocates or blocks. Looks only in the module this code is linked into
// (each module has its own table), so two modules in one process never see each other's blobs.
// A null or unknown type, or an unknown id, gives the empty result.
ModuleResource findModuleResource (const char* type, int id);
} // namespace qv
