// The advice screenshots' codec on gdk-pixbuf: shrinking to the longer side, PNG out, refusals, and a
// whole pick-and-upload with the real codec.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>

#include "app/services/advice/advice_images.h"
#include "app/widget/advice/image_shrink_gtk.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// An image file; BMP, because encoding large PNGs would cost the test seconds.
std::string image(int w, int h, bool noise = false) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  if (noise) {
    // The fixed seed gives the same noise in each run, so the size of the encoded file does not
    // vary between runs.
    std::mt19937 random(7);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // The row stride may be more than 3 * w because rows can be padded, so the size is taken from
    // the stride and not from the width.
    const size_t size = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)) * static_cast<size_t>(h);
    for (size_t i = 0; i < size; ++i) pixels[i] = static_cast<guchar>(random());
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "bmp", nullptr, nullptr);
  // The length is passed because image data contains zero bytes, at which a plain C string would
  // end. The string has its own copy, so the buffer can be freed.
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

std::pair<int, int> sizeOf(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader, so its size is read before the loader is released. Bytes
  // that give no picture yield 0 x 0.
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> wh = p ? std::pair{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)} : std::pair{0, 0};
  g_object_unref(loader);
  return wh;
}

TEST(AdviceImageCodec, ShrinksTheLongerSideTo1080) {
  // 2000 x 1500 is scaled by 1080 / 2000 = 0.54, which makes the height 810. Pictures already
  // within the limit keep their size and are not enlarged. For 2161 x 3 the short side comes to
  // about 1.5 and must end as 1, never 0.
  const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> cases = {
      {{2000, 1500}, {1080, 810}}, {{1500, 2000}, {810, 1080}}, {{1080, 500}, {1080, 500}},
      {{200, 100}, {200, 100}},    {{2161, 3}, {1080, 1}},
  };
  for (const auto& [in, out] : cases) {
    const auto shrunk = shrinkImageToPng(image(in.first, in.second), AdviceImages::kMaxSide);
    EXPECT_EQ(sizeOf(shrunk), out) << in.first << "x" << in.second;
    // A PNG file starts with one non-letter byte followed by the letters PNG, hence the offset of
    // 1.
    EXPECT_EQ(shrunk.substr(1, 3), "PNG");
  }
  EXPECT_THROW(shrinkImageToPng("not an image", AdviceImages::kMaxSide), AdviceImageError);
  EXPECT_THROW(shrinkImageToPng("", AdviceImages::kMaxSide), AdviceImageError);
  // Noise does not compress: a full-size noisy screenshot stays above the upload limit.
  EXPECT_GT(shrinkImageToPng(image(1080, 1080, true), AdviceImages::kMaxSide).size(), AdviceImages::kMaxBytes);
}

class OnePicture : public AdviceImagePicker {
 public:
  explicit OnePicture(PickedImage image) : _image(std::move(image)) {}
  Task<std::optional<PickedImage>> takePhoto() override { co_return _image; }
  // The limit passed in is ignored; the answer is one picture.
  Task<std::vector<PickedImage>> pickImages(std::size_t) override { co_return std::vector<PickedImage>{_image}; }

 private:
  PickedImage _image;
};

TEST(AdviceImageCodec, TheInstalledCodecShrinksBeforeTheUpload) {
  AdviceImages::installShrinker(&shrinkImageToPng);
  auto c = AdviceImages::appCollaborators();
  // The installed shrinker is shared by the whole process. The collaborators were taken while it
  // was set and keep it, so it can be cleared at once and does not reach other tests.
  AdviceImages::installShrinker({});
  c.picker = std::make_shared<OnePicture>(PickedImage{image(2000, 1500), "a.bmp"});
  std::string uploaded;
  c.upload = [&](const AdviceImageAttachment& a, const std::string&) -> Task<Result<std::string>> {
    // Keeps the bytes as the upload received them, so the size check sees what would have been
    // sent.
    uploaded = a.bytes;
    co_return Result<std::string>("SUCCESS", std::nullopt, true, "advice/a.png");
  };
  const auto attachments = test::runUntilComplete(AdviceImages::pickAndUpload(0, AdviceImageSource::gallery, "u1", c));
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(sizeOf(uploaded), (std::pair{1080, 810}));
  EXPECT_EQ(attachments[0].uploadedName, "advice/a.png");
}

}  // namespace
}  // namespace vokra
