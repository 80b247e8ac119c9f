#pragma once
// Per learner and business day: study time, graded reviews and how far the learner got; and the
// wrong-word book.

#include <optional>
#include <string>

#include "app/model/enums.h"
#include "app/db/table/declare.h"

namespace vokra {

// `date` is the business date (local midnight). Counter and status changes leave both times alone.
#define VOKRA_USER_STUDY_DAILY_STATS_COLUMNS(C)                             \
  C(userId,       "user_id",       text,     notNull,  none)                \
  C(date,         "date",          dateTime, notNull,  none)                \
  C(studySeconds, "study_seconds", integer,  notNull,  constant(0))         \
  C(reviewCount,  "review_count",  integer,  notNull,  constant(0))         \
  C(dayStatus,    "day_status",    text,     nullable, none)                \
  C(createTime,   "create_time",   dateTime, notNull,  now)                 \
  C(updateTime,   "update_time",   dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserStudyDailyStat, UserStudyDailyStatsCompanion, UserStudyDailyStatsTable,
                       VOKRA_USER_STUDY_DAILY_STATS_COLUMNS, yes)

// `create_time` alone among the time columns has no default: a row needs it on insert.
#define VOKRA_USER_WRONG_WORDS_COLUMNS(C)                                   \
  C(userId,      "user_id",       text,     notNull,  none)                 \
  C(wordId,      "word_id",       text,     notNull,  none)                 \
  C(wrongCount,  "wrong_count",   integer,  notNull,  constant(1))          \
  C(inWrongBook, "in_wrong_book", boolean,  notNull,  constant(true))       \
  C(createTime,  "create_time",   dateTime, notNull,  none)                 \
  C(updateTime,  "update_time",   dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserWrongWord, UserWrongWordsCompanion, UserWrongWordsTable, VOKRA_USER_WRONG_WORDS_COLUMNS,
                       yes)

// Whether writing `given` over the stored status stores it: a null stored status is always replaced;
// otherwise the status never falls, and "NOT_LOGIN" never replaces a stored status. A stored text that
// names no status ranks as "NOT_LOGIN", as readers show it.
bool dayStatusReplaces(const std::optional<std::string>& stored, UserDayStatus given);

}  // namespace vokra
