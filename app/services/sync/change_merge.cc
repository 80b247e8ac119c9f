/*
 * Decides which side's entry travels when a record was changed on both, and works out the order
 * for executing entries. mergeChanges() indexes the last entry per record of each side, walks the
 * server's entries, then the local ones, and collapses what was chosen twice. Entries are shared
 * objects, so an operation rewritten in the first walk is what the second walk and the caller see.
 * The ordering half groups entries by table, sorts each group and merges the groups by rank.
 */
#include "app/services/sync/change_merge.h"

#include <algorithm>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace vokra {

namespace {

constexpr std::string_view kMergeInsert = "INSERT";
constexpr std::string_view kMergeUpdate = "UPDATE";
constexpr std::string_view kMergeDelete = "DELETE";

// Strict, so equal instants are newer in neither direction, which mergeChanges() reads as a tie. A
// local 10 s against a server's 10.250 s is no tie: the server is newer.
bool isNewerChange(const ChangeEntry& a, const ChangeEntry& b) {
  return a.updateTime.microsecondsSinceEpoch() > b.updateTime.microsecondsSinceEpoch();
}

bool isDeleteOperation(std::string_view op) { return op == kMergeDelete || op == kLogBatchDelete; }

std::unordered_map<std::string, ChangeEntryPtr> indexLastByRecord(const std::vector<ChangeEntryPtr>& entries) {
  std::unordered_map<std::string, ChangeEntryPtr> index;
  index.reserve(entries.size());
  for (const auto& e : entries) index[e->recordKey()] = e;
  return index;
}

// Entries of one table, record id and operation collapse into the last of them, at the first one's place.
std::vector<ChangeEntryPtr> collapseBySetKey(std::vector<ChangeEntryPtr> set) {
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(set.size());
  std::vector<ChangeEntryPtr> out;
  out.reserve(set.size());
  for (auto& e : set) {
    // try_emplace leaves an existing place alone: keys A, B, A give `out` the second A at place 0
    // and B at place 1.
    auto [it, fresh] = at.try_emplace(e->setKey(), out.size());
    if (fresh) out.push_back(std::move(e));
    else out[it->second] = std::move(e);
  }
  return out;
}

}  // namespace

// The first walk has no branch for a server INSERT or DELETE against a local UPDATE; the second
// walk decides those. Two plain deletes match no branch in either walk, so with one entry on each
// side nothing travels.
MergedChanges mergeChanges(const std::vector<ChangeEntryPtr>& local, const std::vector<ChangeEntryPtr>& remote) {
  const auto localIndex = indexLastByRecord(local);
  const auto remoteIndex = indexLastByRecord(remote);
  std::vector<ChangeEntryPtr> upload;
  std::vector<ChangeEntryPtr> apply;
  upload.reserve(local.size());
  apply.reserve(remote.size());
  auto up = [&](const ChangeEntryPtr& e) { upload.push_back(e); };
  auto down = [&](const ChangeEntryPtr& e) { apply.push_back(e); };

  // Server entries against the local record's last entry. Where neither is newer and both would
  // otherwise travel (the device taking the server's row while the server takes the device's), the
  // server's entry alone is kept, so both sides end with one row.
  for (const auto& r : remote) {
    auto it = localIndex.find(r->recordKey());
    if (it == localIndex.end()) {
      apply.push_back(r);
      continue;
    }
    const ChangeEntryPtr& l = it->second;
    const bool rNewer = isNewerChange(*r, *l);
    const bool tie = !rNewer && !isNewerChange(*l, *r);
    const std::string_view ro = r->operate;
    const std::string_view lo = l->operate;
    if (ro == kMergeUpdate && lo == kMergeUpdate) {
      if (rNewer || tie) down(r);
      else up(l);
    } else if (ro == kMergeUpdate && lo == kMergeInsert) {
      if (rNewer || tie) {
        down(r);
      } else {
        // A server UPDATE means the server already has the row, so the local insert goes up as an
        // update.
        l->operate = kMergeUpdate;
        up(l);
      }
    } else if (ro == kMergeUpdate && lo == kMergeDelete) {
      // On equal times the local delete goes up. The second walk has no branch for a local DELETE,
      // so only one of the two travels.
      if (rNewer) {
        r->operate = kMergeInsert;
        down(r);
      } else {
        up(l);
      }
    } else if (ro == kMergeInsert && lo == kMergeInsert) {
      if (rNewer || tie) {
        r->operate = kMergeUpdate;
        down(r);
      } else {
        l->operate = kMergeUpdate;
        up(l);
      }
    } else if (ro == kMergeInsert && lo == kMergeDelete) {
      if (rNewer) down(r);
      else up(l);
    } else if (ro == kMergeDelete && lo == kMergeInsert) {
      if (rNewer || tie) down(r);
      else up(l);
    }
  }

  // Every local entry against the server record's last entry, as the first pass left both.
  for (const auto& l : local) {
    auto it = remoteIndex.find(l->recordKey());
    if (it == remoteIndex.end()) {
      upload.push_back(l);
      continue;
    }
    const ChangeEntryPtr& r = it->second;
    // Equal times fall into the else branches and go to the server, as in the first walk for the
    // pairs both handle. An entry chosen in both walks is pushed twice and collapses to one at the
    // end.
    const bool lNewer = isNewerChange(*l, *r);
    const std::string_view lo = l->operate;
    const std::string_view ro = r->operate;
    if (lo == kMergeUpdate && ro == kMergeUpdate) {
      if (lNewer) up(l);
      else down(r);
    } else if (lo == kMergeUpdate && ro == kMergeInsert) {
      if (lNewer) {
        up(l);
      } else {
        r->operate = kMergeUpdate;
        down(r);
      }
    } else if (lo == kMergeUpdate && ro == kMergeDelete) {
      if (lNewer) {
        l->operate = kMergeInsert;
        up(l);
      } else {
        down(r);
      }
    } else if (lo == kMergeInsert && ro == kMergeInsert) {
      if (lNewer) {
        l->operate = kMergeUpdate;
        up(l);
      } else {
        r->operate = kMergeUpdate;
        down(r);
      }
    } else if (lo == kMergeInsert && ro == kMergeDelete) {
      if (lNewer) up(l);
      else down(r);
    }
  }

  return MergedChanges{.upload = collapseBySetKey(std::move(upload)), .apply = collapseBySetKey(std::move(apply))};
}

int getTableSyncPriority(const std::string& localTableName) {
  static const std::unordered_map<std::string_view, int> priorities = {
      {"users", 1},          {"words", 1},           {"pcaProjectionConfigs", 1}, {"dicts", 2},
      {"dictWords", 3},      {"learningDicts", 4},   {"learningWords", 5},        {"masteredWords", 5},
      {"userWrongWords", 5}, {"bookMarks", 5},       {"userStudySteps", 5},       {"dakas", 5},
      {"userOpers", 5},      {"userCowDungLogs", 5}, {"userPetStates", 5},        {"meaningItems", 5},
      {"learningLogs", 5},   {"userStudyDailyStats", 5}, {"userBadges", 5}};
  auto it = priorities.find(localTableName);
  if (it == priorities.end()) throw std::invalid_argument("Unknown table name: " + localTableName);
  return it->second;
}

std::vector<std::size_t> executionOrder(const std::vector<ExecutionKey>& keys) {
  // The keys are views of the strings behind `keys`, which must stay alive and unchanged during
  // the call.
  std::unordered_map<std::string_view, std::size_t> tableAt;
  std::vector<std::vector<std::size_t>> tables;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = tableAt.try_emplace(*keys[i].tblName, tables.size());
    if (fresh) tables.emplace_back();
    tables[it->second].push_back(i);
  }
  const bool several = tables.size() > 1;
  std::vector<int> priority(tables.size(), 0);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    auto& q = tables[t];
    // Made first runs first; a BATCH_DELETE before what was made at its instant; then input order.
    std::stable_sort(q.begin(), q.end(), [&](std::size_t a, std::size_t b) {
      const auto ta = keys[a].createTime.microsecondsSinceEpoch();
      const auto tb = keys[b].createTime.microsecondsSinceEpoch();
      if (ta != tb) return ta < tb;
      return *keys[a].operate == kLogBatchDelete && *keys[b].operate != kLogBatchDelete;
    });
    // Comparing neighbours is enough, since the sort has put equal times side by side. With a
    // single table the lookup below matters only for its exception; the value goes unused.
    bool tie = false;
    for (std::size_t k = 1; k < q.size() && !tie; ++k)
      tie = keys[q[k - 1]].createTime.microsecondsSinceEpoch() == keys[q[k]].createTime.microsecondsSinceEpoch();
    if (several || tie) priority[t] = getTableSyncPriority(*keys[q.front()].tblName);
  }
  if (!several) return tables.empty() ? std::vector<std::size_t>{} : std::move(tables.front());

  // Among the tables' heads: inserts and updates before deletes, parents first among the former,
  // children first among the latter; then create time, then input order.
  auto rank = [&](std::size_t t, std::size_t pos) {
    // Tuples compare left to right and false sorts before true, so a delete waits for inserts and
    // updates at other heads. The negated priority turns the table order round: a delete in
    // dictWords ranks -3 and runs before one in dicts at -2.
    const std::size_t i = tables[t][pos];
    const bool del = isDeleteOperation(*keys[i].operate);
    return std::tuple(del, del ? -priority[t] : priority[t], keys[i].createTime.microsecondsSinceEpoch(), i);
  };
  std::vector<std::size_t> next(tables.size(), 0);
  auto later = [&](std::size_t a, std::size_t b) { return rank(a, next[a]) > rank(b, next[b]); };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heads(later);
  for (std::size_t t = 0; t < tables.size(); ++t) heads.push(t);
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  // Only heads compete, so a table's own order holds even with a delete in front: if dicts has
  // DELETE then INSERT and learningWords one UPDATE, the UPDATE runs first, then the DELETE, then
  // the INSERT.
  while (!heads.empty()) {
    const std::size_t t = heads.top();
    // Popped before next[t] moves on: `later` reads `next`, and changing it for a table still in
    // the heap would break the heap's order.
    heads.pop();
    order.push_back(tables[t][next[t]]);
    if (++next[t] < tables[t].size()) heads.push(t);
  }
  return order;
}

// The keys point at strings inside the entries, which stay put when the pointers move. The order
// is complete before the first move, so an unknown table's exception leaves `entries` as it was.
void sortByExecutionOrder(std::vector<ChangeEntryPtr>& entries) {
  std::vector<ExecutionKey> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back({&e->tblName, &e->operate, e->createTime});
  const auto order = executionOrder(keys);
  std::vector<ChangeEntryPtr> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace vokra
