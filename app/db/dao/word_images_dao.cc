/*
 * Fetches, stores and deletes the pictures of words; reads and deletes await the connection first,
 * because the table object needs an open one.
 */
#include "app/db/dao/word_images_dao.h"

#include "app/db/ext/image_extensions.h"
#include "app/db/tables/images.h"

namespace vokra {

Task<std::vector<WordImage>> WordImagesDao::getImagesByWordId(std::string wordId) {
  co_await connection();
  co_return wordImagesByWordId(wordImages(), wordId);
}

Task<void> WordImagesDao::insertEntity(WordImage row) { return upsert(std::move(row)); }

Task<void> WordImagesDao::insertEntities(std::vector<WordImage> rows) {
  return insertBatch(std::move(rows), "✅ 单词图片插入完成");
}

// An id that matches no row gives 0.
Task<int> WordImagesDao::deleteById(std::string id) {
  co_await connection();
  co_return wordImages().deleteWhere("\"id\" = ?", {id});
}

}  // namespace vokra
