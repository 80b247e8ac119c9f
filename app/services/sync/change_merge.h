#pragma once
// Merging the learner's pending local changes with the server's changes of one user-data sync, and
// the order in which each side is then executed. Pure: no database, no network.
//
// Both sides arrive as change entries under local table names. The merge decides, record by record,
// which local entries go up (the upload set) and which server entries are written locally (the apply
// set), rewriting an entry's operation where a plain replay would be wrong (an update meeting a
// deleted row becomes an insert, two inserts of one row become an update). The entries in the result
// are the objects that came in; a rewritten one carries its new operation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/util/date_time.h"

namespace vokra {

inline constexpr const char* kLogBatchDelete = "BATCH_DELETE";

// One local change-log row or one server change. Local times are whole seconds, the server's carry
// milliseconds; both are compared as instants.
struct ChangeEntry {
  std::string id;
  std::string userId;
  std::int64_t version = 0;
  std::string operate;  // INSERT, UPDATE, DELETE; BATCH_DELETE on server entries only
  std::string tblName;  // local (camel-case) name
  std::string recordId;
  std::string record;  // the row as JSON text (filters for BATCH_DELETE)
  DateTime createTime = DateTime::fromMicrosecondsSinceEpoch(0, true);
  DateTime updateTime = DateTime::fromMicrosecondsSinceEpoch(0, true);

  std::string recordKey() const { return tblName + "|" + recordId; }
  std::string setKey() const { return tblName + "|" + recordId + "|" + operate; }
};
using ChangeEntryPtr = std::shared_ptr<ChangeEntry>;

struct MergedChanges {
  std::vector<ChangeEntryPtr> upload;  // local entries to send
  std::vector<ChangeEntryPtr> apply;   // server entries to write
};

// `local` in change-log order (oldest first), `remote` in the server's order. A record only one side
// changed passes through unchanged. When both changed it, the newer update time wins; on equal times
// the server's entry is the one kept, so that both sides end with the same row.
MergedChanges mergeChanges(const std::vector<ChangeEntryPtr>& local, const std::vector<ChangeEntryPtr>& remote);

// 1 users, words, pcaProjectionConfigs; 2 dicts; 3 dictWords; 4 learningDicts; 5 the learner's tables.
// Any other name throws std::invalid_argument("Unknown table name: <name>").
int getTableSyncPriority(const std::string& localTableName);

// What the execution order reads of an entry.
struct ExecutionKey {
  const std::string* tblName;
  const std::string* operate;
  DateTime createTime;
};

// The order to execute entries in, as indices into `keys`: within a table by create time (a
// BATCH_DELETE first on equal times, then input order); across tables every insert and update before
// every delete, parents first among the former and children first among the latter. Built by merging
// the tables' queues rather than by sorting with a pairwise rule, which is not an order over such
// mixes. A table without priority fails (getTableSyncPriority) as soon as its place depends on it:
// beside another table, or on two of its own entries with one create time.
std::vector<std::size_t> executionOrder(const std::vector<ExecutionKey>& keys);

// Reorders the entries by executionOrder.
void sortByExecutionOrder(std::vector<ChangeEntryPtr>& entries);

}  // namespace vokra
