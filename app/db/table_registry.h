#pragma once
// Every table of the schema, once, in schema order (the order of creation): its getter, its row type,
// its kind, whether the user change log names it, its server table name, and whether the once-per-file
// audit backfill visits it. The getter is also the table's local name towards the server and, for a
// table the change log names, its sync name. The SQL name, columns and indexes live in the row type's
// declaration (app/db/tables/).
//
// Everything that lists tables reads this list: the database's getters, creation, the audit repairs,
// the sets of dictionary-content and user tables, the sync names, and the local-to-server table names.

#include <string_view>
#include <utility>
#include <vector>

// X(getter, row type, kind, in the user change log, server name ("" for none), audit backfill)
// Kinds: content (published dictionary content), user (the learner's data and the device's own).
#define VOKRA_DB_TABLES(X) \
  X(users,                User,                user,    yes, "user",                  yes) \
  X(localParams,          LocalParam,          user,    no,  "",                      yes) \
  X(votedSentences,       VotedSentence,       user,    no,  "",                      yes) \
  X(votedWordImages,      VotedWordImage,      user,    no,  "",                      yes) \
  X(learningDicts,        LearningDict,        user,    yes, "learning_dict",         yes) \
  X(dicts,                Dict,                content, yes, "dict",                  yes) \
  X(words,                Word,                content, yes, "word",                  yes) \
  X(userDbLogs,           UserDbLog,           user,    no,  "",                      yes) \
  X(userDbVersions,       UserDbVersion,       user,    no,  "",                      yes) \
  X(dictWords,            DictWord,            content, yes, "dict_word",             yes) \
  X(wordImages,           WordImage,           content, no,  "word_image",            yes) \
  X(verbTenses,           VerbTense,           content, no,  "",                      yes) \
  X(synonyms,             Synonym,             content, no,  "",                      yes) \
  X(similarWords,         SimilarWord,         content, no,  "",                      yes) \
  X(cigens,               Cigen,               content, no,  "cigen",                 yes) \
  X(cigenWordLinks,       CigenWordLink,       content, no,  "cigen_word_link",       yes) \
  X(meaningItems,         MeaningItem,         content, yes, "meaning_item",          yes) \
  X(sentences,            Sentence,            content, no,  "sentence",              yes) \
  X(learningWords,        LearningWord,        user,    yes, "learning_word",         yes) \
  X(bookMarks,            BookMark,            user,    yes, "book_mark",             yes) \
  X(dictGroups,           DictGroup,           content, no,  "dict_group",            yes) \
  X(groupAndDictLinks,    GroupAndDictLink,    content, no,  "group_and_dict_link",   yes) \
  X(userStudySteps,       UserStudyStep,       user,    yes, "user_study_step",       yes) \
  X(dakas,                Daka,                user,    yes, "daka",                  yes) \
  X(userOpers,            UserOper,            user,    yes, "user_oper",             yes) \
  X(userCowDungLogs,      UserCowDungLog,      user,    yes, "user_cow_dung_log",     yes) \
  X(userPetStates,        UserPetState,        user,    yes, "user_pet_state",        no) \
  X(userWrongWords,       UserWrongWord,       user,    yes, "user_wrong_word",       yes) \
  X(sysDbVersion,         SysDbVersionData,    content, no,  "",                      yes) \
  X(localExceptions,      LocalException,      user,    no,  "",                      yes) \
  X(learningLogs,         LearningLog,         user,    yes, "learning_log",          yes) \
  X(userStudyDailyStats,  UserStudyDailyStat,  user,    yes, "user_study_daily_stat", yes) \
  X(pcaProjectionConfigs, PcaProjectionConfig, content, no,  "pca_projection_config", no) \
  X(userBadges,           UserBadge,           user,    yes, "user_badge",            no) \
  X(wordCoreImages,       WordCoreImage,       content, no,  "word_core_image",       yes) \
  X(wordPhrases,          WordPhrase,          content, no,  "word_phrase",           yes)

namespace vokra {

namespace db {
struct TableInfo;
}

// One entry of the list above.
struct TableEntry {
  enum class Kind { content, user };
  std::string_view getter;
  Kind kind;
  std::string_view sqlName;     // from the declaration
  std::string_view syncName;    // the getter, or empty for a table the user change log never names
  std::string_view serverName;  // empty: the server has no such table
  bool auditBackfill;
  const db::TableInfo* info;
};

// The tables in schema order.
const std::vector<TableEntry>& schemaTables();
// The tables of one kind, in schema order.
const std::vector<const db::TableInfo*>& tablesOf(TableEntry::Kind kind);
// The entry of a table, or none.
const TableEntry* tableBySqlName(std::string_view sqlName);
const TableEntry* tableOf(const db::TableInfo& info);

// The pairs (local name, server name) the server knows: every table with a server name, in schema
// order, then the mastered words, which the server keeps as a table of their own and this schema as
// the rows of each user's "已掌握" book.
const std::vector<std::pair<std::string_view, std::string_view>>& localAndServerNames();

// The sync names of the user change log, one constant per table that it names (sync_name::users …).
#define VOKRA_DB_SYNC_NAME_yes(GETTER) inline constexpr std::string_view GETTER = #GETTER;
#define VOKRA_DB_SYNC_NAME_no(GETTER)
#define VOKRA_DB_SYNC_NAME(GETTER, ROW, KIND, SYNCED, ...) VOKRA_DB_SYNC_NAME_##SYNCED(GETTER)
namespace sync_name {
VOKRA_DB_TABLES(VOKRA_DB_SYNC_NAME)
}  // namespace sync_name
#undef VOKRA_DB_SYNC_NAME

}  // namespace vokra
