/*
 * Serves the current study batch as a paged word list with today's wrong answers marked, and names
 * the bookmark that belongs to it. A page needs the batch first and then its wrong ids; each is
 * held in a Completion stored before the read starts, so overlapping requests share one read. A
 * failed batch read is kept as an empty list, while a failed read of wrong ids is dropped and
 * passed on. batchWordsListArgs joins both providers with the summary's settings.
 */
#include "app/services/word_list_providers/batch_words.h"

#include <chrono>

#include "app/util/logger.h"

namespace vokra {

StageWordsServices StageWordsServices::app() {
  return {
      .currentBatch = [] { return StudyBo::instance().getCurrentBatchCache(); },
      .todayWrongWordIds = [](std::vector<std::string> ids) {
        return StudyBo::instance().getTodayWrongWordIds(std::move(ids));
      },
  };
}

Task<std::vector<LearningWordVo>> StageWordsProvider::allWords() {
  if (!_allWords) {
    Completion<std::vector<LearningWordVo>> loaded;
    // Stored before the first wait, so a second caller finds it and waits for the same result
    // instead of reading again.
    _allWords = loaded;
    std::vector<LearningWordVo> words;
    try {
      words = co_await _stage.currentBatch();
    } catch (const std::exception& e) {
      appLogger().e(std::string("获取当前批次信息失败: ") + e.what());
    }
    // Reached after a logged failure too, with an empty list, so waiting callers are released.
    loaded.complete(std::move(words));
  }
  const auto pending = *_allWords;
  co_return co_await pending.wait();
}

Task<TodayWrongWordIds> StageWordsProvider::wrongWordIds() {
  const auto words = co_await allWords();
  // Tested only after the words have arrived. Nothing waits between this test and the store below,
  // so two callers cannot both start a read.
  if (!_wrongWordIds) {
    Completion<TodayWrongWordIds> loaded;
    _wrongWordIds = loaded;
    std::vector<std::string> ids;
    for (const auto& w : words)
      if (w.word.id) ids.push_back(*w.word.id);
    try {
      loaded.complete(co_await _stage.todayWrongWordIds(std::move(ids)));
    } catch (...) {
      // Cleared before the failure is announced, so a waiter that retries at once starts a new
      // read rather than meeting the failed one.
      _wrongWordIds.reset();  // the next page asks again
      loaded.fail(std::current_exception());
      throw;
    }
  }
  // The copy keeps the result reachable during the wait even if the member is reset meanwhile.
  const auto pending = *_wrongWordIds;
  co_return co_await pending.wait();
}

Task<PagedResults<WordRow>> StageWordsProvider::getAPageOfWords(int from, int count) {
  const auto started = std::chrono::steady_clock::now();
  const auto words = co_await allWords();
  const auto wrong = co_await wrongWordIds();
  // The total is that of the whole batch, not of the page: a batch of 20 reports 20 on each page.
  PagedResults<WordRow> page(static_cast<std::int64_t>(words.size()));
  for (const auto& learning : plan_words::slice(words, from, count)) {
    auto row = plan_words::rowOf(learning);
    const std::string id = learning.word.id.value_or("");
    row->checkWrong = wrong.checkWrong.count(id) > 0;
    row->laterWrong = wrong.laterWrong.count(id) > 0;
    page.rows.push_back(std::move(row));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d("StageWordsProvider: 第 " + std::to_string(from) + " 起 " + std::to_string(page.rows.size()) +
                " 词, 用时 " + std::to_string(ms.count()) + "ms");
  co_return page;
}

// Gives a position counted from 0 in the whole batch, or -1 when no word matches. Case counts:
// "House" does not find "house".
Task<int> StageWordsProvider::getWordIndex(std::string spell) {
  const auto words = co_await allWords();
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i].word.spell == spell) co_return static_cast<int>(i);
  co_return -1;
}

StageWordsBookMarkProvider::StageWordsBookMarkProvider(std::optional<std::int64_t> batchId, std::int64_t orderIndex,
                                                       StageWordsServices stage, BookMarkServices services)
    : NamedBookMarkProvider("", "保存书签异常: ", std::move(services)),
      _batchId(batchId),
      _orderIndex(orderIndex),
      _stage(std::move(stage)) {
  // Without a batch the name stays empty, which resolveName takes as not yet known.
  if (_batchId) _name = book_mark_names::batch(*_batchId, _orderIndex);
}

Task<std::string> StageWordsBookMarkProvider::resolveName() {
  if (!_name.empty()) co_return _name;
  std::optional<std::int64_t> batch;
  try {
    const auto words = co_await _stage.currentBatch();
    if (!words.empty()) batch = words.front().batchId;
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取当前批次信息失败: ") + e.what());
  }
  // The result is kept, the plain stem included, so later calls return the same name even if the
  // current batch changes.
  _name = batch ? book_mark_names::batch(*batch, _orderIndex) : std::string(book_mark_names::kBatchStem);
  co_return _name;
}

// Both providers get a copy of the same stage, so the list and the bookmark's fallback name draw
// on one source for the batch.
WordListPageArgs batchWordsListArgs(GroupSummaryArgs summary, StageWordsServices stage) {
  const auto& button = summary.continueButton;
  return {.appBarTitle = summary.appBarTitle,
          .wordsProvider = std::make_shared<StageWordsProvider>(stage),
          .showDelBtn = summary.showDelBtn,
          .showWordProgress = summary.showWordProgress,
          .wordProgressLabel = summary.wordProgressLabel,
          .wordProgressProvider = progressProviderFor(WordListSourceKind::batch),
          .bookMarkProvider =
              std::make_shared<StageWordsBookMarkProvider>(summary.bookMarkBatchId, summary.bookMarkPosition, stage),
          .minimalFlowButton = WordListFlowButton{.label = button.label,
                                                  .identifier = button.identifier,
                                                  .enabled = button.enabled,
                                                  .onPressed = button.onPressed},
          .showImportMenu = summary.showImportMenu,
          .showEditBtn = summary.showEditAction,
          .showAiStory = summary.showAiStory};
}

}  // namespace vokra
