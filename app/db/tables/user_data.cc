#include "app/db/tables/user_data.h"

#include <SQLiteCpp/Database.h>

#include "app/db/tables/change_log.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/dictionary_content.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/db/tables/votes.h"

namespace vokra {

const std::vector<const db::TableInfo*>& userDataTables() {
  static const std::vector<const db::TableInfo*> tables = {
      &User::tableInfo(),           &LearningDict::tableInfo(),       &LearningWord::tableInfo(),
      &LearningLog::tableInfo(),    &UserStudyStep::tableInfo(),      &UserDbLog::tableInfo(),
      &UserDbVersion::tableInfo(),  &LocalParam::tableInfo(),         &LocalException::tableInfo(),
      &BookMark::tableInfo(),       &Daka::tableInfo(),               &UserOper::tableInfo(),
      &UserBadge::tableInfo(),      &UserCowDungLog::tableInfo(),     &UserPetState::tableInfo(),
      &UserStudyDailyStat::tableInfo(), &UserWrongWord::tableInfo(),  &VotedSentence::tableInfo(),
      &VotedWordImage::tableInfo(),
  };
  return tables;
}

void createUserDataTables(SQLite::Database& db) {
  for (const db::TableInfo* t : userDataTables()) {
    db::TableCore(db, *t, {}).createTable();
  }
}

bool isMaskedColumn(std::string_view tableSqlName, std::string_view columnSqlName) {
  for (const auto* set : {&userDataTables(), &dictionaryContentTables()}) {
    for (const db::TableInfo* t : *set) {
      if (t->sqlName != tableSqlName) continue;
      auto i = t->indexOf(columnSqlName);
      return i && t->columns[*i].isSecret();
    }
  }
  return false;
}

}  // namespace vokra
