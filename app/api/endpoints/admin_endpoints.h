#pragma once
// REST endpoints through which staff edit the shared content (system word books, the group tree, words
// and sentences) and manage accounts. Changes reach the clients through the system-data sync.

#include <optional>
#include <string>
#include <vector>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/dict_group_vo.h"
#include "app/api/vo/learning_vo.h"
#include "app/api/vo/user_vo.h"
#include "app/api/vo/vo_json.h"
#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"

namespace vokra {

#define VOKRA_DICT_STATS_VO_FIELDS(F)     \
  F(id, Req, Text)                        \
  F(name, Req, Text)                      \
  F(ownerId, Req, Text)                   \
  F(isShared, Req, Bool)                  \
  F(isReady, Req, Bool)                   \
  F(visible, Req, Bool)                   \
  F(wordCount, Req, Int)                  \
  F(popularityLimit, Opt, Int)            \
  F(createTime, Req, Date)                \
  F(updateTime, Opt, Date)                \
  F(userSelectionCount, Req, Int)         \
  F(totalUsers, Req, Int)                 \
  F(selectionRate, Req, Real)             \
  F(targetDictGroupId, Opt, Text)         \
  F(targetGameHallIds, Opt, List<vo::Text>)
// A system word book with its usage; selectionRate is a percentage (12 is 12 %).
struct DictStatsVo {
  VOKRA_DICT_STATS_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(DictStatsVo)
  VOKRA_VO_WRITER
};

// Search filters of the user console.
enum class UserFilter : int { all = 0, admins = 1, superAdmins = 2, inputors = 3 };

// The editable fields of a system book; every field but the id is left out when absent.
struct SystemDictUpdate {
  std::string dictId;
  std::optional<std::string> name;
  std::optional<bool> isReady;
  std::optional<bool> visible;
  std::optional<std::int64_t> popularityLimit;
  std::optional<std::string> targetDictGroupId;
  std::optional<std::vector<std::string>> targetGameHallIds;  // sent as JSON text
};

// The descriptive fields of a word; blank texts and a blank or non-numeric popularity are left out, the
// rest sent trimmed.
struct DictWordUpdate {
  std::string wordId;
  std::string spell;
  std::string shortDesc, shortDescCn, longDesc, pronounce, americaPronounce, britishPronounce;
  std::string popularity;
};

class AdminEndpoints {
 public:
  explicit AdminEndpoints(const RestClient& client) : _client(client) {}

  // ---- word books and groups (list data that is not a list gives an empty list)
  Task<Result<std::vector<DictVo>>> getAllDicts() const;
  Task<Result<std::vector<DictGroupVo>>> getAllDictGroups() const;
  // Without an id a new group is created.
  Task<Result<std::string>> saveDictGroup(const std::optional<std::string>& id, const std::string& name,
                                          const std::optional<std::string>& parentId, std::int64_t displayIndex) const;
  // Deletes the group with its subgroups; their books stay.
  Task<Result<std::string>> deleteDictGroup(const std::string& groupId) const;
  // `cacheBuster` goes out as "_" (the console sends the time in epoch milliseconds).
  Task<Result<std::vector<DictStatsVo>>> getSystemDictsWithStats(std::optional<std::int64_t> cacheBuster) const;
  Task<Result<std::string>> updateSystemDict(const SystemDictUpdate& update) const;
  // Undecoded objects; readers use "id" and "name".
  Task<Result<std::vector<nlohmann::json>>> searchSystemDicts(const std::string& keyword) const;
  Task<Result<std::string>> deleteSystemDict(const std::string& dictId) const;
  Task<Result<std::vector<DictVo>>> getWordDicts(const std::string& wordId) const;
  Task<Result<std::string>> removeWordFromDict(const std::string& dictId, const std::string& wordId) const;
  Task<Result<std::string>> updateDictWord(const DictWordUpdate& update) const;

  // ---- words and sentences
  Task<Result<WordVo>> getAdminWord(const std::string& spell) const;
  // The word's JSON as the body.
  Task<Result<std::string>> updateWord(const WordVo& word) const;
  Task<Result<std::string>> regenerateWordPronunciation(const std::string& wordId) const;
  Task<Result<std::vector<SentenceVo>>> getWordSentences(const std::string& wordId) const;
  Task<Result<std::string>> updateAdminSentence(const std::string& id, const std::string& english,
                                                const std::string& chinese) const;
  Task<Result<std::string>> deleteAdminSentence(const std::string& id) const;
  // Data is the new sentence.
  Task<Result<SentenceVo>> regenerateAdminSentence(const std::optional<std::string>& sentenceId,
                                                   const std::string& wordId) const;

  // ---- accounts
  // A blank keyword is left out; pageNo counts from 1.
  Task<Result<PagedResults<UserVo>>> searchUsers(const std::string& keyword, std::int64_t pageNo, std::int64_t pageSize,
                                                 UserFilter filter) const;
  Task<Result<UserVo>> getUserById(const std::string& userId) const;
  Task<Result<std::string>> deleteUser(const std::string& userId) const;
  Task<Result<std::string>> updateAdminPermission(const std::string& userId, std::optional<bool> isAdmin,
                                                  std::optional<bool> isSuperAdmin, std::optional<bool> isInputor) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
