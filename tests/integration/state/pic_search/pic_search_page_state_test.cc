// The picture search page's state over a real database file: the hint by the word's picture count,
// read once when the argument first arrives, and the search address of a spelling.
#include "app/state/pic_search/pic_search_page_state.h"

#include <gtest/gtest.h>

#include "app/db/tables/images.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Puts picture rows into a real database and checks what the page state derives from them.
// addImages() writes the rows; open() builds a state, hands it the argument and turns the loop
// until the count is in, so rows must be added before open() to be counted. The database and the
// search site both reach the state through callbacks, which lets a test leave the site unset.
const DateTime kPicT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class PicSearchStateTest : public test::DaoFileTest {
 protected:
  void addImages(const std::string& wordId, int n) {
    // Ids run from 0 for a word, such as w2-0 and w2-1, so a second call for the same word would
    // repeat them.
    for (int i = 0; i < n; ++i) {
      db->wordImages().insert(WordImage{.id = wordId + "-" + std::to_string(i), .imageFile = "p.png", .foot = 0,
                                        .hand = 0, .authorId = "a", .wordId = wordId, .createTime = kPicT,
                                        .updateTime = kPicT});
    }
  }
  std::shared_ptr<PicSearchPageState> open(const std::string& wordId) {
    // The callback captures the fixture, so the state must not be used after the test object is
    // gone.
    auto s = PicSearchPageState::create({.database = [this] { return db; }, .searchSite = [] {
                                           return std::string("https://pictures.example");
                                         }});
    s->setArgs({.wordId = wordId, .spell = "apple"});
    test::iterateUntil([&] { return s->countLoaded(); }, 5s);
    return s;
  }
};

TEST_F(PicSearchStateTest, TheHintFollowsTheWordsPictureCount) {
  struct Case {
    int pictures;
    PicSearchPageState::HintKind kind;
    const char* text;
  } cases[] = {
      {0, PicSearchPageState::HintKind::canAdd, "该单词已有 0/2 张配图，长按搜索结果图即可添加"},
      {1, PicSearchPageState::HintKind::canAdd, "该单词已有 1/2 张配图，长按搜索结果图即可添加"},
      {2, PicSearchPageState::HintKind::full,
       "该单词已有 2 张配图（上限 2 张），无法再添加；如需更换请先在单词页删除现有配图"},
      {3, PicSearchPageState::HintKind::full,
       "该单词已有 3 张配图（上限 2 张），无法再添加；如需更换请先在单词页删除现有配图"},
  };
  addImages("other", 2);  // another word's pictures do not count
  // The cases sit around the limit of 2: one picture leaves room, two fill it, and three are
  // reported as 3 rather than capped. Rows stay in the database between cases, hence a separate
  // word for each.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pictures);
    const std::string word = "w" + std::to_string(k.pictures);
    addImages(word, k.pictures);
    const auto s = open(word);
    EXPECT_EQ(s->imageCount(), k.pictures);
    EXPECT_EQ(s->hint().kind, k.kind);
    EXPECT_EQ(s->hint().text, k.text);
  }
}

TEST_F(PicSearchStateTest, TheCountIsReadOnceAndNothingShowsBeforeIt) {
  auto s = PicSearchPageState::create({.database = [this] { return db; }, .searchSite = [] { return std::string(); }});
  EXPECT_EQ(s->hint().kind, PicSearchPageState::HintKind::none);
  EXPECT_FALSE(s->searchUrl()) << "no argument, no search";
  addImages("w1", 1);
  s->setArgs({.wordId = "w1", .spell = "apple"});
  test::iterateUntil([&] { return s->countLoaded(); }, 5s);
  ASSERT_EQ(s->imageCount(), 1);
  EXPECT_FALSE(s->searchUrl()) << "no site is set, and none is built in";
  // The extra row makes a repeated read visible, as it would give 2.
  db->wordImages().insert(WordImage{.id = "late", .imageFile = "p.png", .foot = 0, .hand = 0, .authorId = "a",
                                    .wordId = "w1", .createTime = kPicT, .updateTime = kPicT});
  s->setArgs({.wordId = "w1", .spell = "apple"});
  // A second count would arrive through the loop, so checking straight after setArgs would miss
  // it.
  test::iterateFor(100ms);
  EXPECT_EQ(s->imageCount(), 1) << "a later argument does not count again";
}

// A space becomes a plus sign, so a real plus must be escaped as %2B. An unescaped & would start
// another parameter and # a fragment, cutting the spelling short. The é is escaped as its two
// UTF-8 bytes, C3 and A9.
TEST_F(PicSearchStateTest, TheSpellingIsOneQueryValue) {
  struct Case {
    const char* spell;
    const char* q;
  } cases[] = {
      {"apple", "apple"},
      {"ice cream", "ice+cream"},
      {"rock & roll", "rock+%26+roll"},
      {"C#", "C%23"},
      {"1+1", "1%2B1"},
      {"café", "caf%C3%A9"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.spell);
    EXPECT_EQ(PicSearchPageState::searchUrlFor("https://pictures.example", k.spell),
              std::string("https://pictures.example/images/search?q=") + k.q +
                  "&go=%E6%90%9C%E7%B4%A2&qs=ds&form=QBIR&first=2&tsc=ImageHoverTitle");
  }
  const auto s = open("w9");
  EXPECT_EQ(s->searchUrl(), PicSearchPageState::searchUrlFor("https://pictures.example", "apple"));
}

}  // namespace
}  // namespace vokra
