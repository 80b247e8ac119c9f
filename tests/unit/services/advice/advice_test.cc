#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>

#include "app/services/advice/advice_content.h"
#include "app/services/advice/advice_images.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

const std::string kMarker(AdviceContent::kImageMarker);

TEST(AdviceContent, TextAndImages) {
  struct Case {
    std::string content;
    std::string text;
    std::vector<std::string> images;
  };
  const std::vector<Case> cases = {
      {"问题描述" + kMarker + R"(["a.png", "", 3])", "问题描述", {"a.png"}},
      {"  只有文字  ", "  只有文字  ", {}},
      {" 文字 " + kMarker + " [\"x.png\",\"advice/y.png\"] ", "文字", {"x.png", "advice/y.png"}},
      {"坏的" + kMarker + "[not json", "坏的", {}},
      {"对象" + kMarker + R"({"a": "b.png"})", "对象", {}},
      {kMarker, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdviceContent::text(c.content), c.text) << c.content;
    EXPECT_EQ(AdviceContent::imageFiles(c.content), c.images) << c.content;
  }
}

TEST(AdviceContent, Previews) {
  const std::string fortyFive = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五";
  struct Case {
    std::string content;
    std::size_t max;
    std::string preview;
  };
  const std::vector<Case> cases = {
      {kMarker + R"(["a.png"])", 40, "[图片]"},
      {"", 40, ""},
      {" 第一行\n\n 第二行\t 末尾 ", 40, "第一行 第二行 末尾"},
      {fortyFive + kMarker + R"(["a.png"])", 40, "[图片] " + fortyFive.substr(0, 40 * 3) + "…"},
      {fortyFive, 45, fortyFive},
      {"abcdef", 3, "abc…"},
      {"文字" + kMarker + "[]", 40, "文字"},
  };
  for (const auto& c : cases) EXPECT_EQ(AdviceContent::preview(c.content, c.max), c.preview) << c.content;
  EXPECT_EQ(AdviceContent::imageUrl("abc.png", "https://img.example/"), "https://img.example/word/abc.png");
  EXPECT_EQ(AdviceContent::imageUrl("advice/abc.png", "https://img.example/"), "https://img.example/advice/abc.png");
}

// An image file; BMP, because encoding large PNGs would cost the test seconds.
std::string image(int w, int h, bool noise = false) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  if (noise) {
    std::mt19937 random(7);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const size_t size = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)) * static_cast<size_t>(h);
    for (size_t i = 0; i < size; ++i) pixels[i] = static_cast<guchar>(random());
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "bmp", nullptr, nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

std::pair<int, int> sizeOf(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> wh = p ? std::pair{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)} : std::pair{0, 0};
  g_object_unref(loader);
  return wh;
}

TEST(AdviceImages, ShrinksTheLongerSideTo1080) {
  const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> cases = {
      {{2000, 1500}, {1080, 810}}, {{1500, 2000}, {810, 1080}}, {{1080, 500}, {1080, 500}},
      {{200, 100}, {200, 100}},    {{2161, 3}, {1080, 1}},
  };
  for (const auto& [in, out] : cases) {
    const auto shrunk = AdviceImages::compress(image(in.first, in.second));
    EXPECT_EQ(sizeOf(shrunk), out) << in.first << "x" << in.second;
    EXPECT_EQ(shrunk.substr(1, 3), "PNG");
  }
  EXPECT_THROW(AdviceImages::compress("not an image"), AdviceImageError);
  EXPECT_THROW(AdviceImages::compress(""), AdviceImageError);
}

class FakePicker : public AdviceImagePicker {
 public:
  std::vector<PickedImage> images;
  std::vector<std::string> asked;
  Task<std::optional<PickedImage>> takePhoto() override {
    asked.push_back("camera");
    if (images.empty()) co_return std::nullopt;
    co_return images.front();
  }
  Task<std::vector<PickedImage>> pickImages(std::size_t max) override {
    asked.push_back("gallery " + std::to_string(max));
    co_return images;
  }
};

struct Upload {
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::vector<std::string> uploaded;
  std::vector<Result<std::string>> answers;
  AdviceImages::Collaborators collaborators() {
    return {picker, [this](const AdviceImageAttachment& a, const std::string& user) -> Task<Result<std::string>> {
              uploaded.push_back(a.fileName + "@" + user);
              auto answer = answers.empty() ? Result<std::string>("SUCCESS", std::nullopt, true, "advice/" + a.fileName)
                                            : answers.front();
              if (!answers.empty()) answers.erase(answers.begin());
              co_return answer;
            }};
  }
  std::string failure(std::size_t existing, AdviceImageSource source) {
    try {
      test::runUntilComplete(AdviceImages::pickAndUpload(existing, source, "u1", collaborators()));
    } catch (const AdviceImageError& e) {
      return e.what();
    }
    return "(no failure)";
  }
};

TEST(AdviceImages, PickShrinkAndUpload) {
  Upload u;
  u.picker->images = {{image(2000, 1500), "a.png"}, {image(10, 10), "b.png"}, {image(10, 10), "c.png"}};
  const auto attachments =
      test::runUntilComplete(AdviceImages::pickAndUpload(1, AdviceImageSource::gallery, "u1", u.collaborators()));
  EXPECT_EQ(u.picker->asked, std::vector<std::string>{"gallery 2"});
  ASSERT_EQ(attachments.size(), 2u);  // the surplus third is dropped
  EXPECT_EQ(sizeOf(attachments[0].bytes), (std::pair{1080, 810}));
  EXPECT_EQ(attachments[0].uploadedName, "advice/a.png");
  EXPECT_EQ(attachments[1].uploadedName, "advice/b.png");
  EXPECT_EQ(u.uploaded, (std::vector<std::string>{"a.png@u1", "b.png@u1"}));

  Upload camera;
  camera.picker->images = {{image(10, 10), "photo.jpg"}};
  EXPECT_EQ(test::runUntilComplete(AdviceImages::pickAndUpload(2, AdviceImageSource::camera, "u1", camera.collaborators()))
                .size(),
            1u);
  Upload nothing;
  EXPECT_TRUE(test::runUntilComplete(AdviceImages::pickAndUpload(0, AdviceImageSource::camera, "u1", nothing.collaborators()))
                  .empty());
}

TEST(AdviceImages, FailuresStopAtTheirImage) {
  Upload full;
  EXPECT_EQ(full.failure(3, AdviceImageSource::gallery), "最多只能发 3 张截图");
  EXPECT_TRUE(full.picker->asked.empty());

  Upload big;
  big.picker->images = {{image(10, 10), "ok.png"}, {image(1080, 1080, true), "noise.png"}, {image(10, 10), "later.png"}};
  EXPECT_EQ(big.failure(0, AdviceImageSource::gallery), "图片「noise.png」压缩后仍然超过 1MB，请换一张");
  EXPECT_EQ(big.uploaded, std::vector<std::string>{"ok.png@u1"});

  Upload refused;
  refused.picker->images = {{image(10, 10), "a.png"}, {image(10, 10), "b.png"}};
  refused.answers = {Result<std::string>("FAIL", "存储已满", false)};
  EXPECT_EQ(refused.failure(0, AdviceImageSource::gallery), "存储已满");
  EXPECT_EQ(refused.uploaded.size(), 1u);

  Upload silent;
  silent.picker->images = {{image(10, 10), "a.png"}};
  silent.answers = {Result<std::string>("SUCCESS", std::nullopt, true)};
  EXPECT_EQ(silent.failure(0, AdviceImageSource::gallery), "图片上传失败");
}

}  // namespace
}  // namespace vokra
