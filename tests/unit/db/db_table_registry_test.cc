// The one list of tables and what is derived from it: names unique, the sync names the change log
// writes, the audit backfill set, the two kinds, and the local-to-server names.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/db/table/table.h"
#include "app/db/table_registry.h"
#include "app/db/tables/dictionary_content.h"
#include "app/db/tables/user_data.h"
#include "app/db/tables/words.h"

using namespace vokra;

namespace {

std::set<std::string> namesOf(bool (*pick)(const TableEntry&), std::string_view TableEntry::*field) {
  std::set<std::string> out;
  for (const auto& e : schemaTables()) {
    if (pick(e)) out.emplace(e.*field);
  }
  return out;
}

TEST(TableRegistry, EveryNameIsUniqueAndEveryEntryIsItsTablesDeclaration) {
  const auto& tables = schemaTables();
  ASSERT_EQ(tables.size(), 36u);
  std::set<std::string_view> getters, sqlNames, serverNames;
  for (const auto& e : tables) {
    SCOPED_TRACE(std::string(e.getter));
    EXPECT_TRUE(getters.insert(e.getter).second);
    EXPECT_TRUE(sqlNames.insert(e.sqlName).second);
    if (!e.serverName.empty()) EXPECT_TRUE(serverNames.insert(e.serverName).second);
    EXPECT_EQ(e.sqlName, e.info->sqlName);
    EXPECT_TRUE(e.syncName.empty() || e.syncName == e.getter);
    EXPECT_EQ(tableBySqlName(e.sqlName), &e);
    EXPECT_EQ(tableOf(*e.info), &e);
  }
  EXPECT_EQ(tableBySqlName("levels"), nullptr);
  EXPECT_EQ(tableOf(Word::tableInfo())->serverName, "word");
}

TEST(TableRegistry, DerivedSetsAreTheSchemasOwn) {
  // The seventeen sync names the change log may hold.
  EXPECT_EQ(namesOf([](const TableEntry& e) { return !e.syncName.empty(); }, &TableEntry::syncName),
            (std::set<std::string>{"users", "learningDicts", "learningWords", "learningLogs", "userStudyDailyStats",
                                   "userStudySteps", "bookMarks", "dakas", "userOpers", "userBadges",
                                   "userCowDungLogs", "userPetStates", "userWrongWords", "dicts", "dictWords",
                                   "meaningItems", "words"}));
  EXPECT_EQ(sync_name::userStudyDailyStats, "userStudyDailyStats");
  // Tables added after the audit backfill was written are not in it.
  EXPECT_EQ(namesOf([](const TableEntry& e) { return !e.auditBackfill; }, &TableEntry::sqlName),
            (std::set<std::string>{"pca_projection_configs", "user_pet_states", "user_badges"}));
  // The dictionary content of the published books, and everything else.
  EXPECT_EQ(dictionaryContentTables().size(), 17u);
  EXPECT_EQ(userDataTables().size(), 19u);
  EXPECT_EQ(namesOf([](const TableEntry& e) { return e.kind == TableEntry::Kind::content; }, &TableEntry::sqlName),
            (std::set<std::string>{"dicts", "words", "dict_words", "word_images", "verb_tenses", "synonyms",
                                   "similar_words", "cigens", "cigen_word_links", "meaning_items", "sentences",
                                   "dict_groups", "group_and_dict_links", "sys_db_version", "pca_projection_configs",
                                   "word_core_images", "word_phrases"}));
  // The server's names: every table that has one, and the mastered words without a table here.
  const auto& pairs = localAndServerNames();
  EXPECT_EQ(pairs.size(), 27u);
  EXPECT_EQ(pairs.back(), (std::pair<std::string_view, std::string_view>{"masteredWords", "mastered_word"}));
}

}  // namespace
