// The desktop photo album: the folder it resolves to, numbered copies for names already taken, and
// the kinds its failures carry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/services/platform/photo_album.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

// Points XDG_PICTURES_DIR at a temporary folder for one test. The old value is optional so that
// TearDown can tell a variable that was absent, and unset it, from one that had a value.
class PhotoAlbumTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("XDG_PICTURES_DIR")) _old = old;
    setenv("XDG_PICTURES_DIR", pictures.path().c_str(), 1);
  }
  void TearDown() override {
    if (_old) {
      setenv("XDG_PICTURES_DIR", _old->c_str(), 1);
    } else {
      unsetenv("XDG_PICTURES_DIR");
    }
  }
  test::TempDir pictures, source;

 private:
  std::optional<std::string> _old;
};

TEST_F(PhotoAlbumTest, CopiesIntoTheAlbumFolderUnderFreeNames) {
  EXPECT_EQ(PhotoAlbum::directory(), pictures.path() + "/嘟嘟单词");
  test::writeFile(source.file("daka_poster_1.png"), "png bytes");
  const std::string first = PhotoAlbum::putImage(source.file("daka_poster_1.png"));
  // The name is taken now, so a number goes in before the extension and the first copy is not
  // overwritten.
  const std::string second = PhotoAlbum::putImage(source.file("daka_poster_1.png"));
  EXPECT_EQ(first, pictures.path() + "/嘟嘟单词/daka_poster_1.png");
  EXPECT_EQ(second, pictures.path() + "/嘟嘟单词/daka_poster_1_1.png");
  EXPECT_EQ(test::readFile(second), "png bytes");
}

TEST_F(PhotoAlbumTest, FailuresCarryTheirKindAndMessage) {
  test::writeFile(source.file("notes.txt"), "text");
  test::writeFile(source.file("p.png"), "png bytes");
  // Gives nullopt when the copy succeeds. An exception of another type is not caught here and
  // fails the test.
  const auto kindOf = [](const std::string& path) -> std::optional<PhotoAlbumErrorKind> {
    try {
      PhotoAlbum::putImage(path);
    } catch (const PhotoAlbumException& e) {
      return e.kind();
    }
    return std::nullopt;
  };
  EXPECT_EQ(kindOf(source.file("notes.txt")), PhotoAlbumErrorKind::notSupportedFormat);
  // A regular file at the folder's path keeps the folder from being created. It is removed again
  // before the next checks, which would otherwise fail for this reason and not their own.
  test::writeFile(pictures.path() + "/嘟嘟单词", "a file where the folder should be");
  EXPECT_EQ(kindOf(source.file("p.png")), PhotoAlbumErrorKind::unexpected);
  std::filesystem::remove(pictures.path() + "/嘟嘟单词");
  EXPECT_EQ(kindOf(source.file("missing.png")), PhotoAlbumErrorKind::unexpected);
  // The same image that failed above now goes through, so the blocking file was the cause.
  EXPECT_EQ(kindOf(source.file("p.png")), std::nullopt);

  const struct {
    PhotoAlbumErrorKind kind;
    const char* message;
  } messages[] = {{PhotoAlbumErrorKind::notEnoughSpace, "Not enough space for storage."},
                  {PhotoAlbumErrorKind::notSupportedFormat, "Unsupported file formats."},
                  {PhotoAlbumErrorKind::unexpected, "An unexpected error has occurred."}};
  for (const auto& m : messages) EXPECT_STREQ(PhotoAlbumException::messageOf(m.kind), m.message);
}

}  // namespace
}  // namespace vokra
