#pragma once
// The core image of a word with several meanings (table word_core_images): at most one per word.

#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct WordCoreImage;

class WordCoreImagesDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "WordCoreImagesDao"; }
  const db::Table<WordCoreImage>& wordCoreImages() const { return table<WordCoreImage>(); }

  // Fails when the word has more than one core image.
  Task<std::optional<WordCoreImage>> getCoreImageByWordId(std::string wordId);
  Task<void> saveEntity(WordCoreImage row);
  Task<void> insertEntities(std::vector<WordCoreImage> rows);
};

}  // namespace vokra
