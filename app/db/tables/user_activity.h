/*
 * Declares the row, companion and table types for bookmarks, check-ins and user operations, each
 * from one macro that lists the columns. The .cc file hands the same lists to the table
 * definitions, so the C++ fields and the SQL schema change together. Rows of all three tables
 * carry the learner's user_id. create_time has no default in these tables and must come from the
 * insert, while update_time falls back to now.
 */
#pragma once
// Reading positions of word lists, daily check-ins and the log of a few user operations.

#include "app/db/table/declare.h"

namespace vokra {

// A learner has at most one bookmark per list name.
#define VOKRA_BOOK_MARKS_COLUMNS(C)                                         \
  C(id,           "id",             text,     notNull,  none)               \
  C(userId,       "user_id",        text,     notNull,  none)               \
  C(bookMarkName, "book_mark_name", text,     notNull,  none)               \
  C(spell,        "spell",          text,     notNull,  none)               \
  C(position,     "position",       integer,  notNull,  none)               \
  C(sortAlg,      "sort_alg",       text,     notNull,  constant("ORIGINAL")) \
  C(createTime,   "create_time",    dateTime, notNull,  none)               \
  C(updateTime,   "update_time",    dateTime, notNull,  now)
// An insert must give both spell and position; sort_alg becomes "ORIGINAL" when omitted. The limit
// of one bookmark per name is not visible in the column list: it comes from the constraint in the
// .cc file.
VOKRA_DB_DECLARE_TABLE(BookMark, BookMarksCompanion, BookMarksTable, VOKRA_BOOK_MARKS_COLUMNS, yes)

// One row per learner and business date (local midnight) with a check-in.
#define VOKRA_DAKAS_COLUMNS(C)                                              \
  C(userId,          "user_id",           text,     notNull,  none)         \
  C(forLearningDate, "for_learning_date", dateTime, notNull,  none)         \
  C(textContent,     "text_content",      text,     nullable, none)         \
  C(createTime,      "create_time",       dateTime, notNull,  none)         \
  C(updateTime,      "update_time",       dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(Daka, DakasCompanion, DakasTable, VOKRA_DAKAS_COLUMNS, yes)

#define VOKRA_USER_OPERS_COLUMNS(C)                                         \
  C(id,         "id",          text,     notNull,  none)                    \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(operType,   "oper_type",   text,     notNull,  none)                    \
  C(operTime,   "oper_time",   dateTime, notNull,  none)                    \
  C(remark,     "remark",      text,     nullable, none)                    \
  C(createTime, "create_time", dateTime, notNull,  none)                    \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserOper, UserOpersCompanion, UserOpersTable, VOKRA_USER_OPERS_COLUMNS, yes)

}  // namespace vokra
