// The fixed facts of the twelve word-list sources, and what a source inherits when it replaces none
// of the defaults.

#include <gtest/gtest.h>

#include "app/api/vo/learning_vo.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "tests/support/loop.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;

// Holds the table of word-list sources against one written out here, then tries the defaults of
// the source base class. The first test walks both tables by index and compares the kind, the
// bookmark name, the progress provider and the flags that a fake source of that kind reports. The
// second asks a source with only the bare overrides for its default answers, with no user present.
TEST(WordListSources, TheTwelveSourcesNamesProgressAndFlags) {
  struct Case {
    Kind kind;
    std::string bookMarkName;
    double progressOfStability37;  // of a row whose learning word has stability 37
    double progressMax;
    bool browseOnly, noSort, noFilter, leavesOnChange;
  };
  // The first number is what the list shows for stability 37: the study lists pass it on against a
  // maximum of 120, the mastered list answers its full 5 of 5, and the others give 0.
  const std::vector<Case> cases = {
      {Kind::dict, book_mark_names::dict("b7"), 0, 100, false, false, false, false},
      {Kind::mastered, "mastered_words_list", 5, 5, false, false, true, true},
      {Kind::learning, "learning_words_list", 37, 120, false, false, true, true},
      {Kind::today, "today_words_list", 37, 120, false, false, true, true},
      {Kind::todayNew, "today_new_words_list", 37, 120, false, false, true, true},
      {Kind::todayOld, "today_old_words_list", 37, 120, false, false, true, true},
      {Kind::batch, book_mark_names::batch(12, 3), 37, 120, false, false, true, true},
      {Kind::bucket, book_mark_names::bucket(-10), 37, 120, false, false, true, true},
      {Kind::wrong, book_mark_names::wrong(false), 0, 5, false, false, true, true},
      {Kind::difficult, "difficult_words_list", 0, 5, false, false, true, true},
      {Kind::confusable, "confusable_words_list", 0, 100, true, true, true, true},
      {Kind::rootFamily, "root_family_words_list", 0, 100, true, true, true, true},
  };
  // The loop uses one index for both tables, so unequal sizes must stop the test before it reads
  // past an end.
  ASSERT_EQ(wordListSources().size(), cases.size());
  LearningWordVo learning;
  learning.stability = 37;
  LearningWordVo unscheduled;  // no stability yet
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& t = wordListSources()[i];
    SCOPED_TRACE(c.bookMarkName);
    EXPECT_EQ(t.kind, c.kind) << "in the order of the kinds";
    // The addresses are compared, so traitsOf has to return the table's own entry and not a copy.
    EXPECT_EQ(&traitsOf(c.kind), &t);
    // rfind with position 0 matches only at the start. The table holds the fixed part, such as
    // "batch_word_list", and the full name may add numbers behind it.
    EXPECT_EQ(c.bookMarkName.rfind(t.bookMarkName, 0), 0u) << "the name starts with the table's";
    const auto progress = progressProviderFor(c.kind);
    EXPECT_EQ(progress->getWordProgress(learning), c.progressOfStability37);
    EXPECT_EQ(progress->getWordProgressMax(), c.progressMax);
    // Applies only to the lists that measure by stability; a word without one counts as 0.
    if (c.progressOfStability37 == 37) EXPECT_EQ(progress->getWordProgress(unscheduled), 0);
    // The provider must cope with an item of a type it does not know. The full measure gives its
    // maximum whatever the item is, the other measures fall back to 0.
    EXPECT_EQ(progress->getWordProgress(std::string("a row of another kind")),
              t.progress == WordProgressMeasure::full ? c.progressMax : 0);

    FakeWordsSource source(c.kind);
    EXPECT_EQ(source.isBrowseOnly(), c.browseOnly);
    EXPECT_EQ(source.hideSortOption(), c.noSort);
    EXPECT_EQ(source.hideStatusFilter(), c.noFilter);
    EXPECT_EQ(source.removesWordOnStatusChange(), c.leavesOnChange);
    EXPECT_EQ(source.pagesInDatabase(), c.kind == Kind::dict);
  }
  // The ids become part of the name, so two books or two batches keep separate bookmarks. A
  // negative bucket keeps its minus sign.
  EXPECT_EQ(book_mark_names::dict("b7"), "dict_b7_words_list");
  EXPECT_EQ(book_mark_names::batch(12, 3), "batch_word_list_12_3");
  EXPECT_EQ(book_mark_names::bucket(-10), "bucket_words_list_-10");
  EXPECT_EQ(book_mark_names::bucket(9999), "bucket_words_list_9999");
  EXPECT_EQ(book_mark_names::wrong(false), "wrong_words_list");
  EXPECT_EQ(book_mark_names::wrong(true), "history_wrong_words_list");
  EXPECT_STREQ(traitsOf(Kind::batch).bookMarkName, "batch_word_list");
}

// A source that provides only its pages and positions.
class PlainSource : public WordsProvider {
 public:
  PlainSource() : WordsProvider(noServices()) {}
  WordListSourceKind kind() const override { return Kind::today; }
  Task<PagedResults<WordRow>> getAPageOfWords(int, int) override { co_return PagedResults<WordRow>(0); }
  // -1 is the answer for a word that has no position in the list.
  Task<int> getWordIndex(std::string) override { co_return -1; }
  Task<bool> masterWord(WordRow) override { co_return false; }
  Task<bool> deleteWord(WordRow) override { co_return false; }
};

TEST(WordListSources, ASourceOnTheDefaults) {
  PlainSource source;
  EXPECT_EQ(runUntilComplete(source.getSortAlg()), WordSortAlg::original);
  runUntilComplete(source.saveSortAlg(WordSortAlg::semantic));
  EXPECT_EQ(runUntilComplete(source.getSortAlg()), WordSortAlg::original) << "saving the order keeps nothing";
  EXPECT_EQ(runUntilComplete(source.getStatusFilter()), WordStatusFilter::all());
  runUntilComplete(source.saveStatusFilter(WordStatusFilter::of({WordLearningStatus::mastered})));
  EXPECT_EQ(runUntilComplete(source.getStatusFilter()), WordStatusFilter::all());
  // No value means that the counts are unknown, which is not the same as counts of zero.
  EXPECT_EQ(runUntilComplete(source.getStatusCounts()), std::nullopt);
  EXPECT_EQ(runUntilComplete(source.getSelectableWordIds()), std::nullopt);
  EXPECT_FALSE(runUntilComplete(source.hasUnits()));
  EXPECT_EQ(runUntilComplete(source.getWordLearningStatus("w1")), std::nullopt);
  // The three values stand for mastered, learning and no status yet.
  for (const LearningStatus status : {LearningStatus(true), LearningStatus(false), LearningStatus()})
    EXPECT_TRUE(source.isStatusVisible(status));
  WordWrapper row(std::make_shared<WordVo>());
  // Positions outside the list are asked too, since the layout looks at the neighbours of the
  // first and last row. They give group 0 like the rest.
  for (int index : {-1, 0, 7, 100000}) {
    EXPECT_EQ(source.groupOfWord(row, index), 0);
    EXPECT_EQ(source.groupIndexOf(index), 0);
  }
  EXPECT_FALSE(source.groupHeaderOf(row));
  // Without a user the defaults that need one answer empty, false and 0.
  EXPECT_TRUE(runUntilComplete(source.getWordsLearningStatus({"w1"})).empty());
  EXPECT_FALSE(runUntilComplete(source.unmasterWord(std::make_shared<WordWrapper>(std::make_shared<WordVo>()))));
  EXPECT_EQ(runUntilComplete(source.masterWords({"w1"})), 0);
  EXPECT_EQ(runUntilComplete(source.unmasterWords({"w1"})), 0);
}

}  // namespace
}  // namespace vokra::test
