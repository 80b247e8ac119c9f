// The batch summary's list on a real database file, over the real study business object: the words
// of the current batch with today's wrong answers marked, read once per screen, the bookmark named by
// the batch, and the route value the study session's summary becomes.

#include <gtest/gtest.h>

#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/batch_words.h"
#include "app/util/app_clock.h"
#include "tests/support/memory_presentation_store.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// The tests' "today". The ratings of planWord are stamped from 08:00 on the same date, so they lie
// in the past but still count as today's.
const DateTime kSummaryNow = DateTime::local(2026, 12, 15, 10, 0);
const DateTime kSummaryT0 = DateTime::local(2026, 12, 1, 9, 0);

class BatchListOnFile : public test::WordDomainTest {
 protected:
  // The base class opens the database first, since the rows below go into it. The business objects
  // come last and reach the database, cache and tracker through the fixture.
  void SetUp() override {
    WordDomainTest::SetUp();
    ProgressionHooks::install({});
    // The offset is the distance from the real time to 10:00 on the chosen day, so the app's clock
    // starts there and runs on at normal speed.
    AppClock::setOffsetForTesting(kSummaryNow.difference(DateTime::now()));
    userId = "u1";
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = kSummaryT0, .updateTime = kSummaryT0});
    // masterWord in the first test needs this learner's 已掌握 book to put the word in.
    addBook("m", std::nullopt, "u1", "已掌握");
    auto c = StudyBo::appCollaborators();
    // Starts from the app's own collaborators and replaces just what the tests must control. The
    // cache and the tracker belong to the fixture, so no batch is carried from one test to the
    // next.
    c.cache = [this]() -> StudyCacheManager& { return cache; };
    c.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
    // Four matches the number of words the first test plans for batch 3, so that batch is full and
    // "next" stays in batch 4.
    c.batchSize = [] { return 4; };
    c.meaningItems = [](std::vector<std::string>, std::string) -> Task<std::map<std::string, std::vector<MeaningItem>>> {
      co_return std::map<std::string, std::vector<MeaningItem>>{};
    };
    study = std::make_unique<StudyBo>(c);
    bo = std::make_unique<WordBo>(sources);
    bookmarkBo = std::make_unique<BookmarkBo>(BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [] {}});
  }
  // The business objects go before the base class takes down the database they use. The global
  // user and the clock offset would otherwise leak into later tests.
  void TearDown() override {
    bookmarkBo.reset();
    bo.reset();
    study.reset();
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    WordDomainTest::TearDown();
  }
  // A word of today's plan; `logs` are today's ratings, oldest first.
  void planWord(const std::string& id, std::int64_t batch, std::int64_t order, std::vector<std::int64_t> logs = {},
                double stability = 2) {
    // The spelling is "s" plus the id, so the word "right" is looked up as "sright".
    addWord(id, "s" + id);
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = id, .addDay = 1, .addTime = kSummaryT0,
                                            .lastLearningDate = kSummaryT0, .learningOrder = order, .batchId = batch,
                                            .stability = stability, .isTodayNewWord = true, .learnedTimes = 0,
                                            .todayLearnedTimes = static_cast<std::int64_t>(logs.size()),
                                            .createTime = kSummaryT0, .updateTime = kSummaryT0});
    // The position in `logs` gives both the entry's id and its minute. {1, 3, 1} for "both"
    // becomes both0 at 08:00, both1 at 08:01 and both2 at 08:02, so "first answer" is decided by
    // the time.
    for (std::size_t i = 0; i < logs.size(); ++i)
      db->learningLogs().insert(LearningLog{.id = id + std::to_string(i), .userId = "u1", .wordId = id,
                                            .rating = logs[i], .stability = 1, .difficulty = 5, .elapsedDays = 0,
                                            .scheduledDays = 1,
                                            .createTime = DateTime::local(2026, 12, 15, 8, static_cast<int>(i))});
  }
  // The real study object, counting its reads.
  StageWordsServices stage() {
    // The counters sit between the provider and the study object. A count that stays at 1 over
    // several pages shows that the provider answered from what it had kept.
    return {.currentBatch =
                [this] {
                  ++batchReads;
                  return study->getCurrentBatchCache();
                },
            .todayWrongWordIds =
                [this](std::vector<std::string> ids) {
                  ++wrongReads;
                  return study->getTodayWrongWordIds(std::move(ids));
                }};
  }
  WordsProviderServices words() {
    return {.wordBo = [this]() -> WordBo& { return *bo; }, .userId = [this] { return userId; }, .requestSync = [] {}};
  }
  BookMarkServices marks() {
    return {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
            .userId = [this] { return userId; },
            .database = [this] { return db; },
            .requestSync = [] {}};
  }
  // "<id>:<colour>" of each row: red, amber or plain.
  static Strings colours(const PagedResults<WordRow>& page) {
    Strings out;
    // checkWrong is tested before laterWrong, so a word with wrong answers of both kinds is red.
    // The id is dereferenced unchecked, so each row must have one.
    for (const auto& r : page.rows)
      out.push_back(*r->word->id + ":" + (r->checkWrong ? "red" : r->laterWrong ? "amber" : "plain"));
    return out;
  }

  test::MemoryPresentationStore presentation;
  PhasePresentationTracker tracker{presentation.store()};
  StudyCacheManager cache;
  std::unique_ptr<StudyBo> study;
  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
  int batchReads = 0;
  int wrongReads = 0;
};

TEST_F(BatchListOnFile, TodaysWrongAnswersColourTheBatchRedOrAmber) {
  planWord("both", 3, 1, {1, 3, 1});  // Again at the first answer and later
  planWord("later", 3, 2, {3, 1});    // Good, then Again
  // The stability of 40 stands out from the default of 2, so the progress check further down can
  // tell which value it was given.
  planWord("right", 3, 3, {3, 3}, 40);
  planWord("fresh", 3, 4);
  planWord("next", 4, 5);  // the next batch
  StageWordsProvider source(stage(), words());
  const auto page = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(page.total, 4);
  EXPECT_EQ(colours(page), (Strings{"both:red", "later:amber", "right:plain", "fresh:plain"}));
  // The arguments are an offset and a limit: offset 2 with limit 1 gives the third row alone.
  EXPECT_EQ(colours(runUntilComplete(source.getAPageOfWords(2, 1))), Strings{"right:plain"});
  // A negative offset is read as 0, so -5 gives the first row and neither fails nor shifts the
  // window.
  EXPECT_EQ(colours(runUntilComplete(source.getAPageOfWords(-5, 1))), Strings{"both:red"});
  EXPECT_EQ(runUntilComplete(source.getWordIndex("sright")), 2);
  EXPECT_EQ(runUntilComplete(source.getWordIndex("sRight")), -1) << "the spelling must match exactly";
  EXPECT_EQ(batchReads, 1);
  EXPECT_EQ(wrongReads, 1) << "read once for the screen";
  // rows[2] is "right", and its progress in the batch list is the stored stability, 40.
  EXPECT_EQ(progressProviderFor(WordListSourceKind::batch)->getWordProgress(page.rows[2]->source), 40);

  // Mastering from the summary keeps the word in the list the source holds.
  EXPECT_TRUE(runUntilComplete(source.masterWord(page.rows[0])));
  // The status is true for a mastered word and false for one still being learned. The mastered row
  // still counts in the total below, without a second read of the batch.
  EXPECT_EQ(runUntilComplete(source.getWordLearningStatus("both")), true);
  EXPECT_EQ(runUntilComplete(source.getWordLearningStatus("fresh")), false);
  EXPECT_EQ(runUntilComplete(source.getAPageOfWords(0, 30)).total, 4);
  EXPECT_EQ(batchReads, 1);

  // The bookmark of the session's batch and learning order, and the one it finds for itself.
  StageWordsBookMarkProvider given(3, 2, stage(), marks());
  EXPECT_EQ(given.bookMarkName(), "batch_word_list_3_2");
  ASSERT_TRUE(runUntilComplete(given.saveBookMark(BookMarkVo{.bookMarkName = "", .position = 1, .spell = "slater"})));
  StageWordsBookMarkProvider again(3, 2, stage(), marks());
  EXPECT_EQ(runUntilComplete(again.getBookMark())->spell, "slater") << "the same batch and index share the mark";
  StageWordsBookMarkProvider found(std::nullopt, 2, stage(), marks());
  EXPECT_EQ(found.bookMarkName(), "");
  // This read has to come before the name is checked: without a given batch the provider learns
  // the id 3 from the current batch while it looks for the mark, and its name is empty until then.
  EXPECT_EQ(runUntilComplete(found.getBookMark())->position, 1);
  EXPECT_EQ(found.bookMarkName(), "batch_word_list_3_2");
  StageWordsBookMarkProvider otherIndex(3, 0, stage(), marks());
  // Index 0 of the same batch is a different bookmark, so the one saved under index 2 must not
  // turn up here.
  EXPECT_FALSE(runUntilComplete(otherIndex.getBookMark()));
}

// No word is planned, so the study object has no batch to offer.
TEST_F(BatchListOnFile, WithoutACurrentBatchTheListIsEmptyAndItsBookmarkIsTheStem) {
  StageWordsProvider source(stage(), words());
  const auto page = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(page.total, 0);
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(runUntilComplete(source.getWordIndex("sx")), -1);
  // This second page request would raise the counter to 2 if an empty result were taken for "not
  // read yet".
  runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(batchReads, 1) << "an empty batch is kept as well";

  StageWordsBookMarkProvider mark(std::nullopt, 0, stage(), marks());
  // Without a batch id neither number is appended: index 0 leaves no trace in the name, and the
  // row is stored under the bare stem.
  ASSERT_TRUE(runUntilComplete(mark.saveBookMark(BookMarkVo{.bookMarkName = "", .position = 0, .spell = "sx"})));
  EXPECT_EQ(mark.bookMarkName(), "batch_word_list");
  EXPECT_EQ(scalar("SELECT book_mark_name FROM book_marks"), "batch_word_list");
}

TEST_F(BatchListOnFile, AFailedReadOfTodaysAnswersReachesTheCallerAndIsAskedAgain) {
  planWord("w", 1, 1, {1});
  // The check is `failures-- > 0`, so the first call finds 1 and throws, and the second finds 0
  // and goes through to the real read.
  int failures = 1;
  auto services = stage();
  // `inner` copies the original function before the assignment replaces it; without the copy the
  // wrapper would call itself. The coroutine reads its captures from the stored closure, which has
  // to outlive each call, as it does with runUntilComplete.
  services.todayWrongWordIds = [&, inner = services.todayWrongWordIds](std::vector<std::string> ids) -> Task<TodayWrongWordIds> {
    if (failures-- > 0) throw std::runtime_error("磁盘已满");
    co_return co_await inner(std::move(ids));
  };
  StageWordsProvider source(services, words());
  // The failed attempt must not be kept as "no wrong answers"; if it were, the next call would
  // show the word plain and not red.
  EXPECT_THROW(runUntilComplete(source.getAPageOfWords(0, 30)), std::runtime_error);
  EXPECT_EQ(colours(runUntilComplete(source.getAPageOfWords(0, 30))), Strings{"w:red"});
}

TEST_F(BatchListOnFile, TheSessionsSummaryBecomesTheBatchList) {
  int pressed = 0;
  GroupSummaryArgs summary;
  // The batch id and the position end up in the bookmark's name: 7 and 29 give
  // "batch_word_list_7_29".
  summary.bookMarkBatchId = 7;
  summary.bookMarkPosition = 29;
  summary.continueButton.onPressed = [&] { ++pressed; };
  const auto args = batchWordsListArgs(summary, stage());
  EXPECT_EQ(args.appBarTitle, "本组小结");
  ASSERT_TRUE(args.wordsProvider);
  EXPECT_EQ(args.wordsProvider->kind(), WordListSourceKind::batch);
  EXPECT_EQ(args.bookMarkProvider->bookMarkName(), "batch_word_list_7_29");
  EXPECT_FALSE(args.showDelBtn);
  EXPECT_TRUE(args.showWordProgress);
  EXPECT_EQ(args.wordProgressLabel, "掌握度");
  // The scale of the bar depends on the kind of list: 120 here, 100 for a book and 5 for the
  // mastered list.
  EXPECT_EQ(args.wordProgressProvider->getWordProgressMax(), 120);
  EXPECT_TRUE(args.showAiStory);
  EXPECT_FALSE(args.showImportMenu || args.showEditBtn);
  ASSERT_TRUE(args.minimalFlowButton);
  EXPECT_EQ(args.minimalFlowButton->label, "下一组");
  EXPECT_EQ(args.minimalFlowButton->identifier, "e2e_study_next_group");
  // The list's button has its own label and identifier but must run the summary's handler, which
  // the counter proves.
  args.minimalFlowButton->onPressed();
  EXPECT_EQ(pressed, 1);
}

}  // namespace
}  // namespace vokra
