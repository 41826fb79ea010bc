// A PNG writer tuned for the dashboard's charts: large flat areas, drawn
// fresh for every request, where a fast encoding matters more than the last
// few percent of size.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::web {

// An 8-bit RGB PNG of `width` × `height` pixels read from 32-bit pixels
// 0xXXRRGGBB in native byte order, `stride` bytes a row apart (the layout of
// an image surface without alpha). Empty when encoding fails.
std::string encode_png_rgb(const unsigned char* pixels, int width, int height, int stride);

}  // namespace velmora::web
