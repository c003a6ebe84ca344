// Walks this module's resource table: the records that qv_add_module_resource's generated
// objects place in the `qv_module_resources` section, which the linker brackets with
// __start_/__stop_ symbols of this module alone.
#include <module_resources/ModuleResources.h>

#include <cstdint>
#include <cstring>

namespace
{
// Mirrors the record the generated assembly writes (40 bytes, 8-aligned).
struct ResourceRecord
{
    std::int64_t offset; // from this field to the first byte of the blob
    std::uint64_t size;
    std::int32_t id;
    std::int32_t reserved;
    char type[16]; // NUL-padded
};
static_assert (sizeof (ResourceRecord) == 40, "record layout is shared with the generated assembly");
} // namespace

// Weak and hidden: a module without resources links (both are null), and each module resolves
// them to its own section.
extern "C"
{
    extern const ResourceRecord __start_qv_module_resources[] __attribute__ ((weak, visibility ("hidden")));
    extern const ResourceRecord __stop_qv_module_resources[] __attribute__ ((weak, visibility ("hidden")));
}

namespace qv
{
ModuleResource findModuleResource (const char* type, int id)
{
    ModuleResource result;
    if (type == nullptr || __start_qv_module_resources == nullptr)
        return result;
    for (const ResourceRecord* r = __start_qv_module_resources; r < __stop_qv_module_resources; ++r)
    {
        if (r->id != id || std::strncmp (r->type, type, sizeof r->type) != 0)
            continue;
        if (std::strlen (type) >= sizeof r->type)
            continue; // the table never holds a type this long
        result.data = reinterpret_cast<const unsigned char*> (&r->offset) + r->offset;
        result.size = static_cast<std::size_t> (r->size);
        return result;
    }
    return result;
}
} // namespace qv
