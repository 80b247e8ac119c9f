/*
 * Moves a learner's balance inside one database transaction: read the user row, work out the new
 * balance, insert the log row, save the user. pay and payOnce both go through payIn and differ in
 * its once flag; adjust runs a transaction of its own because it stops at 0 and may change further
 * fields of the row. The database is asked for anew on each call and held by the coroutine until
 * the transaction ends. An unknown user throws before anything is written.
 */
#include "app/services/progression/currency_ledger.h"

#include <algorithm>
#include <stdexcept>

#include "app/db/dao/progression_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "engine/async/task.h"

namespace vokra {

CurrencyLedger::CurrencyLedger(DatabaseSource database) : _database(std::move(database)) {}

CurrencyLedger& CurrencyLedger::instance() {
  static CurrencyLedger ledger([] { return MyDatabase::instance(); });
  return ledger;
}

Task<std::int64_t> CurrencyLedger::pay(std::string userId, std::int64_t delta, std::string reason) {
  auto db = _database();
  // The dereference relies on payIn giving an empty result just for once = true, which is not
  // passed here.
  co_return *(co_await payIn(*db, std::move(userId), delta, std::move(reason), false));
}

Task<std::optional<std::int64_t>> CurrencyLedger::payOnce(std::string userId, std::int64_t delta,
                                                         std::string reason) {
  auto db = _database();
  co_return co_await payIn(*db, std::move(userId), delta, std::move(reason), true);
}

Task<std::int64_t> CurrencyLedger::adjust(std::string userId, std::int64_t delta, std::string reason,
                                          std::function<void(User&)> alsoChange) {
  auto db = _database();
  // The lambda captures by reference; userId, reason and alsoChange stay alive in this coroutine's
  // frame because the transaction is awaited here.
  co_return co_await db->transaction([&]() -> Task<std::int64_t> {
    co_await db->connection();
    auto user = co_await db->dao<UsersDao>().getUserById(userId);
    if (!user) throw std::runtime_error("没有这个用户：" + userId);
    const std::int64_t balance = std::max<std::int64_t>(0, user->cowDung + delta);
    // The change that really takes place, which differs from delta when the floor cuts in: a
    // balance of 5 with delta -8 gives balance 0 and stored -5.
    const std::int64_t stored = balance - user->cowDung;
    if (stored != 0) {
      const DateTime now = AppClock::now();
      co_await db->dao<UserCowDungLogsDao>().insertEntity(UserCowDungLog{.id = newUuid(),
                                                                         .userId = userId,
                                                                         .delta = stored,
                                                                         .cowDung = balance,
                                                                         .theTime = now,
                                                                         .reason = reason,
                                                                         .createTime = now,
                                                                         .updateTime = now},
                                                          true);
    }
    user->cowDung = balance;
    // Runs after the new balance is set and before the save, so its edits go into the same write.
    // It must leave cowDung alone, since the log row above already carries the balance.
    if (alsoChange) alsoChange(*user);
    co_await db->dao<UsersDao>().saveUser(std::move(*user), true);
    co_return balance;
  });
}

Task<std::optional<std::int64_t>> CurrencyLedger::payIn(MyDatabase& db, std::string userId, std::int64_t delta,
                                                        std::string reason, bool once) {
  co_return co_await db.transaction([&]() -> Task<std::optional<std::int64_t>> {
    co_await db.connection();
    // Tested in the same transaction as the insert it guards. The reason text is the key, so a
    // reworded reason counts as one not yet paid.
    if (once && db.userCowDungLogs().selectFirst(R"(WHERE "user_id" = ? AND "reason" = ?)", {userId, reason}))
      co_return std::nullopt;
    auto user = co_await db.dao<UsersDao>().getUserById(userId);
    if (!user) throw std::runtime_error("没有这个用户：" + userId);
    const std::int64_t balance = user->cowDung + delta;
    const DateTime now = AppClock::now();
    co_await db.dao<UserCowDungLogsDao>().insertEntity(UserCowDungLog{.id = newUuid(),
                                                                      .userId = userId,
                                                                      .delta = delta,
                                                                      .cowDung = balance,
                                                                      .theTime = now,
                                                                      .reason = reason,
                                                                      .createTime = now,
                                                                      .updateTime = now},
                                                       true);
    user->cowDung = balance;
    co_await db.dao<UsersDao>().saveUser(std::move(*user), true);
    co_return balance;
  });
}

}  // namespace vokra
