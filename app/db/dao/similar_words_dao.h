#pragma once
// Look-alike words of a word (table similar_words), written in bulk by the dictionary import.

#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct SimilarWord;

class SimilarWordsDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "SimilarWordsDao"; }
  const db::Table<SimilarWord>& similarWords() const { return table<SimilarWord>(); }

  Task<void> insertEntities(std::vector<SimilarWord> rows);
};

}  // namespace vokra
