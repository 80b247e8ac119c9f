/*
 * Builds the text ids under which rows appear in the change log, and completes incoming records
 * before they are read. An overload of recordIdOf is picked by row type and returns the row's own
 * id or hands its key parts to joined; the check-in, daily-statistic and study-step forms go
 * through the public builders, so an id made without a row comes out the same. The ids are
 * compared as text, so part order, separators and date formats must stay as they are.
 */
#include "app/db/tables/user_sync.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/db/tables/daily_stats.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

std::string joined(std::string_view a, std::string_view b, char sep = '-') {
  std::string out;
  out.reserve(a.size() + b.size() + 1);
  out += a;
  out += sep;
  out += b;
  return out;
}

// An absent key and an explicit JSON null are treated alike; a value already there, even false or
// 0, is kept.
void fillIfMissing(nlohmann::json& record, const char* key, const nlohmann::json& value) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) record[key] = value;
}

}  // namespace

std::string dailyStatRecordId(std::string_view userId, const DateTime& date) {
  // The calendar day is taken in local time, so the same instant can give another day, and another
  // id, in another time zone.
  const auto f = date.toLocal().fields();
  // Zero padding keeps the width fixed: month 3 and day 5 print as "03-05", and with a four-digit
  // year the ten characters and the terminator fit.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.year, f.month, f.day);
  return joined(userId, buf, '|');
}

std::string dakaRecordId(std::string_view userId, const DateTime& forLearningDate) {
  return joined(userId, DateUtils::formatYmd(forLearningDate.toLocal()));
}

std::string studyStepRecordId(std::string_view userId, std::string_view scope, std::string_view group,
                              std::string_view studyStep) {
  // Nested calls append from the left: "u1", "a", "b" and "Word" give "u1-a-b-Word".
  return joined(joined(joined(userId, scope), group), studyStep);
}

std::string recordIdOf(const User& row) { return row.id; }
std::string recordIdOf(const LearningDict& row) { return joined(row.userId, row.dictId); }
std::string recordIdOf(const LearningWord& row) { return joined(row.userId, row.wordId); }
std::string recordIdOf(const LearningLog& row) { return row.id; }
std::string recordIdOf(const UserStudyStep& row) {
  return studyStepRecordId(row.userId, row.scope, row.group, row.studyStep);
}
std::string recordIdOf(const UserWrongWord& row) { return joined(row.userId, row.wordId); }
std::string recordIdOf(const UserStudyDailyStat& row) { return dailyStatRecordId(row.userId, row.date); }
std::string recordIdOf(const UserCowDungLog& row) { return row.id; }
std::string recordIdOf(const UserPetState& row) { return row.id; }
std::string recordIdOf(const UserBadge& row) { return row.id; }
std::string recordIdOf(const BookMark& row) { return row.id; }
std::string recordIdOf(const Daka& row) { return dakaRecordId(row.userId, row.forLearningDate); }
std::string recordIdOf(const UserOper& row) { return row.id; }
std::string recordIdOf(const Dict& row) { return row.id; }
std::string recordIdOf(const DictWord& row) { return joined(row.dictId, row.wordId); }
std::string recordIdOf(const Word& row) { return row.id; }
std::string recordIdOf(const MeaningItem& row) { return row.id; }

void completeIncomingRecord(std::string_view syncName, nlohmann::json& record) {
  if (!record.is_object()) return;
  if (syncName == sync_name::learningWords) {
    fillIfMissing(record, "isExtra", false);
    fillIfMissing(record, "todayLearnedTimes", 0);
  } else if (syncName == sync_name::learningDicts || syncName == sync_name::bookMarks) {
    fillIfMissing(record, "sortAlg", "ORIGINAL");
  }
}

}  // namespace vokra
