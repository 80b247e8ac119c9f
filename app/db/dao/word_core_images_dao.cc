/*
 * Reads the single core image of a word and hands single and batch writes to the base class.
 */
#include "app/db/dao/word_core_images_dao.h"

#include <stdexcept>

#include "app/db/tables/images.h"

namespace vokra {

Task<std::optional<WordCoreImage>> WordCoreImagesDao::getCoreImageByWordId(std::string wordId) {
  co_await connection();
  // The second row is fetched only to detect a duplicate, which is reported as an error instead of
  // picking one arbitrarily.
  auto rows = wordCoreImages().select("WHERE \"word_id\" = ? LIMIT 2", {wordId});
  if (rows.size() > 1) throw std::runtime_error("单词有多个核心意象: wordId=" + wordId);
  co_return rows.empty() ? std::nullopt : std::optional<WordCoreImage>(std::move(rows.front()));
}

Task<void> WordCoreImagesDao::saveEntity(WordCoreImage row) { return upsert(std::move(row)); }

Task<void> WordCoreImagesDao::insertEntities(std::vector<WordCoreImage> rows) {
  return insertBatch(std::move(rows), "✅ 核心意象批量插入完成");
}

}  // namespace vokra
