#pragma once
// Gaussian blur of a 32-bit image in place (four 8-bit channels per pixel, any channel order,
// premultiplied or not): three box passes per direction, whose result is within a few percent of a
// true Gaussian of the same sigma at a fraction of its cost. Pixels beyond the edges repeat the edge.

#include <cstdint>

namespace vokra {

void gaussianBlur32(uint8_t* data, int width, int height, int stride, double sigma);

}  // namespace vokra
