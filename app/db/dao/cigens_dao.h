/*
 * Declares the writes for this content table, one row or a whole list, with no change-log entry.
 */
#pragma once
// Word roots and affixes (table cigens).

#include <vector>

#include "app/db/dao/content_dao.h"

namespace vokra {

// Only declared here; code that builds or reads rows must include app/db/tables/cigens.h.
struct Cigen;

class CigensDao : public ContentDao {
 public:
  using ContentDao::ContentDao;
  std::string daoName() const override { return "CigensDao"; }
  const db::Table<Cigen>& cigens() const { return table<Cigen>(); }

  Task<void> saveEntity(Cigen row);
  Task<void> insertEntities(std::vector<Cigen> rows);
};

}  // namespace vokra
