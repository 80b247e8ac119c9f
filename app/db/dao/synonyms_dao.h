#pragma once
// Synonyms of a meaning (table synonyms), written in bulk by the dictionary import.

#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

struct Synonym;

class SynonymsDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "SynonymsDao"; }
  const db::Table<Synonym>& synonyms() const { return table<Synonym>(); }

  Task<void> insertEntities(std::vector<Synonym> rows);
};

}  // namespace vokra
