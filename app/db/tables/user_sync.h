#pragma once
// How user data is named in the change log: the record id of each row under its table's sync name
// (app/db/table_registry.h; the sync pairs a local and a server change by both), and the completion of
// incoming records whose sender may leave out columns that have a default here.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "app/db/table_registry.h"
#include "app/util/date_time.h"

namespace vokra {

struct User;
struct LearningDict;
struct LearningWord;
struct LearningLog;
struct UserStudyStep;
struct UserWrongWord;
struct UserStudyDailyStat;
struct UserCowDungLog;
struct UserPetState;
struct UserBadge;
struct BookMark;
struct Daka;
struct UserOper;
struct Dict;
struct DictWord;
struct Word;
struct MeaningItem;

// Record ids with a date: the daily statistics join the user id and the local date "yyyy-MM-dd" with
// "|"; a check-in joins the user id and the date as "yyyyMMdd" with "-".
std::string dailyStatRecordId(std::string_view userId, const DateTime& date);
std::string dakaRecordId(std::string_view userId, const DateTime& forLearningDate);
// User id, scope, group and step joined by "-" (a deleted step is logged by this id without a row).
std::string studyStepRecordId(std::string_view userId, std::string_view scope, std::string_view group,
                              std::string_view studyStep);

// The record id of a row, in the form of its table: the row's own id, or its key parts joined by "-"
// (user and word, user and book, book and word), or the dated forms above.
std::string recordIdOf(const User& row);
std::string recordIdOf(const LearningDict& row);
std::string recordIdOf(const LearningWord& row);
std::string recordIdOf(const LearningLog& row);
std::string recordIdOf(const UserStudyStep& row);
std::string recordIdOf(const UserWrongWord& row);
std::string recordIdOf(const UserStudyDailyStat& row);
std::string recordIdOf(const UserCowDungLog& row);
std::string recordIdOf(const UserPetState& row);
std::string recordIdOf(const UserBadge& row);
std::string recordIdOf(const BookMark& row);
std::string recordIdOf(const Daka& row);
std::string recordIdOf(const UserOper& row);
std::string recordIdOf(const Dict& row);
std::string recordIdOf(const DictWord& row);
std::string recordIdOf(const Word& row);
std::string recordIdOf(const MeaningItem& row);

// Fills the keys that an incoming record of `syncName` may lack (or hold as null) before it is read:
// learning words get "isExtra" false and "todayLearnedTimes" 0; learning dictionaries and bookmarks
// get "sortAlg" "ORIGINAL". Other tables and non-object records are left alone.
void completeIncomingRecord(std::string_view syncName, nlohmann::json& record);

}  // namespace vokra
