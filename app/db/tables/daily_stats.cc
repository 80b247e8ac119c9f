#include "app/db/tables/daily_stats.h"

#include <stdexcept>

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(UserStudyDailyStat, UserStudyDailyStatsCompanion, VOKRA_USER_STUDY_DAILY_STATS_COLUMNS, yes,
                      .sqlName = "user_study_daily_stats", .primaryKey = {"user_id", "date"})

VOKRA_DB_DEFINE_TABLE(UserWrongWord, UserWrongWordsCompanion, VOKRA_USER_WRONG_WORDS_COLUMNS, yes,
                      .sqlName = "user_wrong_words", .primaryKey = {"user_id", "word_id"})

namespace {

// Unknown texts rank with "NOT_LOGIN", which is how readers show them.
int rankOf(std::string_view status) {
  if (status == kDayLoggedIn) return 1;
  if (status == kDayStudied) return 2;
  if (status == kDayDakaed) return 3;
  return 0;
}

}  // namespace

bool dayStatusReplaces(const std::optional<std::string>& stored, std::string_view given) {
  if (given != kDayNotLogin && given != kDayLoggedIn && given != kDayStudied && given != kDayDakaed) {
    throw std::invalid_argument("Unknown day status: " + std::string(given));
  }
  if (!stored) return true;
  if (given == kDayNotLogin) return false;
  return rankOf(given) >= rankOf(*stored);
}

std::string_view shownDayStatus(const std::optional<std::string>& stored) {
  if (stored) {
    for (std::string_view s : {kDayLoggedIn, kDayStudied, kDayDakaed}) {
      if (*stored == s) return s;
    }
  }
  return kDayNotLogin;
}

}  // namespace vokra
