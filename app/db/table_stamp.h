#pragma once
// What some tables of one database were when a result was read from them: the database object, the
// rows its connection has written to those tables, the rows it changed that no table's count shows (a
// table emptied by a bare DELETE), and the commits of other connections. A cache over the tables keeps
// its result while a fresh stamp is the same, and reads anew once it differs.

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "app/db/db.h"

namespace vokra {

struct TableStamp {
  std::weak_ptr<MyDatabase> database;
  std::uint64_t writes = 0;
  std::int64_t uncounted = 0;
  std::int64_t otherCommits = 0;

  bool sameAs(const TableStamp& o) const {
    return !database.owner_before(o.database) && !o.database.owner_before(database) && writes == o.writes &&
           uncounted == o.uncounted && otherCommits == o.otherCommits;
  }
};

// `c` is the open connection of `db`.
inline TableStamp tableStamp(const std::shared_ptr<MyDatabase>& db, SQLite::Database& c,
                             std::initializer_list<const char*> tables) {
  std::uint64_t writes = 0;
  for (const char* table : tables) writes += db->rowWrites(table);  // each only grows: so does the sum
  std::uint64_t counted = 0;
  for (const auto& entry : schemaTables()) counted += db->rowWrites(std::string(entry.sqlName));
  const auto uncounted = static_cast<std::int64_t>(sqlite3_total_changes64(c.getHandle())) -
                         static_cast<std::int64_t>(counted);
  return {db, writes, uncounted, c.execAndGet("PRAGMA data_version").getInt64()};
}

}  // namespace vokra
