#pragma once
// Decides when the learner earns a badge: each check walks the catalogue, writes the badge rows
// (change-logged), pays each grant's reward through the currency ledger and, when celebrating, opens
// the award presenter without waiting for it. A rebuild grants what the stored facts support and
// never lowers or removes a badge. Checks run one at a time, so two overlapping checks cannot both
// find "no row" and write a badge twice.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/user_vo.h"
#include "app/services/audio/session_mutex.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class CurrencyLedger;
class MyDatabase;
struct BadgeDefinition;
struct User;
struct UserBadge;

// The award celebration as the UI shows it; installed by the UI at start-up.
class BadgeCelebrations {
 public:
  virtual ~BadgeCelebrations() = default;
  virtual void showAward(const UserBadgeVo& userBadge) = 0;
};

struct BadgeRebuildResult {
  std::vector<std::string> unlockedCodes;               // had no row, granted
  std::map<std::string, std::int64_t> raisedCounts;     // held, raised to this count
  std::vector<std::string> unsupportedCodes;            // held while the facts give 0; kept
};

class BadgeService {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<User>()> currentUser;
    std::function<std::shared_ptr<MyDatabase>()> database;
    CurrencyLedger* ledger = nullptr;
  };
  explicit BadgeService(Collaborators c);

  // The process's service: the session's cached user, the shared database and ledger.
  static BadgeService& instance();
  static void installCelebrations(std::shared_ptr<BadgeCelebrations> presenter);
  // The finish page's three checks and the mastered-word recount's check, on the process's service.
  static void installHooks();

  // The grants of this call, in catalogue order; at most one step per badge.
  Task<std::vector<UserBadgeVo>> checkAndAward(std::string conditionType, std::int64_t value, bool celebrate = true);
  Task<std::vector<UserBadgeVo>> checkMasteredWords(bool celebrate = true,
                                                    std::optional<std::int64_t> masteredCount = std::nullopt);
  Task<std::vector<UserBadgeVo>> checkStreakDays(bool celebrate = true);
  Task<std::vector<UserBadgeVo>> checkBookFinished();
  Task<std::vector<UserBadgeVo>> checkStudyPerformance();
  Task<std::vector<UserBadgeVo>> checkStudyTimeBadge();
  Task<void> syncStateBadges();
  // The wall's repair on every opening: the state badges, then the rebuild (its result dropped).
  Task<void> healBadges();
  Task<BadgeRebuildResult> rebuildBadgesFromFacts();

  // "DAWN_CHECKIN", "NIGHT_CHECKIN" or empty for a local time.
  static std::string studyTimeCondition(const DateTime& localTime);
  // The longest run of consecutive business dates among check-in dates (duplicates count once).
  static std::int64_t longestStreakOf(std::vector<DateTime> forLearningDates);

 private:
  friend struct BadgeServiceProbe;
  // The longest run of `value` in `ratings`.
  static std::int64_t _maxConsecutive(const std::vector<std::int64_t>& ratings, std::int64_t value);

  using Grants = std::vector<UserBadgeVo>;
  template <class T>
  Task<T> queued(std::function<Task<T>()> step);
  Task<Grants> award(std::string conditionType, std::int64_t value, bool celebrate);
  Task<Grants> masteredWords(bool celebrate, std::optional<std::int64_t> masteredCount);
  Task<Grants> streakDays(bool celebrate);
  Task<Grants> bookFinished();
  Task<BadgeRebuildResult> rebuild();
  Task<UserBadgeVo> _grant(const User& user, const BadgeDefinition& row, bool celebrate,
                           const std::optional<UserBadge>& held, std::int64_t newCount);
  Task<void> _rewardBubbles(const User& user, std::int64_t amount, std::string reason);
  Task<std::int64_t> _bookFinishedValue(std::string userId);
  Task<std::int64_t> _longestDakaStreak(std::string userId);
  Task<std::optional<User>> readUser();

  Collaborators _c;
  SessionMutex _queue;
};

}  // namespace vokra
