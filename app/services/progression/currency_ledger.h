#pragma once
// The one way to change a learner's 智慧果 balance: each payment reads the stored balance, writes one
// ledger row with the balance after it and saves the user row, both change-logged, in one transaction.
// A failure leaves neither, and payments in flight cannot overwrite each other's balance.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
struct User;

class CurrencyLedger {
 public:
  using DatabaseSource = std::function<std::shared_ptr<MyDatabase>()>;
  explicit CurrencyLedger(DatabaseSource database);

  // The process's ledger, over the shared database.
  static CurrencyLedger& instance();

  // Pays `delta` (negative for a cost) with `reason`; returns the balance after it. Fails for an
  // unknown user or a database error, writing nothing.
  Task<std::int64_t> pay(std::string userId, std::int64_t delta, std::string reason);
  // Pays only when the learner has no ledger row with `reason` yet (a reward that is earned once);
  // nothing and no row when one exists.
  Task<std::optional<std::int64_t>> payOnce(std::string userId, std::int64_t delta, std::string reason);
  // A settlement: adds `delta` to the balance, stopping at 0, and applies `alsoChange` to the same user
  // row in the same transaction. The ledger row carries the change actually stored, so that the ledger
  // and the balance agree; none is written when that change is 0 (the user row is saved all the same).
  Task<std::int64_t> adjust(std::string userId, std::int64_t delta, std::string reason,
                            std::function<void(User&)> alsoChange);

 private:
  Task<std::optional<std::int64_t>> payIn(MyDatabase& db, std::string userId, std::int64_t delta, std::string reason,
                                          bool once);
  DatabaseSource _database;
};

}  // namespace vokra
