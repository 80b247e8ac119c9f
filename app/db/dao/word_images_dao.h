#pragma once
// Pictures of words (table word_images).

#include <string>
#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct WordImage;

class WordImagesDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "WordImagesDao"; }
  const db::Table<WordImage>& wordImages() const { return table<WordImage>(); }

  Task<std::vector<WordImage>> getImagesByWordId(std::string wordId);
  Task<void> insertEntity(WordImage row);
  Task<void> insertEntities(std::vector<WordImage> rows);
  // Returns the number of rows deleted.
  Task<int> deleteById(std::string id);
};

}  // namespace vokra
