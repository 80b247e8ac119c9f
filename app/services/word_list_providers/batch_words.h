#pragma once
// "本组小结": the words of the batch the learner is in, shown by the study session between batches,
// with today's wrong answers marked (red: Again at the day's first answer; amber: only later). The
// batch and its wrong answers are read once per screen; a word mastered here stays in the cache and
// the screen takes it out of view.

#include <optional>

#include "app/api/vo/learning_vo.h"
#include "app/services/study/study_bo.h"
#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/services/word_list_providers/group_summary_args.h"
#include "app/services/word_list_providers/word_list_page_args.h"
#include "app/util/completion.h"

namespace vokra {

// What the batch list reads of the study session.
struct StageWordsServices {
  // The current batch in plan order; empty without a user or a batch. Never fails.
  std::function<Task<std::vector<LearningWordVo>>()> currentBatch;
  std::function<Task<TodayWrongWordIds>(std::vector<std::string> wordIds)> todayWrongWordIds;

  // The process's study business object.
  static StageWordsServices app();
};

class StageWordsProvider final : public PlanWordsProvider {
 public:
  explicit StageWordsProvider(StageWordsServices stage = StageWordsServices::app(),
                              WordsProviderServices services = WordsProviderServices::app())
      : PlanWordsProvider(std::move(services)), _stage(std::move(stage)) {}
  WordListSourceKind kind() const override { return WordListSourceKind::batch; }

  // A failure to read today's answers reaches the caller (and is read again next time).
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  // The first word spelt exactly so.
  Task<int> getWordIndex(std::string spell) override;
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override {
    return masteredThenPlanRow(std::move(wordId));
  }

 private:
  Task<std::vector<LearningWordVo>> allWords();
  Task<TodayWrongWordIds> wrongWordIds();

  StageWordsServices _stage;
  std::optional<Completion<std::vector<LearningWordVo>>> _allWords;
  std::optional<Completion<TodayWrongWordIds>> _wrongWordIds;
};

// Under "batch_word_list_<batch>_<index>"; without a batch given, the batch of the current batch's
// first word, and "batch_word_list" when there is none.
class StageWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  StageWordsBookMarkProvider(std::optional<std::int64_t> batchId, std::int64_t orderIndex,
                             StageWordsServices stage = StageWordsServices::app(),
                             BookMarkServices services = BookMarkServices::app());
  // Empty until the name is known (at once when the batch was given, else after the first read or save).
  std::string bookMarkName() const override { return _name; }

 private:
  Task<std::string> resolveName() override;

  std::optional<std::int64_t> _batchId;
  std::int64_t _orderIndex;
  StageWordsServices _stage;
};

// The batch summary of the study session: the list of the batch with its rings ("掌握度"), no
// deletion, the AI story, and the session's continue button under the list.
WordListPageArgs batchWordsListArgs(GroupSummaryArgs summary, StageWordsServices stage = StageWordsServices::app());

}  // namespace vokra
