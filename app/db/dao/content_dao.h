#pragma once
// What the DAOs of the published content share: their rows come from the app server (the dictionary
// import, the system-data sync), are written as given and never change-logged. Bulk content arrives
// as one batch per list with no per-row lookups.

#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"
#include "app/util/logger.h"

namespace vokra {

class ContentDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

 protected:
  // Inserts the row, or overwrites every column of the stored row with the same key (NULLs too).
  template <class Row>
  Task<void> upsert(Row row) {
    co_await insertOrUpdate(std::move(row), false, {}, kLogInsertOp);
  }

  // Insert-or-replace of the whole list in one batch, then the debug line "<doneText>, 总数: <n>";
  // an empty list does nothing.
  template <class Row>
  Task<void> insertBatch(std::vector<Row> rows, std::string doneText) {
    if (rows.empty()) co_return;
    co_await connection();
    table<Row>().insertAll(rows, db::InsertMode::insertOrReplace);
    appLogger().d(doneText + ", 总数: " + std::to_string(rows.size()));
  }

  template <class Row>
  Task<std::vector<Row>> selectRows(std::string tailSql, db::Params params) {
    co_await connection();
    co_return table<Row>().select(tailSql, params);
  }
  template <class Row>
  Task<std::optional<Row>> selectRow(std::string tailSql, db::Params params) {
    co_await connection();
    co_return table<Row>().selectFirst(tailSql, params);
  }
};

}  // namespace vokra
