#pragma once
// Words of the published content (table words). Its writes report database failures to the error
// handling before passing them on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct Word;

class WordsDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "WordsDao"; }
  const db::Table<Word>& words() const { return table<Word>(); }

  Task<std::optional<Word>> getWordById(std::string id);
  // In database order.
  Task<std::vector<Word>> getWordsByIds(std::vector<std::string> ids);
  // At most `limit` words that have an embedding signature, in database order.
  Task<std::vector<Word>> getWordsWithCoordinates(int limit);
  Task<void> insertEntity(Word word);
  Task<void> insertEntities(std::vector<Word> words);

 private:
  Task<void> insertBatchNow(std::vector<Word> words);
};

}  // namespace vokra
