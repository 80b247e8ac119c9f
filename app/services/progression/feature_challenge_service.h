#pragma once
// The daily feature question: one tip of the catalogue a calendar day, a right answer unlocking it,
// paying one 智慧果 and entering the answer history. Its state lives in the preferences of the
// installation (not of an account, and not synchronised); only the reward touches the database. The
// question day turns at local midnight, not at the 03:00 start of the business day.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/model/feature_challenge.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class CurrencyLedger;
struct User;

struct ChallengeResult {
  bool isCorrect = false;
  std::int64_t fruits = 0;
  std::string message;  // the explanation after a right answer, an error text, or empty
};

struct ChallengeHistoryItem {
  std::string challengeId;
  std::string title;
  std::string question;
  DateTime answerTime = DateTime::fromMicrosecondsSinceEpoch(0);
  std::int64_t fruitEarned = 1;

  nlohmann::json toJson() const;
  // Missing texts are empty, a missing or unreadable time is `now`, a missing fruit count is 1; a
  // value of the wrong type (or a non-object) gives none.
  static std::optional<ChallengeHistoryItem> fromJson(const nlohmann::json& j, const DateTime& now);
};

class FeatureChallengeService {
 public:
  static constexpr const char* kTodayAssignedDate = "feature_challenge_today_assigned_date";
  static constexpr const char* kTodayId = "feature_challenge_today_id";
  static constexpr const char* kUnlockedIds = "feature_challenge_unlocked_ids";
  static constexpr const char* kLastAnswerDate = "feature_challenge_last_answer_date";
  static constexpr const char* kAnswerHistory = "feature_challenge_answer_history";

  struct Collaborators {
    std::function<std::shared_ptr<User>()> currentUser;
    CurrencyLedger* ledger = nullptr;
  };
  explicit FeatureChallengeService(Collaborators c);

  // The process's service: the session's cached user and the shared ledger.
  static FeatureChallengeService& instance();
  // Lets the finish screen know whether today's question is answered.
  static void installFinishHook();

  // The question of the day; stores the day and its id (without waiting) when it picks a new one.
  const FeatureChallenge& getTodayChallenge();
  // Judges one answer; a right one is stored and paid every time it is given (the screens accept
  // no answer once the day's question is answered).
  Task<ChallengeResult> submitAnswer(std::string challengeId, int selectedIndex);
  bool hasAnsweredToday() const;
  std::vector<std::string> getUnlockedIds() const;
  // Newest first; entries that do not decode are skipped.
  std::vector<ChallengeHistoryItem> getAnswerHistory() const;

  // The local calendar date of `t` as yyyy-MM-dd.
  static std::string dateText(const DateTime& t);

 private:
  Task<void> awardFruits(std::string reason);
  Task<void> recordHistory(ChallengeHistoryItem item);

  Collaborators _c;
};

}  // namespace vokra
