#pragma once
// What a learner studies: the chosen books, every word in study with its FSRS state, the grading
// history, and the learner's study-step configuration.

#include <optional>
#include <string_view>
#include <vector>

#include "app/model/enums.h"
#include "app/db/table/declare.h"

namespace vokra {

#define VOKRA_LEARNING_DICTS_COLUMNS(C)                                     \
  C(userId,        "user_id",        text,     notNull,  none)              \
  C(dictId,        "dict_id",        text,     notNull,  none)              \
  C(isPrivileged,  "is_privileged",  boolean,  notNull,  none)              \
  C(fetchMastered, "fetch_mastered", boolean,  notNull,  none)              \
  C(sortAlg,       "sort_alg",       text,     notNull,  constant("ORIGINAL")) \
  C(createTime,    "create_time",    dateTime, notNull,  none)              \
  C(updateTime,    "update_time",    dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(LearningDict, LearningDictsCompanion, LearningDictsTable, VOKRA_LEARNING_DICTS_COLUMNS, yes)

#define VOKRA_LEARNING_WORDS_COLUMNS(C)                                     \
  C(userId,            "user_id",             text,     notNull,  none)     \
  C(wordId,            "word_id",             text,     notNull,  none)     \
  C(addDay,            "add_day",             integer,  notNull,  none)     \
  C(addTime,           "add_time",            dateTime, notNull,  none)     \
  C(lastLearningDate,  "last_learning_date",  dateTime, nullable, none)     \
  C(learningOrder,     "learning_order",      integer,  notNull,  none)     \
  C(batchId,           "batch_id",            integer,  nullable, none)     \
  C(isExtra,           "is_extra",            boolean,  notNull,  constant(false)) \
  C(stability,         "stability",           real,     nullable, none)     \
  C(difficulty,        "difficulty",          real,     nullable, none)     \
  C(elapsedDays,       "elapsed_days",        integer,  nullable, none)     \
  C(scheduledDays,     "scheduled_days",      integer,  nullable, none)     \
  C(reps,              "reps",                integer,  nullable, none)     \
  C(lapses,            "lapses",              integer,  nullable, none)     \
  C(state,             "state",               integer,  nullable, constant(0)) \
  C(isTodayNewWord,    "is_today_new_word",   boolean,  notNull,  none)     \
  C(learnedTimes,      "learned_times",       integer,  notNull,  none)     \
  C(todayLearnedTimes, "today_learned_times", integer,  notNull,  constant(0)) \
  C(createTime,        "create_time",         dateTime, notNull,  none)     \
  C(updateTime,        "update_time",         dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(LearningWord, LearningWordsCompanion, LearningWordsTable, VOKRA_LEARNING_WORDS_COLUMNS, yes)

#define VOKRA_LEARNING_LOGS_COLUMNS(C)                                      \
  C(id,            "id",             text,     notNull,  none)              \
  C(userId,        "user_id",        text,     notNull,  none)              \
  C(wordId,        "word_id",        text,     notNull,  none)              \
  C(rating,        "rating",         integer,  notNull,  none)              \
  C(stability,     "stability",      real,     notNull,  none)              \
  C(difficulty,    "difficulty",     real,     notNull,  none)              \
  C(elapsedDays,   "elapsed_days",   integer,  notNull,  none)              \
  C(scheduledDays, "scheduled_days", integer,  notNull,  none)              \
  C(createTime,    "create_time",    dateTime, notNull,  now)               \
  C(updateTime,    "update_time",    dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(LearningLog, LearningLogsCompanion, LearningLogsTable, VOKRA_LEARNING_LOGS_COLUMNS, yes)

// `group` is an SQL keyword; the layer always quotes column names.
#define VOKRA_USER_STUDY_STEPS_COLUMNS(C)                                   \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(scope,      "scope",       text,     notNull,  none)                    \
  C(group,      "group",       text,     notNull,  none)                    \
  C(studyStep,  "study_step",  text,     notNull,  none)                    \
  C(seq,        "seq",         integer,  notNull,  none)                    \
  C(state,      "state",       text,     notNull,  none)                    \
  C(createTime, "create_time", dateTime, notNull,  now)                     \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserStudyStep, UserStudyStepsCompanion, UserStudyStepsTable, VOKRA_USER_STUDY_STEPS_COLUMNS,
                       yes)

// The stored code of a book's word order as WordSortAlg reads it: any unknown code is "ORIGINAL".
std::string_view effectiveSortAlg(std::string_view storedCode);

// A log's rating as an FSRS grade. A stored value outside 1..4 gives none, with the warning
// "跳过评分无效的学习日志 <id>: Invalid FsrsRating value: <n>", so that one bad row never fails a
// whole read.
std::optional<FsrsRating> ratingOf(const LearningLog& log);
// The logs whose rating converts, in their order; the others are skipped with that warning.
std::vector<LearningLog> logsWithValidRating(std::vector<LearningLog> logs);

}  // namespace vokra
