#pragma once
// Example sentences of meanings (table sentences), their vote counts, and the common dictionary's
// sentences ranked for a meaning of another book.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct Sentence;

class SentencesDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "SentencesDao"; }
  const db::Table<Sentence>& sentences() const { return table<Sentence>(); }

  // The sentences of the word's common-dictionary meanings, those of the meaning closest to the hints
  // first, then by net votes and id. Empty when the word has no common meaning.
  Task<std::vector<Sentence>> findCommonDictSentences(std::string wordId, std::optional<std::string> partOfSpeechHint,
                                                      std::optional<std::string> meaningHint);
  Task<void> insertEntity(Sentence sentence);
  Task<void> insertEntities(std::vector<Sentence> sentences);
  // Set only the up- or down-vote count.
  Task<void> updateHandCount(std::string id, std::int64_t count);
  Task<void> updateFootCount(std::string id, std::int64_t count);
};

}  // namespace vokra
