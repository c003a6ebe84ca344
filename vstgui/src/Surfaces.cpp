// Image surfaces whose memory is mapped and filled in one step: the editor allocates a few
// megabytes of pixels at every open, and touching fresh pages one fault at a time is what costs
// most there on some machines (virtual machines above all).
#include "Surfaces.h"

#include <vstgui/Platform.h>

#include <cairo.h>
#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace vstgui
{
namespace
{
struct Mapping
{
    void* address;
    size_t bytes;
};

cairo_user_data_key_t mappingKey;

void unmap(void* data)
{
    auto* mapping = static_cast<Mapping*>(data);
    munmap(mapping->address, mapping->bytes);
    delete mapping;
}
} // namespace

cairo_surface_t* createPixelSurface(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0)
        return nullptr;
    if (!resourceGranted())
        return nullptr;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    auto* mapping = new (std::nothrow) Mapping{address, bytes};
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(address),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    if (mapping == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &mappingKey, mapping, unmap) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(surface);
        munmap(address, bytes);
        delete mapping;
        return nullptr;
    }
    return surface;
}
} // namespace vstgui
