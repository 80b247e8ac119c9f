/*
 * Declares lookups from both ends of a link, and writes that store rows as given without logging a
 * change.
 */
#pragma once
// Which word is built on which root (table cigen_word_links).

#include <string>
#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

// Only declared here, so code that handles the rows needs app/db/tables/cigens.h as well.
struct CigenWordLink;

class CigenWordLinksDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "CigenWordLinksDao"; }
  const db::Table<CigenWordLink>& cigenWordLinks() const { return table<CigenWordLink>(); }

  Task<std::vector<CigenWordLink>> getLinksByWordId(std::string wordId);
  Task<std::vector<CigenWordLink>> getLinksByCigenId(std::string cigenId);
  Task<void> saveEntity(CigenWordLink row);
  Task<void> insertEntities(std::vector<CigenWordLink> rows);
};

}  // namespace vokra
