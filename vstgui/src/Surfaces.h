// Image surfaces whose memory is mapped and filled in one step: the editor allocates a few
// megabytes of pixels at every open, and touching fresh pages one fault at a time is what costs
// most there on some machines (virtual machines above all).
#pragma once

typedef struct _cairo_surface cairo_surface_t;

namespace vstgui
{
// A zeroed ARGB32 image surface of width x height, or null. Its memory goes with the surface.
cairo_surface_t* createPixelSurface(int width, int height);
} // namespace vstgui
