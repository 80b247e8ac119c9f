#include "app/services/word_list_providers/grouped_words.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/services/toast_util.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/util/logger.h"

namespace vokra {

int GroupedWordsProvider::groupOfWord(const WordWrapper& row, int absoluteIndex) const {
  if (row.word && row.word->id) {
    if (const auto it = _groupOfWordId.find(*row.word->id); it != _groupOfWordId.end()) return it->second;
  }
  return groupIndexOf(absoluteIndex);
}

int GroupedWordsProvider::groupIndexOf(int absoluteIndex) const {
  if (absoluteIndex < 0 || absoluteIndex >= static_cast<int>(_rowGroups.size())) return 0;
  return _rowGroups[static_cast<std::size_t>(absoluteIndex)];
}

Task<bool> GroupedWordsProvider::masterWord(WordRow) {
  ToastUtil::info(browseOnlyToast());
  co_return false;
}

Task<bool> GroupedWordsProvider::unmasterWord(WordRow) {
  ToastUtil::info(browseOnlyToast());
  co_return false;
}

Task<bool> GroupedWordsProvider::deleteWord(WordRow) { co_return false; }

void GroupedWordsProvider::setGroups(const std::vector<std::string>& ids, std::vector<int> groups) {
  _groupOfWordId.clear();
  for (std::size_t i = 0; i < ids.size() && i < groups.size(); ++i) _groupOfWordId[ids[i]] = groups[i];
  _rowGroups = std::move(groups);
}

void GroupedWordsProvider::clearGroups() {
  _rowGroups.clear();
  _groupOfWordId.clear();
}

Task<std::map<std::string, Word>> GroupedWordsProvider::readWords(std::vector<std::string> ids) {
  std::map<std::string, Word> out;
  if (ids.empty()) co_return out;
  auto db = services().wordBo().sources().database();
  co_await db->connection();
  for (Word& w : word_queries::selectIn(db->words(), "id", ids)) {
    std::string id = w.id;
    out.emplace(std::move(id), std::move(w));
  }
  co_return out;
}

Task<std::map<std::string, Word>> GroupedWordsProvider::readShownWords(std::vector<std::string> ids) {
  std::map<std::string, Word> out;
  if (ids.empty()) co_return out;
  auto db = services().wordBo().sources().database();
  SQLite::Database& c = *co_await db->connection();
  const auto text = [](const SQLite::Column& col) {
    return col.isNull() ? std::nullopt : std::optional<std::string>(col.getString());
  };
  db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    SQLite::Statement st(c, "SELECT id, spell, popularity, british_pronounce, america_pronounce, pronounce, short_desc, "
                            "long_desc, short_desc_cn, en_definition, group_info FROM words WHERE id IN (" +
                                db::placeholders(chunk.size()) + ")");
    db::bindParams(st, db::paramsOf(chunk));
    while (st.executeStep()) {
      Word w{.id = st.getColumn(0).getString(),
             .americaPronounce = text(st.getColumn(4)),
             .britishPronounce = text(st.getColumn(3)),
             .groupInfo = text(st.getColumn(10)),
             .longDesc = text(st.getColumn(7)),
             .popularity = st.getColumn(2).getInt64(),
             .pronounce = text(st.getColumn(5)),
             .shortDesc = text(st.getColumn(6)),
             .shortDescCn = text(st.getColumn(8)),
             .enDefinition = text(st.getColumn(9)),
             .spell = st.getColumn(1).getString()};
      std::string id = w.id;
      out.emplace(std::move(id), std::move(w));
    }
  });
  co_return out;
}

Task<std::map<std::string, std::vector<MeaningItem>>> GroupedWordsProvider::loadMeaningsTolerantly(
    std::vector<std::string> ids, std::string userId, std::string failureLog) {
  auto& bo = services().wordBo();
  std::string error;
  try {
    co_return co_await bo.getConfusableMeaningsInBatch(ids, userId);
  } catch (const std::exception& e) {
    error = e.what();
  }
  appLogger().w(failureLog + error);
  co_return co_await bo.getConfusableMeaningsEach(std::move(ids), std::move(userId));
}

WordVo GroupedWordsProvider::wordVoOf(const Word& word, const std::vector<MeaningItem>& meanings) {
  WordVo vo = WordBo::similarWordVo(word);
  std::vector<MeaningItemVo> items;
  items.reserve(meanings.size());
  for (const auto& m : meanings) items.push_back(meaningItemVoFromEntity(m));
  vo.meaningItems = std::move(items);
  return vo;
}

namespace grouped_words {

PagedResults<WordRow> page(const std::vector<WordRow>& rows, int from, int count) {
  const auto total = static_cast<std::int64_t>(rows.size());
  PagedResults<WordRow> out(total);
  if (from <= 0 && count >= total) {
    out.rows = rows;
    return out;
  }
  const auto begin = static_cast<std::int64_t>(std::max(from, 0));
  const auto end = std::min<std::int64_t>(static_cast<std::int64_t>(from) + count, total);
  for (auto i = begin; i < end; ++i) out.rows.push_back(rows[static_cast<std::size_t>(i)]);
  return out;
}

}  // namespace grouped_words

}  // namespace vokra
