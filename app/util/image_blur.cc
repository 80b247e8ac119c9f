#include "app/util/image_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vokra {

namespace {

// Widths of three boxes whose succession approximates a Gaussian of `sigma`.
std::vector<int> boxRadii(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3 * lower - 3 * 3) /
                              (-4.0 * lower - 4));
  std::vector<int> radii;
  for (int i = 0; i < 3; ++i) radii.push_back(((i < m ? lower : upper) - 1) / 2);
  return radii;
}

// One running-sum box pass over `count` pixels `step` bytes apart, edges repeated.
void boxLine(uint8_t* line, int count, int step, int radius, std::vector<uint8_t>& scratch) {
  scratch.resize(static_cast<size_t>(count) * 4);
  for (int i = 0; i < count; ++i) std::copy_n(line + static_cast<size_t>(i) * step, 4, &scratch[static_cast<size_t>(i) * 4]);
  const int window = 2 * radius + 1;
  auto at = [&](int i, int c) { return scratch[static_cast<size_t>(std::clamp(i, 0, count - 1)) * 4 + c]; };
  for (int c = 0; c < 4; ++c) {
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i, c);
    for (int i = 0; i < count; ++i) {
      line[static_cast<size_t>(i) * step + c] = static_cast<uint8_t>((sum + window / 2) / window);
      sum += at(i + radius + 1, c) - at(i - radius, c);
    }
  }
}

}  // namespace

void gaussianBlur32(uint8_t* data, int width, int height, int stride, double sigma) {
  if (!(sigma > 0) || width <= 0 || height <= 0) return;
  std::vector<uint8_t> scratch;
  for (int radius : boxRadii(sigma)) {
    if (radius <= 0) continue;
    for (int y = 0; y < height; ++y) boxLine(data + static_cast<size_t>(y) * stride, width, 4, radius, scratch);
    for (int x = 0; x < width; ++x) boxLine(data + static_cast<size_t>(x) * 4, height, stride, radius, scratch);
  }
}

}  // namespace vokra
