/*
 * Checks how the text of an advice message is taken apart and how pictures are picked, shrunk and
 * uploaded for one. The content tests feed strings, with or without the image marker, straight to
 * AdviceContent. The upload tests run AdviceImages::pickAndUpload to its end against a scripted
 * picker, uploader and codec, which record what they were asked and hand back prepared answers.
 * Failures are told apart by the text of the AdviceImageError and by how many uploads had already
 * gone out.
 */
#include <gtest/gtest.h>

#include "app/services/advice/advice_content.h"
#include "app/services/advice/advice_images.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Kept as a std::string so that the cases below can join it to string literals with +.
const std::string kMarker(AdviceContent::kImageMarker);

// The text in front of the marker is trimmed, while content without a marker comes back with its
// blanks. In the list after the marker, empty names and entries that are not text are skipped, so
// ["a.png", "", 3] gives a.png alone. A list that cannot be parsed, or an object in its place,
// gives no images but keeps the text.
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
  // 45 characters of three UTF-8 bytes each, so 135 bytes. A limit that counted bytes would cut
  // far too early, or in the middle of a character.
  const std::string fortyFive = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五";
  struct Case {
    std::string content;
    std::size_t max;
    std::string preview;
  };
  // The limit counts characters of the text and leaves out the [图片] prefix: with 40, the first 120
  // bytes stay and an ellipsis follows. Text of exactly the limit, 45 of 45, is not cut. Runs of
  // blanks and line breaks shrink to one space, and an empty image list adds no prefix.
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
  // A bare name is placed under word/, while a name that already has a directory is appended to
  // the base as it is.
  EXPECT_EQ(AdviceContent::imageUrl("abc.png", "https://img.example/"), "https://img.example/word/abc.png");
  EXPECT_EQ(AdviceContent::imageUrl("advice/abc.png", "https://img.example/"), "https://img.example/advice/abc.png");
}

// Stands in for the toolkit's codec: marks what it was given and the side it was asked for; "broken"
// is no image.
std::string fakeShrink(const std::string& bytes, int maxSide) {
  if (bytes == "broken") throw AdviceImageError(AdviceImages::kShrinkFailed);
  // The prefix lengthens the data: with a side of 1080 it adds the eight bytes "png1080:", which
  // the size test below relies on.
  return "png" + std::to_string(maxSide) + ":" + bytes;
}

// Hands out the prepared images and notes each request. The maximum is recorded but not applied,
// so a test can return more pictures than were asked for.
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

// Holds the three collaborators of one run. The uploader captures this object by pointer, so it
// must outlive the run. Prepared answers are used up from the front; once none are left, an upload
// succeeds with "advice/" before the file name.
struct Upload {
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::vector<std::string> uploaded;
  std::vector<Result<std::string>> answers;
  AdviceImages::Collaborators collaborators() {
    return {picker,
            [this](const AdviceImageAttachment& a, const std::string& user) -> Task<Result<std::string>> {
              uploaded.push_back(a.fileName + "@" + user);
              auto answer = answers.empty() ? Result<std::string>("SUCCESS", std::nullopt, true, "advice/" + a.fileName)
                                            : answers.front();
              // The answer was copied out above, so removing the front element here does not touch
              // it.
              if (!answers.empty()) answers.erase(answers.begin());
              co_return answer;
            },
            &fakeShrink};
  }
  // Returns the error text of a run that must fail. A run that succeeds gives "(no failure)",
  // which then shows up in the failed comparison; other exception types pass through to the test.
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
  u.picker->images = {{"A", "a.png"}, {"B", "b.png"}, {"C", "c.png"}};
  const auto attachments =
      test::runUntilComplete(AdviceImages::pickAndUpload(1, AdviceImageSource::gallery, "u1", u.collaborators()));
  // One picture is already attached and three are allowed, so 3 - 1 = 2 are requested.
  EXPECT_EQ(u.picker->asked, std::vector<std::string>{"gallery 2"});
  ASSERT_EQ(attachments.size(), 2u);  // the surplus third is dropped
  EXPECT_EQ(attachments[0].bytes, "png1080:A");  // shrunk to the longer side of 1080 before the upload
  EXPECT_EQ(attachments[0].uploadedName, "advice/a.png");
  EXPECT_EQ(attachments[1].uploadedName, "advice/b.png");
  EXPECT_EQ(u.uploaded, (std::vector<std::string>{"a.png@u1", "b.png@u1"}));

  Upload camera;
  camera.picker->images = {{"P", "photo.jpg"}};
  EXPECT_EQ(test::runUntilComplete(AdviceImages::pickAndUpload(2, AdviceImageSource::camera, "u1", camera.collaborators()))
                .size(),
            1u);
  // The picker has no photo to give, which ends in an empty list and not in an error.
  Upload nothing;
  EXPECT_TRUE(test::runUntilComplete(AdviceImages::pickAndUpload(0, AdviceImageSource::camera, "u1", nothing.collaborators()))
                  .empty());
}

TEST(AdviceImages, FailuresStopAtTheirImage) {
  // With three pictures already there, the run fails before the picker is asked.
  Upload full;
  EXPECT_EQ(full.failure(3, AdviceImageSource::gallery), "最多只能发 3 张截图");
  EXPECT_TRUE(full.picker->asked.empty());

  Upload big;
  // The fake codec makes the second picture kMaxBytes + 8 bytes long, just over the limit. The
  // size is checked in turn with the uploads, so ok.png has already gone out when noise.png stops
  // the run, and later.png is not reached.
  big.picker->images = {{"ok", "ok.png"}, {std::string(AdviceImages::kMaxBytes, 'n'), "noise.png"}, {"later", "later.png"}};
  EXPECT_EQ(big.failure(0, AdviceImageSource::gallery), "图片「noise.png」压缩后仍然超过 1MB，请换一张");
  EXPECT_EQ(big.uploaded, std::vector<std::string>{"ok.png@u1"});

  Upload refused;
  refused.picker->images = {{"A", "a.png"}, {"B", "b.png"}};
  // The refusal's own message becomes the error text, and b.png is not tried after it.
  refused.answers = {Result<std::string>("FAIL", "存储已满", false)};
  EXPECT_EQ(refused.failure(0, AdviceImageSource::gallery), "存储已满");
  EXPECT_EQ(refused.uploaded.size(), 1u);

  Upload silent;
  silent.picker->images = {{"A", "a.png"}};
  // A success that brings no stored name counts as a failure too, with the general text because
  // the answer has no message.
  silent.answers = {Result<std::string>("SUCCESS", std::nullopt, true)};
  EXPECT_EQ(silent.failure(0, AdviceImageSource::gallery), "图片上传失败");

  Upload broken;
  broken.picker->images = {{"A", "a.png"}, {"broken", "b.png"}};
  EXPECT_EQ(broken.failure(0, AdviceImageSource::gallery), AdviceImages::kShrinkFailed);
  EXPECT_TRUE(broken.uploaded.empty());  // every picture is shrunk before the first upload

  Upload noCodec;
  noCodec.picker->images = {{"A", "a.png"}};
  auto c = noCodec.collaborators();
  // Without a codec the run fails with the same error as a codec that throws; the unshrunk picture
  // is not uploaded.
  c.shrink = nullptr;
  try {
    test::runUntilComplete(AdviceImages::pickAndUpload(0, AdviceImageSource::gallery, "u1", c));
    ADD_FAILURE() << "no codec must fail";
  } catch (const AdviceImageError& e) {
    EXPECT_STREQ(e.what(), AdviceImages::kShrinkFailed);
  }
  EXPECT_TRUE(noCodec.uploaded.empty());
}

}  // namespace
}  // namespace vokra
