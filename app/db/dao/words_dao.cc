/*
 * Looks up words by id or by the presence of an embedding signature, and sends its writes through
 * routed.
 */
#include "app/db/dao/words_dao.h"

#include <algorithm>

#include "app/db/ext/sql_lists.h"
#include "app/db/tables/words.h"

namespace vokra {

Task<std::optional<Word>> WordsDao::getWordById(std::string id) {
  return selectRow<Word>("WHERE \"id\" = ?", {id});
}

Task<std::vector<Word>> WordsDao::getWordsByIds(std::vector<std::string> ids) {
  // Returns early so that no query with an empty IN list is built.
  if (ids.empty()) co_return std::vector<Word>{};
  co_return co_await selectRows<Word>("WHERE \"id\" IN (" + db::placeholders(ids.size()) + ")", db::paramsOf(ids));
}

Task<std::vector<Word>> WordsDao::getWordsWithCoordinates(int limit) {
  // SQLite takes a negative LIMIT as no limit, so -1 is raised to 0 and yields no rows.
  return selectRows<Word>("WHERE \"embedding1bit\" IS NOT NULL LIMIT ?", {std::max(limit, 0)});
}

Task<void> WordsDao::insertEntity(Word word) { co_await routed("insertEntity(Word)", upsert(std::move(word))); }

Task<void> WordsDao::insertEntities(std::vector<Word> words) {
  // Nothing is logged or routed for an empty batch.
  if (words.empty()) co_return;
  co_await routed("insertEntities(Word)", insertBatchNow(std::move(words)));
}

Task<void> WordsDao::insertBatchNow(std::vector<Word> words) {
  appLogger().d("🔍 开始插入 " + std::to_string(words.size()) + " 个单词");
  co_await insertBatch(std::move(words), "✅ 单词插入完成");
}

}  // namespace vokra
