/*
 * Keeps the local system-data version in a single row and moves it forward through a
 * SysDataVersionSource, and separately projects embedding signatures to three dimensions.
 * advanceSysDataVersion reads the local version, asks for the server's, has the difference applied
 * and stores the new version last, so a refused step leaves the old version as the next starting
 * point. The projection is either parsed from configuration text or all zero, and project accepts
 * lists of differing lengths.
 */
#include "app/db/ext/sys_data_extensions.h"

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

#include "app/db/ext/dict_extensions.h"
#include "app/db/table_registry.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/images.h"
#include "app/db/tables/phrases.h"
#include "app/util/bounded_json.h"

namespace vokra {

std::optional<SysDbVersionData> readSysDbVersion(SQLite::Database& db) {
  return SysDbVersionTable(db).selectFirst("WHERE \"id\" = ?", {kSysDbVersionRowId});
}

std::int64_t localSysDbVersion(SQLite::Database& db) {
  auto row = readSysDbVersion(db);
  return row ? row->version : 0;
}

std::vector<std::string> findMissingSystemTables(SQLite::Database& db) {
  auto serverName = [](const db::TableInfo& t) { return std::string(tableOf(t)->serverName); };
  std::vector<std::string> missing;
  // Books are counted by owner because learners' books share this table; a plain row count would
  // hide missing system books.
  if (DictsTable(db).count("\"owner_id\" = ?", {kSystemUserId}) == 0) missing.push_back(serverName(Dict::tableInfo()));
  for (const db::TableInfo* info : {&DictGroup::tableInfo(), &GroupAndDictLink::tableInfo(), &Cigen::tableInfo(),
                                    &CigenWordLink::tableInfo(), &PcaProjectionConfig::tableInfo(),
                                    &WordCoreImage::tableInfo(), &WordPhrase::tableInfo()}) {
    if (db::TableCore(db, *info, {}).count({}, {}) == 0) missing.push_back(serverName(*info));
  }
  return missing;
}

void saveSysDbVersion(SQLite::Database& db, std::int64_t serverVersion, const DateTime& now) {
  // Read before the write below, which replaces the row; a first save uses `now` as the create
  // time too.
  auto previous = readSysDbVersion(db);
  SysDbVersionData row{
      .id = std::string(kSysDbVersionRowId),
      .version = serverVersion,
      .lastSyncTime = now,
      .createTime = previous ? previous->createTime : now,
      .updateTime = now,
  };
  SysDbVersionTable(db).insert(row, db::InsertMode::insertOrUpdate);
}

Task<SysDataVersionOutcome> advanceSysDataVersion(SQLite::Database& db, SysDataVersionSource& source,
                                                  std::function<DateTime()> now) {
  // Read before the first suspension and later passed on as the version to fetch from. The
  // database and the source are held by reference, so both must outlive the task.
  const std::int64_t local = localSysDbVersion(db);
  std::optional<std::int64_t> server = co_await source.fetchServerVersion();
  if (!server) co_return SysDataVersionOutcome::serverRefused;
  std::vector<std::string> missing;
  // Tables are checked for gaps when the versions agree. When they differ, the list stays empty
  // and the fetch relies on the change log from the local version.
  if (*server == local) {
    // With both versions at 0 the empty tables are not reported as missing.
    if (local < 1) co_return SysDataVersionOutcome::upToDate;
    missing = findMissingSystemTables(db);
    if (missing.empty()) co_return SysDataVersionOutcome::upToDate;
  }
  bool applied = co_await source.fetchAndApply(local, std::move(missing));
  if (!applied) co_return SysDataVersionOutcome::fetchRefused;
  // Runs after the apply succeeded; storing the version earlier would make a later run skip
  // changes that were never applied. The clock is read here, so the stamp is the time after the
  // apply.
  saveSysDbVersion(db, *server, now());
  co_return SysDataVersionOutcome::updated;
}

PcaProjection PcaProjection::zero() {
  PcaProjection p;
  // Both lists get full length, though project would also give the origin with empty ones.
  p.mean.assign(kBits, 0.0);
  p.components.assign(kBits, {0.0, 0.0, 0.0});
  return p;
}

std::optional<PcaProjection> PcaProjection::parse(std::string_view configJson, std::string* error) {
  // Lets each check below report its reason and return no projection in one statement; the reason
  // is dropped when the caller passed no `error`.
  auto fail = [&](std::string why) -> std::optional<PcaProjection> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  auto doc = boundedJson::parseOrDiscarded(configJson);
  if (doc.is_discarded()) return fail("the projection text is not JSON");
  if (!doc.is_object()) return fail("the projection is not a JSON object");
  auto mean = doc.find("mean");
  auto components = doc.find("components");
  if (mean == doc.end() || !mean->is_array()) return fail("\"mean\" is missing or not a list");
  if (components == doc.end() || !components->is_array()) return fail("\"components\" is missing or not a list");
  // The two lists are filled independently and their lengths are not compared; project copes with
  // a mismatch.
  PcaProjection p;
  p.mean.reserve(mean->size());
  for (const auto& v : *mean) {
    if (!v.is_number()) return fail("\"mean\" holds a value that is not a number");
    p.mean.push_back(v.get<double>());
  }
  p.components.reserve(components->size());
  for (const auto& row : *components) {
    if (!row.is_array()) return fail("a row of \"components\" is not a list");
    std::array<double, 3> weights{0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (const auto& v : row) {
      if (!v.is_number()) return fail("a row of \"components\" holds a value that is not a number");
      // Weights after the third are still checked for being numbers but not stored, and a short
      // row keeps zeros: [0.5, 1] becomes 0.5, 1, 0.
      if (k < 3) weights[k] = v.get<double>();
      ++k;
    }
    p.components.push_back(weights);
  }
  return p;
}

std::array<double, 3> PcaProjection::project(const db::Bytes& signature) const {
  std::array<double, 3> point{0.0, 0.0, 0.0};
  if (signature.size() < kSignatureBytes) return point;
  // Stops at the shorter of kBits and the rows present, so a longer signature or surplus rows have
  // no effect.
  for (std::size_t i = 0; i < kBits && i < components.size(); ++i) {
    // For i = 10 this reads bit 2 of byte 1, so a byte of 0x04 gives 1. With a mean of 0.25 the
    // difference is 0.75, and a weight of 0.5 adds 0.375 to that axis.
    const double bit = (signature[i / 8] >> (i % 8)) & 1;
    const double d = bit - (i < mean.size() ? mean[i] : 0.0);
    for (std::size_t axis = 0; axis < 3; ++axis) point[axis] += d * components[i][axis];
  }
  return point;
}

}  // namespace vokra
