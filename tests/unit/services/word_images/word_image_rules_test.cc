// Where a word picture is fetched from, whose name shows as its uploader, and who may delete it.

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/services/word_images/word_image_service.h"

namespace vokra {
namespace {

// The default author has neither id nor names, which is enough for the address cases.
WordImageVo picture(std::string file, UserVo author = {}) {
  WordImageVo vo;
  vo.id = "img1";
  vo.imageFile = std::move(file);
  vo.author = std::move(author);
  return vo;
}

// Takes optionals so that a case can tell a missing value from an empty one; the name rules are
// tested with both.
UserVo author(std::optional<std::string> id, std::optional<std::string> userName, std::optional<std::string> nick) {
  UserVo u;
  u.id = std::move(id);
  u.userName = std::move(userName);
  u.nickName = std::move(nick);
  return u;
}

User viewer(std::string id, std::string userName, std::optional<std::string> nick, bool admin = false,
            bool superAdmin = false) {
  // The braces zero the fields not set below, so no case depends on leftover values.
  User u{};
  u.id = std::move(id);
  u.userName = std::move(userName);
  u.nickName = std::move(nick);
  u.isAdmin = admin;
  u.isSuperAdmin = superAdmin;
  return u;
}

// The sources are installed through static calls and outlive a single test, so the fixture sets
// them before each test and clears them afterwards.
class WordImageRules : public testing::Test {
 protected:
  void SetUp() override {
    // The base address ends in a slash, and the expected addresses show just one between it and
    // "word".
    WordImageService::installSources({.imgBaseUrl = [] { return std::string("https://img.example.com/"); }});
  }
  void TearDown() override { WordImageService::installSources({}); }
};

// The file name is encoded as part of a whole address: "/", "?", "=", "&" and "#" stay, while
// spaces, brackets and non-ASCII characters do not. Chinese goes byte by byte in UTF-8, so 苹
// becomes %E8%8B%B9. A "%" turns into %25, hence a name that is already encoded would be encoded
// again.
TEST_F(WordImageRules, AddressIsEncodedAsAFullUrl) {
  struct Case {
    const char* name;
    std::string file;
    std::string url;
  } cases[] = {
      {"plain", "apple_1.png", "https://img.example.com/word/apple_1.png"},
      {"spaces", "red apple 2.jpg", "https://img.example.com/word/red%20apple%202.jpg"},
      {"Chinese", "苹果 图.png", "https://img.example.com/word/%E8%8B%B9%E6%9E%9C%20%E5%9B%BE.png"},
      {"separators kept", "a/b?v=1&w=2#top", "https://img.example.com/word/a/b?v=1&w=2#top"},
      {"percent and brackets", "50%[x]{y}.png", "https://img.example.com/word/50%25%5Bx%5D%7By%7D.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordImageService::imageUrl(picture(c.file)), c.url);
  }
}

TEST_F(WordImageRules, UploaderName) {
  // The cases hold pointers to these viewers, so both have to outlive the table.
  const User me = viewer("u1", "me@example.com", std::string("  小明 "));
  const User meWithoutNick = viewer("u1", "me@example.com", std::string("   "));
  // The author's trimmed nick name comes first, then the user name. If both are blank, the
  // viewer's name is shown when the ids match or the author has no id, and 嘟嘟 otherwise. So a
  // nameless u9 seen by u1 gives 嘟嘟, and a nameless u1 gives 小明.
  struct Case {
    const char* name;
    UserVo author;
    const User* loggedIn;
    std::string shown;
  } cases[] = {
      {"nick name, trimmed", author("u2", "lee", "  阿李 "), &me, "阿李"},
      {"blank nick shows the user name", author("u2", "lee", "  "), &me, "lee"},
      {"missing nick shows the user name", author("u2", "lee", std::nullopt), nullptr, "lee"},
      {"system account", author("0", "系统用户", std::nullopt), &me, "嘟嘟"},
      {"system account as nick", author("0", "x", "系统用户"), &me, "嘟嘟"},
      {"nameless author is the viewer", author("u1", std::nullopt, std::nullopt), &me, "小明"},
      {"author without id may be the viewer", author(std::nullopt, std::nullopt, std::nullopt), &me, "小明"},
      {"author with empty id may be the viewer", author("", "", ""), &meWithoutNick, "me@example.com"},
      {"nameless stranger", author("u9", std::nullopt, std::nullopt), &me, "嘟嘟"},
      {"nameless author, nobody logged in", author(std::nullopt, std::nullopt, std::nullopt), nullptr, "嘟嘟"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordImageService::uploaderName(picture("a.png", c.author), c.loggedIn), c.shown);
  }
}

TEST_F(WordImageRules, DeleteIsForTheAuthorAndAdministrators) {
  const User theAuthor = viewer("u1", "a", std::nullopt);
  const User learner = viewer("u2", "b", std::nullopt);
  const User admin = viewer("u3", "c", std::nullopt, true);
  const User superAdmin = viewer("u4", "d", std::nullopt, false, true);
  // Serves the case where author and viewer both have an empty id: plain equality would let this
  // viewer delete the picture.
  const User blankId = viewer("", "e", std::nullopt);
  // A missing author id never grants deletion to a learner, unlike the name rule above, where it
  // may stand for the viewer. Either administrator flag is enough by itself.
  struct Case {
    const char* name;
    UserVo author;
    const User* loggedIn;
    bool allowed;
  } cases[] = {
      {"author", author("u1", "a", std::nullopt), &theAuthor, true},
      {"learner", author("u1", "a", std::nullopt), &learner, false},
      {"admin", author("u1", "a", std::nullopt), &admin, true},
      {"super admin", author("u1", "a", std::nullopt), &superAdmin, true},
      {"nobody logged in", author("u1", "a", std::nullopt), nullptr, false},
      {"author without id", author(std::nullopt, "a", std::nullopt), &learner, false},
      {"empty ids do not match", author("", "a", std::nullopt), &blankId, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordImageService::canDelete(picture("a.png", c.author), c.loggedIn), c.allowed);
  }
}

}  // namespace
}  // namespace vokra
