#pragma once
// The words each learner has taken into study, with their place in the plan and their FSRS state.
// Words of the learner's "已掌握" book count as mastered, not as in study.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct LearningWord;

// One word of the study pool as the review-distribution chart reads it. `category` is the description
// of a word root of the word, empty without one.
struct CloudWord {
  std::string word;  // the spelling
  std::string wordId;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<std::int64_t> scheduledDays;
  std::optional<DateTime> lastLearningDate;
  std::int64_t popularity = 0;
  std::optional<std::int64_t> reps;
  std::int64_t learnedTimes = 0;
  std::optional<std::int64_t> state;
  std::string category;

  // The keys "word", "wordId", "stability", "difficulty", "scheduledDays", "lastLearningDate"
  // (milliseconds since the epoch), "popularity", "reps", "learnedTimes", "state", "category", in this
  // order; absent values are null.
  nlohmann::ordered_json toJson() const;
  bool operator==(const CloudWord&) const = default;
};

// One word of the study pool with what places it in a review bucket: the words of
// getLearningWordsForCloud (those with a word row), once each, without the roots.
struct ReviewScheduleRow {
  std::string wordId;
  std::int64_t learnedTimes = 0;
  std::optional<DateTime> lastLearningDate;
  std::optional<std::int64_t> scheduledDays;
  bool operator==(const ReviewScheduleRow&) const = default;
};

class LearningWordsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "LearningWordsDao"; }

  Task<std::optional<LearningWord>> getById(std::string userId, std::string wordId);
  // The save rule by (user, word). A failure is logged at debug level and rethrown.
  Task<void> saveEntity(LearningWord row, bool log);
  Task<void> deleteEntity(LearningWord row, bool log);

  // Those of `wordIds` that the user studies and has not mastered.
  Task<std::unordered_set<std::string>> getLearningWordIdSet(std::string userId, std::vector<std::string> wordIds);
  // Distinct words of any of the books that the user studies, mastered words excluded; 0 for no books.
  Task<std::int64_t> getLearningWordsCountInDicts(std::string userId, std::vector<std::string> dictIds);
  // The study pool joined with its words (a learning word without a word row is left out); a word with
  // several roots comes once per root.
  Task<std::vector<CloudWord>> getLearningWordsForCloud(std::string userId);
  // The same pool once per word, with only its review schedule: a tenth of the rows' cost.
  Task<std::vector<ReviewScheduleRow>> getReviewScheduleRows(std::string userId);

  // The server's bulk delete: "wordId" (text), "stability" (number), "lastLearningDate" (date-time).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);

 private:
  Task<void> saveNow(LearningWord row, bool log);
  // The id of the learner's "已掌握" book, none when there is none.
  Task<std::optional<std::string>> masteredDictId(std::string userId);
};

}  // namespace vokra
