#pragma once
// Distractors spelled like the target: its similar-words rows, else its alphabetical neighbours,
// nearest edit distance first and, at equal distance, words of the learner's books (their base books
// included) or words the learner is learning or has mastered before others. Too few suitable words
// are filled up from the learning-words strategy, which also answers after an error.

#include <map>
#include <unordered_set>

#include "app/services/study/distractor/distractor_strategy.h"

namespace vokra {

class ShapeSimilarDistractorStrategy : public DistractorStrategy {
 public:
  using DistractorStrategy::DistractorStrategy;

  // Candidates in the order they were added, with their distances.
  struct Candidates {
    std::vector<std::pair<std::string, std::string>> spells;  // id, spelling
    std::map<std::string, int> distances;
  };
  static constexpr int kNeighboursEachSide = 50;
  static constexpr std::size_t kOrderedWords = 8;

 protected:
  const char* name() const override { return "ShapeSimilarDistractorStrategy"; }
  Task<std::vector<WordVo>> pick(MyDatabase& db, std::int64_t stepIndex, std::vector<MeaningItemVo> targetMeaningItems,
                                 LearningWord learningWord, std::vector<LearningWord> todayWords,
                                 std::vector<std::string> trackSteps) override;
  // The learning-words strategy's answer.
  Task<std::vector<WordVo>> afterError(MyDatabase& db, std::int64_t stepIndex,
                                       std::vector<MeaningItemVo> targetMeaningItems, LearningWord learningWord,
                                       std::vector<LearningWord> todayWords,
                                       std::vector<std::string> trackSteps) override;

 private:
  // Similar-words rows of the target, then (with fewer than 2) up to 50 neighbours on each side.
  Task<Candidates> _collectCandidates(MyDatabase& db, std::string targetId, std::string targetSpell);
  // The candidates in the learner's books (with their base books) or learning or mastered by them;
  // every candidate when the learner has no books.
  Task<std::unordered_set<std::string>> _loadInScopeWordIds(MyDatabase& db, std::string userId,
                                                           std::vector<std::string> candidateIds);
  // By distance, out-of-scope words 1000 further, ties shuffled.
  std::vector<std::string> _orderCandidates(const Candidates& candidates, const std::unordered_set<std::string>& inScope);
};

}  // namespace vokra
