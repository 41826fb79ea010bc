// The drawing library, opened on the first chart rather than linked: it pulls
// in the display libraries, which a program that never draws should not map
// at start-up.
#pragma once

#include <cairo.h>  // types and constants only; the functions come from the loaded library

#include <string>

namespace velmora::web {

#define VELMORA_CAIRO_FUNCTIONS(X)                                                                          \
    X(clip) X(create) X(destroy) X(image_surface_create) X(image_surface_get_data) X(image_surface_get_stride) \
    X(line_to) X(move_to) X(paint) X(rectangle) X(restore) X(save) X(select_font_face) X(set_font_size)     \
    X(set_line_join) X(set_line_width) X(set_source_rgba) X(show_text) X(status) X(stroke)                  \
    X(surface_destroy) X(surface_flush) X(text_extents)

// The library's functions, each named without its "cairo_" prefix.
struct CairoLibrary {
#define VELMORA_CAIRO_POINTER(name) decltype(&::cairo_##name) name = nullptr;
    VELMORA_CAIRO_FUNCTIONS(VELMORA_CAIRO_POINTER)
#undef VELMORA_CAIRO_POINTER
};

// The library, opened once for the whole program; null when it cannot be
// opened, with the reason in `why_not` when asked.
const CairoLibrary* cairo_library(std::string* why_not = nullptr);

}  // namespace velmora::web
