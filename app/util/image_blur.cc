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

// The rounded mean of every sum a box of `window` pixels can hold, so a pass divides by lookup.
std::vector<uint8_t> meansOf(int window) {
  std::vector<uint8_t> means(static_cast<size_t>(255 * window + 1));
  for (size_t sum = 0; sum < means.size(); ++sum) means[sum] = static_cast<uint8_t>((sum + window / 2) / window);
  return means;
}

// One running-sum box pass along each row, the four channels together, edges repeated.
void boxRows(uint8_t* data, int width, int height, int stride, int radius, std::vector<uint8_t>& scratch) {
  const size_t bytes = static_cast<size_t>(width) * 4;
  scratch.resize(bytes);
  const auto means = meansOf(2 * radius + 1);
  const uint8_t* s = scratch.data();
  auto at = [width](int i) { return static_cast<size_t>(std::clamp(i, 0, width - 1)) * 4; };
  for (int y = 0; y < height; ++y) {
    uint8_t* line = data + static_cast<size_t>(y) * stride;
    std::copy_n(line, bytes, scratch.data());
    int sum[4] = {0, 0, 0, 0};
    for (int i = -radius; i <= radius; ++i)
      for (int c = 0; c < 4; ++c) sum[c] += s[at(i) + c];
    for (int i = 0; i < width; ++i) {
      const size_t add = at(i + radius + 1), drop = at(i - radius);
      for (int c = 0; c < 4; ++c) {
        line[static_cast<size_t>(i) * 4 + c] = means[static_cast<size_t>(sum[c])];
        sum[c] += s[add + c] - s[drop + c];
      }
    }
  }
}

// The same down each column, all columns at once row after row, so that memory is read in order.
void boxColumns(uint8_t* data, int width, int height, int stride, int radius, std::vector<uint8_t>& scratch,
                std::vector<int>& sums) {
  const size_t bytes = static_cast<size_t>(width) * 4;
  scratch.resize(bytes * height);
  for (int y = 0; y < height; ++y) std::copy_n(data + static_cast<size_t>(y) * stride, bytes, &scratch[bytes * y]);
  const auto means = meansOf(2 * radius + 1);
  auto row = [&](int i) { return &scratch[bytes * static_cast<size_t>(std::clamp(i, 0, height - 1))]; };
  sums.assign(bytes, 0);
  for (int i = -radius; i <= radius; ++i) {
    const uint8_t* r = row(i);
    for (size_t j = 0; j < bytes; ++j) sums[j] += r[j];
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* line = data + static_cast<size_t>(y) * stride;
    const uint8_t* add = row(y + radius + 1);
    const uint8_t* drop = row(y - radius);
    for (size_t j = 0; j < bytes; ++j) {
      line[j] = means[static_cast<size_t>(sums[j])];
      sums[j] += add[j] - drop[j];
    }
  }
}

}  // namespace

void gaussianBlur32(uint8_t* data, int width, int height, int stride, double sigma) {
  if (!(sigma > 0) || width <= 0 || height <= 0) return;
  std::vector<uint8_t> scratch;
  std::vector<int> sums;
  for (int radius : boxRadii(sigma)) {
    if (radius <= 0) continue;
    boxRows(data, width, height, stride, radius, scratch);
    boxColumns(data, width, height, stride, radius, scratch, sums);
  }
}

}  // namespace vokra
