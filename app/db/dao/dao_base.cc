/*
 * Turns a JSON filter object into a delete that is either narrowed by every key or not run at all,
 * and passes database errors to the shared handling. planBulkDelete starts from the user condition
 * and adds one condition per honoured key, with filterValue converting the JSON value. A key that
 * cannot be converted is collected, and bulkDeleteForServer then stops before the statement.
 */
#include "app/db/dao/dao_base.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>

#include <cmath>

#include "app/db/db_notices.h"
#include "app/db/table/table.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The whole text must be one finite number: "12.5" gives 12.5, while "12abc" is consumed only up
// to its second character and gives nothing, as does "inf".
std::optional<double> numberOf(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    try {
      std::size_t used = 0;
      double d = std::stod(s, &used);
      if (used == s.size() && std::isfinite(d)) return d;
    } catch (...) {
      logDropped("a text that is no number matches no numeric filter");
    }
  }
  return std::nullopt;
}

// The value a filter compares with, or nothing when it cannot be applied.
std::optional<db::SqlValue> filterValue(const BulkDeleteFilter& f, const nlohmann::json& v) {
  using Kind = BulkDeleteFilter::Kind;
  // A null is refused like an unknown key, so it stops the delete instead of quietly dropping a
  // condition.
  if (v.is_null()) return std::nullopt;
  switch (f.kind) {
    case Kind::text:
      // A value that is not a string is compared by its JSON text, so the number 5 matches the
      // stored text "5".
      return db::SqlValue(v.is_string() ? v.get<std::string>() : v.dump());
    case Kind::integer: {
      auto d = numberOf(v);
      // 3 and "3.0" both become 3, but 3.5 is refused, because cutting it to 3 would delete rows
      // nobody asked for.
      if (!d || std::trunc(*d) != *d) return std::nullopt;
      return db::SqlValue(static_cast<std::int64_t>(*d));
    }
    case Kind::real: {
      auto d = numberOf(v);
      if (!d) return std::nullopt;
      return db::SqlValue(*d);
    }
    case Kind::boolean:
      if (v.is_boolean()) return db::SqlValue(v.get<bool>());
      // An integer such as 2 passes this test by, equals neither text below and is refused.
      if (v.is_number_integer() && (v.get<std::int64_t>() == 0 || v.get<std::int64_t>() == 1))
        return db::SqlValue(v.get<std::int64_t>() == 1);
      if (v == "true" || v == "false") return db::SqlValue(v == "true");
      return std::nullopt;
    case Kind::dateTime:
      if (v.is_number_integer()) return db::SqlValue(DateTime::fromMillisecondsSinceEpoch(v.get<std::int64_t>()));
      if (v.is_string()) {
        if (auto d = DateTime::tryParse(v.get<std::string>())) return db::SqlValue(*d);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// For a key of two columns a and b this gives "a" = ? AND "b" = ?, in the order of
// info.primaryKey, which is also the order in which keyParams lists the values.
std::string DaoBase::keyWhere(const db::TableInfo& info) {
  std::string out;
  for (std::size_t i : info.primaryKey) {
    if (!out.empty()) out += " AND ";
    out += db::quoteIdentifier(info.columns[i].sqlName) + " = ?";
  }
  return out;
}

BulkDeletePlan DaoBase::planBulkDelete(std::string_view userColumn, std::string_view userId,
                                       const nlohmann::json* filters, const std::vector<BulkDeleteFilter>& honoured) {
  BulkDeletePlan plan;
  plan.whereSql = db::quoteIdentifier(userColumn) + " = ?";
  plan.params.push_back(db::SqlValue(std::string(userId)));
  if (!filters || !filters->is_object()) return plan;
  for (const auto& [key, value] : filters->items()) {
    auto f = std::find_if(honoured.begin(), honoured.end(), [&](const BulkDeleteFilter& h) { return h.key == key; });
    std::optional<db::SqlValue> v;
    if (f != honoured.end()) v = filterValue(*f, value);
    // v is empty both for a key no DAO entry honours and for a value of the wrong kind. The loop
    // goes on after a refusal so that every such key can be named in the warnings.
    if (!v) {
      plan.refusedKeys.push_back(key);
      continue;
    }
    // Condition and parameter are added as a pair, which keeps the placeholders in step with the
    // values: user u1 with dictId "d1" ends as two conditions and the parameters u1, d1.
    plan.whereSql += " AND " + db::quoteIdentifier(f->column) + " = ?";
    plan.params.push_back(std::move(*v));
  }
  return plan;
}

Task<int> DaoBase::bulkDeleteForServer(const db::TableInfo& info, std::string userId,
                                       std::optional<nlohmann::json> filters, std::vector<BulkDeleteFilter> honoured,
                                       std::string userColumn) {
  SQLite::Database* db = co_await connection();
  const BulkDeletePlan plan = planBulkDelete(userColumn, userId, filters ? &*filters : nullptr, honoured);
  if (!plan.applicable()) {
    for (const auto& key : plan.refusedKeys) appLogger().w("⚠️ " + daoName() + "不支持过滤字段: " + key);
    appLogger().w("⚠️ " + daoName() + " 批量删除的过滤条件无法应用，未删除任何记录");
    co_return 0;
  }
  co_return db::TableCore(*db, info, {}).deleteWhere(plan.whereSql, plan.params);
}

void DaoBase::routeError(std::exception_ptr error, const std::string& scene) {
  error = withSystemErrno(error, _db->lastSystemErrno());  // read now: the handling runs later
  std::string stack = engine::currentStackTrace();
  if (!MyDatabase::onUiThread()) {
    // A worker shares no service with the UI thread: the handling (reports, the session's user, the
    // exceptions table) runs there, over the shared database; the worker's own database stays its own.
    appLogger().e("数据库操作失败: " + scene, error, stack);
    engine::detail::postToContext(g_main_context_ref(g_main_context_default()), [error, stack, scene] {
      engine::detach(DbNotices::current()->handleDatabaseError(error, stack, scene, nullptr, nullptr));
    });
    return;
  }
  // The handling runs after this call has returned, when the database may be gone or closed. The
  // weak pointer avoids keeping it alive until then, and a closed one is passed as null.
  std::weak_ptr<MyDatabase> weak = _db->weak_from_this();
  engine::runNext([error, stack, scene, weak] {
    auto db = weak.lock();
    if (db && db->isClosed()) db.reset();
    engine::detach(DbNotices::current()->handleDatabaseError(error, stack, scene, db.get(), db));
  });
}

}  // namespace vokra
