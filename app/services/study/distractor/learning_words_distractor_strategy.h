#pragma once
// Distractors from the learner's own words: today's words first, then the newest learning words, then
// the words of the learner's books, then any words. Words sharing the target's part of speech come
// first; too few suitable words are filled up from other words of the table.

#include <optional>
#include <unordered_set>

#include "app/services/study/distractor/distractor_strategy.h"

namespace vokra {

class LearningWordsDistractorStrategy : public DistractorStrategy {
 public:
  using DistractorStrategy::DistractorStrategy;

  // The ids of the pool and of every word that entered it.
  struct Pool {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
  };
  static constexpr std::size_t kPoolSize = 15;

 protected:
  const char* name() const override { return "LearningWordsDistractorStrategy"; }
  Task<std::vector<WordVo>> pick(MyDatabase& db, std::int64_t stepIndex, std::vector<MeaningItemVo> targetMeaningItems,
                                 LearningWord learningWord, std::vector<LearningWord> todayWords,
                                 std::vector<std::string> trackSteps) override;
  Task<std::vector<std::string>> anyWordIds(MyDatabase& db);

 private:
  friend struct LearningWordsDistractorProbe;
  // Up to 15 ids (more when today's words alone are more) in the order the stages found them; the
  // target never enters. Database failures reach the caller, except that of the random-offset read.
  Task<Pool> _buildPool(MyDatabase& db, const LearningWord& learningWord, const std::vector<LearningWord>& todayWords);
  // Whether a word's short description is headed by, or contains, the part of speech ("n." or "n").
  static bool _hasPartOfSpeech(const std::optional<std::string>& shortDesc, const std::string& partOfSpeech);
};

}  // namespace vokra
