/*
 * Defines the daily statistics, one row per user and date, and the wrong words, one row per user
 * and word, and decides when a day's status may be overwritten.
 */
#include "app/db/tables/daily_stats.h"

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(UserStudyDailyStat, UserStudyDailyStatsCompanion, VOKRA_USER_STUDY_DAILY_STATS_COLUMNS, yes,
                      .sqlName = "user_study_daily_stats", .primaryKey = {"user_id", "date"})

VOKRA_DB_DEFINE_TABLE(UserWrongWord, UserWrongWordsCompanion, VOKRA_USER_WRONG_WORDS_COLUMNS, yes,
                      .sqlName = "user_wrong_words", .primaryKey = {"user_id", "word_id"})

bool dayStatusReplaces(const std::optional<std::string>& stored, UserDayStatus given) {
  if (!stored) return true;
  // Must come before the comparison: against a stored "NOT_LOGIN", >= alone would answer true.
  if (given == UserDayStatus::notLogin) return false;
  // Relies on the enumerators being declared in rising order; an equal status counts as replacing.
  return given >= UserDayStatusExt::fromJson(*stored);
}

}  // namespace vokra
