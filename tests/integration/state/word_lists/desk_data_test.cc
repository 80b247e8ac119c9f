// The desk's reads over a real database file and its figures: the overall and per-book shares and
// texts, shared words counted once, the order of the books, a book fetched from the app server, and
// the words that stopping a book would leave without one.
#include <gtest/gtest.h>

#include "app/api/dict_res/dict_res.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/state/word_lists/desk_data.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

TEST(DeskFigures, SharesAndTextsAreCutOrWrittenWithOneDecimal) {
  struct Case {
    const char* name;
    std::int64_t total, mastered, learning;
    const char* deskText;
    const char* percent;
  };
  const Case cases[] = {
      {"one third", 3, 1, 0, "已掌握 33.3% · 已取词 33.3%", "33"},
      {"two thirds cut", 3, 2, 0, "已掌握 66.7% · 已取词 66.7%", "66"},
      {"three and two of ten", 10, 3, 2, "已掌握 30.0% · 已取词 50.0%", "30"},
      {"no words", 0, 0, 0, "已掌握 0.0% · 已取词 0.0%", "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    DeskData desk{.totalWordCount = k.total, .masteredCount = k.mastered, .learningCount = k.learning};
    EXPECT_EQ(desk.progressText(), k.deskText);
    const Dict book{.id = "b", .name = "Oxford.dict", .wordCount = k.total};
    DeskCardCounts counts{.learningCount = k.learning, .masteredCount = k.mastered};
    EXPECT_EQ(counts.percentText(book), k.percent);
  }
  const Dict raw{.id = "r", .name = "生词本", .wordCount = 99};
  DeskCardCounts rawCounts{.actualWordCount = 10, .learningCount = 2, .masteredCount = 3};
  EXPECT_EQ(rawCounts.countLine(raw), "已掌握 3 · 已取词 5 / 10 词") << "生词本 counts its rows, not its stored size";
  EXPECT_EQ(deskDictDisplayName("Oxford.dict"), "Oxford");
  EXPECT_EQ(deskDictDisplayName("生词本"), "生词本");
}

class DeskOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    userId = "u1";
    addBook("A");
    addBook("B");
    addBook("M", std::nullopt, "u1", "已掌握");
    for (const char* w : {"x", "y", "z"}) addWord(w, w);
    addBookWord("A", "x");
    addBookWord("A", "y");
    addBookWord("B", "y");
    addBookWord("B", "z");
    addBookWord("M", "x");
  }
  DeskService service() {
    return DeskService({.database = [this] { return db; },
                        .loggedInUserId = [this] { return userId; },
                        .fetchDictInfo = [this](std::string id) -> Task<Result<DictDto>> {
                          ++fetches;
                          DictDto d;
                          d.id = id;
                          d.name = "远程词书";
                          d.wordCount = 7;
                          d.ownerId = "";
                          co_return Result<DictDto>("0", std::nullopt, true, d);
                        },
                        .requestSync = [] {},
                        .publishLearningDictChanged = [] {}});
  }
  LearningDict row(const std::string& dict, std::int64_t updatedAt) {
    return LearningDict{.userId = "u1", .dictId = dict, .isPrivileged = false, .fetchMastered = false,
                        .createTime = atSecond(1), .updateTime = atSecond(updatedAt)};
  }
  int fetches = 0;
};

TEST_F(DeskOnFile, CountsSharedWordsOnceOrdersNewestFirstAndStoresAFetchedBookWithTheSystemOwner) {
  addLearningWord("u1", "x");
  addLearningWord("u1", "z");
  auto desk = service();
  const auto data = runUntilComplete(desk.load({row("A", 1), row("remote", 3), row("B", 2)}));
  EXPECT_EQ(data.totalWordCount, 3) << "y lies in both books";
  EXPECT_EQ(data.masteredCount, 1);
  EXPECT_EQ(data.learningCount, 1);
  std::vector<std::string> order;
  for (const auto& item : data.items) order.push_back(item.dict.id);
  EXPECT_EQ(order, (std::vector<std::string>{"remote", "B", "A"}));
  EXPECT_EQ(scalar("SELECT owner_id || '|' || name || '|' || word_count FROM dicts WHERE id = 'remote'"), "15118|远程词书|7");
  EXPECT_TRUE(changeLog().empty()) << "a fetched book is stored without change log";
  userId.reset();
  EXPECT_TRUE(runUntilComplete(desk.load({row("A", 1)})).items.empty()) << "no learner, no desk";
}

// One service serves the desk and its cards for as long as the hub lives: its counts follow every
// change of the books, the study rows and the mastered book.
TEST_F(DeskOnFile, TheCardsAndTheDeskFollowChangesBetweenLoads) {
  addLearningWord("u1", "y");
  auto desk = service();
  const auto rows = std::vector{row("A", 1), row("B", 2)};
  auto figures = [&] {
    const auto data = runUntilComplete(desk.load(rows));
    std::vector<std::int64_t> out{data.totalWordCount, data.masteredCount, data.learningCount};
    for (const auto& item : data.items) {
      const auto counts = runUntilComplete(desk.cardCounts(item.learningDict, item.dict));
      out.push_back(counts.learningCount);
      out.push_back(counts.masteredCount);
    }
    return out;
  };
  // total, mastered, learning; then B's and A's learning and mastered.
  EXPECT_EQ(figures(), (std::vector<std::int64_t>{3, 1, 1, 1, 0, 1, 1}));
  addBookWord("M", "y");  // y mastered: no longer learning
  EXPECT_EQ(figures(), (std::vector<std::int64_t>{3, 2, 0, 0, 1, 0, 2}));
  addLearningWord("u1", "z");
  addBookWord("A", "z");
  EXPECT_EQ(figures(), (std::vector<std::int64_t>{3, 2, 1, 1, 1, 1, 2}));
  c->exec("DELETE FROM learning_words");  // a bare DELETE, which no per-table count of rows sees
  EXPECT_EQ(figures(), (std::vector<std::int64_t>{3, 2, 0, 0, 1, 0, 2}));
  // A card of a book not on the desk is counted alone.
  const auto other = runUntilComplete(desk.cardCounts(row("M", 1), Dict{.id = "M", .name = "已掌握"}));
  EXPECT_EQ(other.masteredCount, 2);
}

TEST_F(DeskOnFile, StoppingFindsTheUnmasteredWordsNoOtherDeskBookHolds) {
  for (const char* w : {"x", "y", "z"}) addLearningWord("u1", w);
  addLearningBook("u1", "A");
  auto desk = service();
  EXPECT_EQ(runUntilComplete(desk.checkStop(row("A", 1))).heldOnlyHere, (std::vector<std::string>{"y"}))
      << "x is mastered, z is not in A";
  addLearningBook("u1", "B");
  EXPECT_TRUE(runUntilComplete(desk.checkStop(row("A", 1))).heldOnlyHere.empty()) << "B holds y too";
}

// The desk's counts worked out in memory are those the counting reads give, over ids whose order
// is not that of their letters (case, digits, accents, Chinese, a blank), a word in many books, a
// book named twice and the mastered book on the desk itself.
TEST_F(DeskOnFile, TheDeskCountsAreThoseOfTheCountingReads) {
  const std::vector<std::string> ids{"Zebra", "apple", "\xC3\xA1pple", "中文", "a", "a b", "10", "9", "_"};
  for (const auto& w : ids) addWord(w, w);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % 2 == 0) addBookWord("A", ids[i]);
    if (i % 3 == 0) addBookWord("B", ids[i]);
    if (i % 4 == 1) addBookWord("M", ids[i]);
    if (i % 5 != 2) addLearningWord("u1", ids[i]);
  }
  auto desk = service();
  const std::vector<std::string> onDesk{"A", "B", "M", "A"};
  std::vector<LearningDict> rows;
  for (std::size_t i = 0; i < onDesk.size(); ++i) rows.push_back(row(onDesk[i], static_cast<std::int64_t>(i)));
  const auto data = runUntilComplete(desk.load(rows));
  auto& dictWords = db->dao<DictWordsDao>();
  auto& mastered = db->dao<MasteredWordsDao>();
  auto& learning = db->dao<LearningWordsDao>();
  EXPECT_EQ(data.totalWordCount, runUntilComplete(dictWords.getUniqueWordCountInDicts(onDesk)));
  EXPECT_EQ(data.masteredCount, runUntilComplete(mastered.getMasteredWordsCountInDicts("u1", onDesk)));
  EXPECT_EQ(data.learningCount, runUntilComplete(learning.getLearningWordsCountInDicts("u1", onDesk)));
  EXPECT_GT(data.learningCount, 0);
  for (const auto& item : data.items) {
    SCOPED_TRACE(item.dict.id);
    const std::vector<std::string> only{item.dict.id};
    const auto counts = runUntilComplete(desk.cardCounts(item.learningDict, item.dict));
    EXPECT_EQ(counts.masteredCount, runUntilComplete(mastered.getMasteredWordsCountInDicts("u1", only)));
    EXPECT_EQ(counts.learningCount, runUntilComplete(learning.getLearningWordsCountInDicts("u1", only)));
  }
}

}  // namespace
}  // namespace vokra
