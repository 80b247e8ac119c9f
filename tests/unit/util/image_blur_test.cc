#include "app/util/image_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vokra {
namespace {

struct Image {
  int w, h, stride;
  std::vector<uint8_t> px;
  Image(int w_, int h_, int pad = 0) : w(w_), h(h_), stride(w_ * 4 + pad), px(static_cast<size_t>(stride) * h_, 0) {}
  uint8_t& at(int x, int y, int c) { return px[static_cast<size_t>(y) * stride + x * 4 + c]; }
};

TEST(ImageBlur, UniformStaysUniformAndZeroSigmaChangesNothing) {
  Image img(20, 10, 8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) img.at(x, y, 0) = 200, img.at(x, y, 3) = 255;
  auto before = img.px;
  gaussianBlur32(img.px.data(), img.w, img.h, img.stride, 0);
  EXPECT_EQ(img.px, before);
  gaussianBlur32(img.px.data(), img.w, img.h, img.stride, 7);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(img.at(x, y, 0), 200) << x << "," << y;
      ASSERT_EQ(img.at(x, y, 3), 255);
    }
  for (int y = 0; y < 10; ++y)
    for (int p = 80; p < 88; ++p) EXPECT_EQ(img.px[y * img.stride + p], 0) << "row padding untouched";
}

TEST(ImageBlur, APointSpreadsLikeAGaussian) {
  const double sigma = 3;
  // A 5×5 block rather than one pixel, so that rounding does not swallow the tails.
  Image big(41, 41);
  for (int c = 0; c < 4; ++c) big.at(20, 20, c) = 255;
  for (int y = 18; y <= 22; ++y)
    for (int x = 18; x <= 22; ++x) big.at(x, y, 2) = 255;
  gaussianBlur32(big.px.data(), big.w, big.h, big.stride, sigma);
  // Symmetric around the centre, falling off with distance, peak at the centre.
  EXPECT_EQ(big.at(15, 20, 2), big.at(25, 20, 2));
  EXPECT_EQ(big.at(20, 15, 2), big.at(20, 25, 2));
  EXPECT_GT(big.at(20, 20, 2), big.at(23, 20, 2));
  EXPECT_GT(big.at(23, 20, 2), big.at(27, 20, 2));
  EXPECT_EQ(big.at(40, 20, 2), 0) << "nothing reaches beyond a few sigma";
  // The 5×5 block's mass is kept (within rounding of the passes).
  int sum = 0;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) sum += big.at(x, y, 2);
  EXPECT_NEAR(sum, 25 * 255, 25 * 255 * 0.05);
}

}  // namespace
}  // namespace vokra
