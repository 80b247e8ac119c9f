// The word-list catalogue and the book pages on a real database file: the counts, the status filter
// and status counts, the meanings a page word shows, and the words a batch action may select.

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Ids = std::vector<std::string>;

// Checks WordBo's book pages, status counts, batch selection and word-list catalogue for one
// learner. Book "B" has five words in two units; "a" is both in the learner's mastered book "M"
// and being learned, "b" is being learned, and the rest are untouched. Page, counts and selection
// must derive the same status from those rows, so one fixture serves them all. Some tests change
// the rows between two calls to show that the second answer follows the database.
class ListsOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    // "B" is built on the book "base". A meaning filed under "base" therefore counts as a meaning
    // of B's words, which the meanings test relies on.
    addBook("B", "base");
    addBook("base");
    for (const char* w : {"a", "b", "c", "d", "e"}) addWord(w, std::string("spell-") + w);
    // All five rows get seq 1, so seq cannot influence the expected order: unit decides, then word
    // id.
    for (auto [w, unit] : {std::pair{"a", 2}, {"b", 1}, {"c", 1}, {"d", 2}, {"e", 1}}) {
      db->dictWords().insert(DictWord{.dictId = "B", .wordId = w, .seq = 1, .unit = unit, .createTime = atSecond(1),
                                      .updateTime = atSecond(1)});
    }
    addBook("M", std::nullopt, "u1", "已掌握");
    addBookWord("M", "a");
    addLearningWord("u1", "a");  // mastered and studied: mastered only
    addLearningWord("u1", "b");
  }
  // Reads from offset 0 with room for 50 rows, so the whole filtered list comes back in page
  // order.
  Ids page(std::optional<WordStatusFilter> filter, std::optional<std::string> user = "u1") {
    Ids out;
    for (const auto& r : runUntilComplete(bo->getDictWordsForAPage("B", 0, 50, "UNIT", filter, user)).rows)
      out.push_back(*r.word.id);
    return out;
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(ListsOnFile, StatusFilterCountsAndSelection) {
  using S = WordLearningStatus;
  EXPECT_EQ(page(std::nullopt), (Ids{"b", "c", "e", "a", "d"}));  // unit 1 before unit 2, then word id
  EXPECT_EQ(page(WordStatusFilter::all()), page(std::nullopt));
  // Status belongs to a learner. Without a user the filter has no effect and the full page is
  // expected.
  EXPECT_EQ(page(WordStatusFilter::of({S::mastered}), std::nullopt), page(std::nullopt));
  EXPECT_EQ(page(WordStatusFilter::of({S::mastered})), (Ids{"a"}));
  EXPECT_EQ(page(WordStatusFilter::of({S::learning})), (Ids{"b"}));
  EXPECT_EQ(page(WordStatusFilter::of({S::unlearned})), (Ids{"c", "e", "d"}));
  const auto counts = runUntilComplete(bo->getDictWordStatusCounts("B", "u1"));
  // "a" has both a mastered and a learning row but is counted once, so the three numbers add up to
  // the five words of the book.
  EXPECT_EQ(counts, (WordStatusCounts{.unlearned = 3, .learning = 1, .mastered = 1}));
  EXPECT_EQ(counts.toString(), "WordStatusCounts(未学习: 3, 学习中: 1, 已掌握: 1)");
  // With no filter the selection still leaves out the mastered "a", unlike the page. Asking for
  // mastered words outright gives an empty selection.
  EXPECT_EQ(runUntilComplete(bo->getSelectableWordIds("B", "u1", std::nullopt)), (Ids{"b", "c", "e", "d"}));
  EXPECT_TRUE(runUntilComplete(bo->getSelectableWordIds("B", "u1", WordStatusFilter::of({S::mastered}))).empty());
  // Without a mastered book nothing is mastered.
  db->dictWords().deleteWhere("\"dict_id\" = ?", {"M"});
  db->dicts().deleteWhere("\"id\" = ?", {"M"});
  const auto none = runUntilComplete(bo->getDictWordsForAPage("B", 0, 50, "UNIT", WordStatusFilter::of({S::mastered}), "u1"));
  EXPECT_EQ(none.total, 0);
  EXPECT_EQ(runUntilComplete(bo->getDictWordStatusCounts("B", "u1")).mastered, 0);
}

// The page after a page continues where that one ended, so a change between them must show: in the
// total, and in which rows follow.
TEST_F(ListsOnFile, ThePageAfterAPageSeesTheChangesMadeBetweenThem) {
  using S = WordLearningStatus;
  const auto unlearned = WordStatusFilter::of({S::unlearned});
  // Returns the total beside the ids, since a stale count and a stale row list are separate ways
  // to go wrong.
  auto pageOf = [&](int from, int count) {
    const auto p = runUntilComplete(bo->getDictWordsForAPage("B", from, count, "UNIT", unlearned, "u1"));
    Ids ids;
    for (const auto& r : p.rows) ids.push_back(*r.word.id);
    return std::make_pair(p.total, ids);
  };
  EXPECT_EQ(pageOf(0, 1), std::make_pair(std::int64_t{3}, Ids{"c"}));  // unlearned: c, e, d
  addLearningWord("u1", "c");
  // The list is now e, d, so offset 1 gives "d" and a total of 2. The list from before the change,
  // c, e, d, would have given "e" and 3.
  EXPECT_EQ(pageOf(1, 1), std::make_pair(std::int64_t{2}, Ids{"d"})) << "c is learning now: e, d";
  // A book emptied by a bare DELETE, which no per-table count of rows sees.
  c->exec("DELETE FROM dict_words");
  // The offset lies past the end of the emptied list: the answer is a total of 0 and no rows, not
  // an error.
  EXPECT_EQ(pageOf(2, 1), std::make_pair(std::int64_t{0}, Ids{}));
}

TEST_F(ListsOnFile, PageWordsShowBookMeaningsElseTheCommonOnesCutToTheLimit) {
  addMeaning("m1", "a", "base", "n.", "base meaning");
  // Three common meanings against a limit of 2, so "b" must show two. "a" has one meaning, which
  // comes from the base book.
  for (int i = 0; i < 3; ++i) addMeaning("c" + std::to_string(i), "b", "0", "v.", "common " + std::to_string(i), i);
  displayLimit = 2;
  const auto rows = runUntilComplete(bo->getDictWordsForAPage("B", 0, 50)).rows;
  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, std::size_t> meanings;
  // Dereferencing requires the list to be set: words without meanings carry an empty list, not an
  // absent one.
  for (const auto& r : rows) meanings[*r.word.id] = r.word.meaningItems->size();
  EXPECT_EQ(meanings, (std::map<std::string, std::size_t>{{"a", 1}, {"b", 2}, {"c", 0}, {"d", 0}, {"e", 0}}));
  EXPECT_EQ(rows[0].unit, 1);
  EXPECT_EQ(rows[0].dict.id, "B");
}

TEST_F(ListsOnFile, TheCatalogueCountsEveryListInItsFixedOrder) {
  // Before `userId` is set the call returns a result with a message instead of lists.
  EXPECT_EQ(runUntilComplete(bo->getWordLists()).msg, "用户未登录");
  userId = "u1";
  const DateTime dayStart = DateUtils::businessDayStart(AppClock::now());
  auto wrong = [&](const char* word, DateTime created, DateTime updated, std::int64_t times) {
    db->userWrongWords().insert(UserWrongWord{.userId = "u1", .wordId = word, .wrongCount = times,
                                              .inWrongBook = true, .createTime = created, .updateTime = updated});
  };
  // Created well before the day began but updated an hour into it: the update time makes it one of
  // today's wrong words. "d", created at the same moment and updated an hour before the day, goes
  // to the history.
  wrong("c", dayStart.subtract(std::chrono::hours(30)), dayStart.add(std::chrono::hours(1)), 3);  // today
  wrong("d", dayStart.subtract(std::chrono::hours(30)), dayStart.subtract(std::chrono::hours(1)), 1);
  const auto r = runUntilComplete(bo->getWordLists());
  ASSERT_TRUE(r.success) << *r.msg;
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const auto& l : *r.data) got.emplace_back(l.name, l.wordCount);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"今日错词", 1}, {"历史错词", 1}, {"今日新词", 0}, {"今日旧词", 0}, {"今日单词", 0}, {"学习中", 2},
      {"生词本", 0},  {"已掌握", 1},   {"形近词", 0},   {"同根词", 0},   {"我的难词", 1}};
  // Compares order as well as numbers. The learning list counts 2 because it includes "a", which
  // the status counts of the book treat as mastered only.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vokra
