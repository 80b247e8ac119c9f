// The merge of local and server changes, cell by cell against the table of outcomes for one local and
// one server entry of a record, the cases that several entries of one record make, and the execution
// order: the worked examples, tables without priority, and random mixes that a comparison sort over
// the pairwise rule would scramble.

#include "app/services/sync/change_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace vokra {
namespace {

// A fixed instant on a whole second. The tests derive their other times from it, so no result
// depends on the clock.
const DateTime kBase = DateTime::utc(2024, 5, 1, 8, 0, 0);

// Makes an entry with an empty record. The create time defaults to kBase because the merge tests
// vary only the update time, while the tests of the execution order pass their own.
ChangeEntryPtr change(std::string op, std::string table, std::string recordId, DateTime updated,
                      DateTime created = kBase) {
  auto e = std::make_shared<ChangeEntry>();
  // Must stay ahead of the moves below, which leave the three strings in an unspecified state.
  e->id = table + ":" + recordId + ":" + op;
  e->userId = "u1";
  e->operate = std::move(op);
  e->tblName = std::move(table);
  e->recordId = std::move(recordId);
  e->record = "{}";
  e->createTime = created;
  e->updateTime = updated;
  return e;
}

// Lists the operations as they stand after the merge, which may have rewritten them, in the order
// of the set.
std::vector<std::string> opsOf(const std::vector<ChangeEntryPtr>& set) {
  std::vector<std::string> out;
  for (const auto& e : set) out.push_back(e->operate);
  return out;
}

using Ops = std::vector<std::string>;

TEST(MergeChanges, OneLocalAndOneServerEntryOfARecord) {
  enum Rel { remoteNewer, sameTime, localNewer };
  // One row of the table: the two operations, which side is newer, and what should then be
  // uploaded and applied. A local UPDATE newer than a server DELETE is uploaded as INSERT, since
  // the server no longer has the record. A server UPDATE newer than a local DELETE is applied as
  // INSERT for the same reason on this side. A BATCH_DELETE for the same record leaves nothing to
  // send either way.
  struct Cell {
    const char* local;
    const char* remote;
    Rel rel;
    // An equal time does not always favour the server: a local DELETE against a server INSERT or
    // UPDATE is uploaded, and nothing is applied.
    Ops upload;
    Ops apply;
  };
  // On equal update times a pair that would travel both ways keeps the server's entry only.
  const std::vector<Cell> cells = {
      {"INSERT", "INSERT", remoteNewer, {}, {"UPDATE"}},
      {"INSERT", "INSERT", sameTime, {}, {"UPDATE"}},
      {"INSERT", "INSERT", localNewer, {"UPDATE"}, {}},
      {"INSERT", "UPDATE", remoteNewer, {}, {"UPDATE"}},
      {"INSERT", "UPDATE", sameTime, {}, {"UPDATE"}},
      {"INSERT", "UPDATE", localNewer, {"UPDATE"}, {}},
      {"INSERT", "DELETE", remoteNewer, {}, {"DELETE"}},
      {"INSERT", "DELETE", sameTime, {}, {"DELETE"}},
      {"INSERT", "DELETE", localNewer, {"INSERT"}, {}},
      {"UPDATE", "INSERT", remoteNewer, {}, {"UPDATE"}},
      {"UPDATE", "INSERT", sameTime, {}, {"UPDATE"}},
      {"UPDATE", "INSERT", localNewer, {"UPDATE"}, {}},
      {"UPDATE", "UPDATE", remoteNewer, {}, {"UPDATE"}},
      {"UPDATE", "UPDATE", sameTime, {}, {"UPDATE"}},
      {"UPDATE", "UPDATE", localNewer, {"UPDATE"}, {}},
      {"UPDATE", "DELETE", remoteNewer, {}, {"DELETE"}},
      {"UPDATE", "DELETE", sameTime, {}, {"DELETE"}},
      {"UPDATE", "DELETE", localNewer, {"INSERT"}, {}},
      {"DELETE", "INSERT", remoteNewer, {}, {"INSERT"}},
      {"DELETE", "INSERT", sameTime, {"DELETE"}, {}},
      {"DELETE", "INSERT", localNewer, {"DELETE"}, {}},
      {"DELETE", "UPDATE", remoteNewer, {}, {"INSERT"}},
      {"DELETE", "UPDATE", sameTime, {"DELETE"}, {}},
      {"DELETE", "UPDATE", localNewer, {"DELETE"}, {}},
      {"DELETE", "DELETE", remoteNewer, {}, {}},
      {"DELETE", "DELETE", sameTime, {}, {}},
      {"DELETE", "DELETE", localNewer, {}, {}},
      {"INSERT", "BATCH_DELETE", remoteNewer, {}, {}},
      {"INSERT", "BATCH_DELETE", sameTime, {}, {}},
      {"INSERT", "BATCH_DELETE", localNewer, {}, {}},
      {"UPDATE", "BATCH_DELETE", remoteNewer, {}, {}},
      {"UPDATE", "BATCH_DELETE", sameTime, {}, {}},
      {"UPDATE", "BATCH_DELETE", localNewer, {}, {}},
      {"DELETE", "BATCH_DELETE", remoteNewer, {}, {}},
      {"DELETE", "BATCH_DELETE", sameTime, {}, {}},
      {"DELETE", "BATCH_DELETE", localNewer, {}, {}},
  };
  // Local times are whole seconds, the server's carry milliseconds: 400 ms apart is "newer".
  const DateTime localTime = kBase;
  for (const auto& c : cells) {
    SCOPED_TRACE(std::string(c.local) + " / " + c.remote + " rel " + std::to_string(c.rel));
    // Only the server's time moves. For equal times it is the same instant in the local zone, so
    // the comparison has to go by the instant and not by the clock reading.
    const DateTime remoteTime = c.rel == remoteNewer  ? kBase.add(std::chrono::milliseconds(400))
                                : c.rel == localNewer ? kBase.subtract(std::chrono::milliseconds(400))
                                                      : kBase.toLocal();  // same instant, other zone
    // Made anew for each row, because the merge can change the operation in the entry it is given.
    auto l = change(c.local, "learningWords", "w1", localTime);
    auto r = change(c.remote, "learningWords", "w1", remoteTime);
    const auto merged = mergeChanges({l}, {r});
    EXPECT_EQ(opsOf(merged.upload), c.upload);
    EXPECT_EQ(opsOf(merged.apply), c.apply);
    // The result holds the objects that came in.
    for (const auto& e : merged.upload) EXPECT_EQ(e, l);
    // Compares the pointers, so a copy with the same contents would fail.
    for (const auto& e : merged.apply) EXPECT_EQ(e, r);
  }
}

TEST(MergeChanges, RecordsOnlyOneSideChangedPassThrough) {
  auto l = change("UPDATE", "learningWords", "w1", kBase);
  auto r1 = change("INSERT", "learningWords", "w2", kBase);
  // A BATCH_DELETE has "{}" as its record id. No local entry shares its table and id, so it passes
  // through like any other.
  auto r2 = change("BATCH_DELETE", "learningLogs", "{}", kBase);
  // Same record id in another table is another record.
  auto r3 = change("DELETE", "bookMarks", "w1", kBase.add(std::chrono::seconds(9)));
  // The two w1 entries lie in different tables. If the id alone counted, the newer server DELETE
  // of the bookmark would remove the local word update from the upload.
  const auto merged = mergeChanges({l}, {r1, r2, r3});
  EXPECT_EQ(merged.upload, (std::vector<ChangeEntryPtr>{l}));
  EXPECT_EQ(merged.apply, (std::vector<ChangeEntryPtr>{r1, r2, r3}));
  EXPECT_EQ(opsOf(merged.upload), (Ops{"UPDATE"}));
  EXPECT_EQ(opsOf(merged.apply), (Ops{"INSERT", "BATCH_DELETE", "DELETE"}));
}

TEST(MergeChanges, SeveralEntriesOfOneRecord) {
  const DateTime t0 = kBase;
  const DateTime older = t0.subtract(std::chrono::seconds(5));
  const DateTime newer = t0.add(std::chrono::seconds(5));
  {
    SCOPED_TRACE("local DELETE then INSERT against an older server UPDATE");
    auto del = change("DELETE", "learningWords", "w1", t0);
    auto ins = change("INSERT", "learningWords", "w1", t0);
    auto r = change("UPDATE", "learningWords", "w1", older);
    // The two local entries have the same time, and the later one in the list stands for both.
    // What remains is a newer local INSERT against a server UPDATE, which the table turns into an
    // UPDATE.
    const auto merged = mergeChanges({del, ins}, {r});
    EXPECT_EQ(merged.upload, (std::vector<ChangeEntryPtr>{ins}));
    // The operation is rewritten in the caller's own object, so ins no longer says INSERT after
    // the merge.
    EXPECT_EQ(ins->operate, "UPDATE");
    EXPECT_TRUE(merged.apply.empty());
  }
  {
    SCOPED_TRACE("the same against a newer server UPDATE");
    auto del = change("DELETE", "learningWords", "w1", t0);
    auto ins = change("INSERT", "learningWords", "w1", t0);
    auto r = change("UPDATE", "learningWords", "w1", newer);
    const auto merged = mergeChanges({del, ins}, {r});
    EXPECT_TRUE(merged.upload.empty());
    EXPECT_EQ(merged.apply, (std::vector<ChangeEntryPtr>{r}));
    // Shows that the local DELETE plays no part any more: measured against it, a newer server
    // UPDATE would have become an INSERT.
    EXPECT_EQ(r->operate, "UPDATE");
  }
  {
    SCOPED_TRACE("local UPDATE against an older server INSERT and a newer server UPDATE");
    auto l = change("UPDATE", "learningWords", "w1", t0);
    auto ins = change("INSERT", "learningWords", "w1", older);
    auto up = change("UPDATE", "learningWords", "w1", newer);
    // The local update is newer than the server's INSERT but older than its UPDATE. The newest
    // server entry decides, so nothing is uploaded and the older INSERT is not applied either.
    const auto merged = mergeChanges({l}, {ins, up});
    EXPECT_TRUE(merged.upload.empty());
    EXPECT_EQ(merged.apply, (std::vector<ChangeEntryPtr>{up}));
  }
  {
    SCOPED_TRACE("duplicates collapse into the last at the first one's place");
    auto a = change("UPDATE", "learningWords", "w1", t0);
    auto b = change("UPDATE", "bookMarks", "b1", t0);
    auto c = change("UPDATE", "learningWords", "w1", newer);
    const auto merged = mergeChanges({a, b, c}, {});
    // The newer entry c moves up to the place of a, ahead of b, although it came last in the
    // input.
    EXPECT_EQ(merged.upload, (std::vector<ChangeEntryPtr>{c, b}));
  }
}

// Takes the list by value because the sort works in place. Returning table and operation as text
// makes a wrong order readable when a test fails.
std::vector<std::string> tablesInOrder(std::vector<ChangeEntryPtr> entries) {
  sortByExecutionOrder(entries);
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e->tblName + " " + e->operate);
  return out;
}

TEST(ExecutionOrder, WorkedExamplesAndTiesWithinATable) {
  const DateTime t = kBase;
  const DateTime later = t.add(std::chrono::seconds(1));
  // The insert was created a second later and still goes first, so across tables the kind of
  // operation outweighs the create time.
  EXPECT_EQ(tablesInOrder({change("DELETE", "learningWords", "a", t, t), change("INSERT", "dicts", "b", t, later)}),
            (std::vector<std::string>{"dicts INSERT", "learningWords DELETE"}));
  // Between deletes the order of the tables is reversed: the words of a dictionary go before the
  // dictionary, although their entry is the later one.
  EXPECT_EQ(tablesInOrder({change("DELETE", "dicts", "a", t, t), change("DELETE", "dictWords", "b", t, later)}),
            (std::vector<std::string>{"dictWords DELETE", "dicts DELETE"}));
  auto first = change("INSERT", "learningLogs", "1", t, t);
  auto second = change("DELETE", "learningLogs", "2", t, later);
  // Passed in reverse, so the expected result cannot come from the input order. Within one table
  // the create time decides.
  std::vector<ChangeEntryPtr> logs{second, first};
  sortByExecutionOrder(logs);
  EXPECT_EQ(logs, (std::vector<ChangeEntryPtr>{first, second}));

  // Equal create times in one table: a BATCH_DELETE first, then input order.
  auto u1 = change("UPDATE", "learningWords", "1", t, t);
  auto u2 = change("INSERT", "learningWords", "2", t, t);
  auto bd = change("BATCH_DELETE", "learningWords", "{}", t, t);
  std::vector<ChangeEntryPtr> tied{u1, u2, bd};
  sortByExecutionOrder(tied);
  EXPECT_EQ(tied, (std::vector<ChangeEntryPtr>{bd, u1, u2}));

  // Parents before children, every delete after every insert and update.
  EXPECT_EQ(tablesInOrder({change("UPDATE", "learningWords", "a", t, t), change("DELETE", "users", "b", t, t),
                           change("INSERT", "learningDicts", "c", t, later), change("INSERT", "words", "d", t, later),
                           change("BATCH_DELETE", "userOpers", "{}", t, t)}),
            (std::vector<std::string>{"words INSERT", "learningDicts INSERT", "learningWords UPDATE",
                                      "userOpers BATCH_DELETE", "users DELETE"}));
}

TEST(ExecutionOrder, TablesWithoutPriorityFailWhenTheirPlaceDependsOnIt) {
  const DateTime t = kBase;
  EXPECT_EQ(getTableSyncPriority("dictWords"), 3);
  // Caught by hand because the text of the message is checked too, which EXPECT_THROW does not do.
  // FAIL is reached only if nothing was thrown.
  try {
    getTableSyncPriority("sentences");
    FAIL() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown table name: sentences");
  }
  // Alone and with distinct create times nothing needs its priority.
  EXPECT_NO_THROW(tablesInOrder({change("INSERT", "IGNORED", "a", t, t),
                                 change("INSERT", "IGNORED", "b", t, t.add(std::chrono::seconds(1)))}));
  // With equal create times in one table the order can no longer be settled by time, so the
  // missing priority becomes an error.
  EXPECT_THROW(tablesInOrder({change("INSERT", "IGNORED", "a", t, t), change("INSERT", "IGNORED", "b", t, t)}),
               std::invalid_argument);
  // Two different tables need a priority each, so one unknown name is enough to fail.
  EXPECT_THROW(tablesInOrder({change("INSERT", "sentences", "a", t, t), change("INSERT", "words", "b", t, t)}),
               std::invalid_argument);
}

TEST(ExecutionOrder, RandomMixesArePermutationsKeepingEachTablesCreateOrder) {
  const std::vector<std::string> tables = {
      "users",          "words",         "pcaProjectionConfigs", "dicts",      "dictWords",       "learningDicts",
      "learningWords",  "masteredWords", "userWrongWords",       "bookMarks",  "userStudySteps",  "dakas",
      "userOpers",      "userCowDungLogs", "userPetStates",      "meaningItems", "learningLogs",  "userStudyDailyStats",
      "userBadges"};
  const std::vector<std::string> ops = {"INSERT", "UPDATE", "DELETE", "BATCH_DELETE"};
  // The fixed seed makes the generator repeat the same numbers on each run, so a failing round can
  // be run again. The distributions may turn them into other mixes under another standard library.
  std::mt19937 rng(20240501);
  for (int round = 0; round < 10000; ++round) {
    const int n = std::uniform_int_distribution<int>(2, 40)(rng);
    std::vector<ChangeEntryPtr> entries;
    for (int i = 0; i < n; ++i) {
      // About one draw in five picks from the first six tables only, the others from the whole
      // list. Those six come up more often, so a mix is likelier to hold several entries of one of
      // them.
      const auto& table = tables[std::uniform_int_distribution<std::size_t>(0, 4)(rng) == 0
                                     ? std::uniform_int_distribution<std::size_t>(0, 5)(rng)
                                     : std::uniform_int_distribution<std::size_t>(0, tables.size() - 1)(rng)];
      // Only nine different seconds for up to 40 entries, so equal create times are common and the
      // rules for ties are really used.
      const DateTime created = kBase.add(std::chrono::seconds(std::uniform_int_distribution<int>(0, 8)(rng)));
      entries.push_back(change(ops[std::uniform_int_distribution<std::size_t>(0, 3)(rng)], table,
                               std::to_string(i), created, created));
    }
    // Remembers the input position by the entry's address, which stays the same while the sort
    // moves the pointers.
    std::map<const ChangeEntry*, std::size_t> inputAt;
    for (std::size_t i = 0; i < entries.size(); ++i) inputAt[entries[i].get()] = i;
    // Copies the pointers, not the entries, so the addresses in the sorted list can be looked up
    // in inputAt.
    auto sorted = entries;
    sortByExecutionOrder(sorted);

    ASSERT_EQ(sorted.size(), entries.size()) << "round " << round;
    std::set<const ChangeEntry*> seen;
    for (const auto& e : sorted) seen.insert(e.get());
    // With the sizes equal, no repeated pointer means that no entry was lost and replaced by
    // another one twice.
    ASSERT_EQ(seen.size(), entries.size()) << "round " << round;

    // Holds the last entry met for each table, so each entry is compared with the one before it in
    // its own table, even when other tables lie between. Checking neighbours is enough, because an
    // order that holds from one to the next holds for the whole table.
    std::map<std::string, const ChangeEntry*> lastOf;
    for (const auto& e : sorted) {
      if (auto it = lastOf.find(e->tblName); it != lastOf.end()) {
        const ChangeEntry& prev = *it->second;
        ASSERT_LE(prev.createTime, e->createTime) << "round " << round << " table " << e->tblName;
        // Input order is only required among entries of the same kind. A BATCH_DELETE may overtake
        // others with its create time, so a mixed pair is left to the next check.
        if (prev.createTime == e->createTime && (prev.operate == kLogBatchDelete) == (e->operate == kLogBatchDelete))
          ASSERT_LT(inputAt[&prev], inputAt[e.get()]) << "round " << round;
        // At equal create times a BATCH_DELETE must not follow another operation of its table; the
        // reverse order is allowed.
        if (prev.createTime == e->createTime) ASSERT_FALSE(e->operate == kLogBatchDelete && prev.operate != kLogBatchDelete);
      }
      // Set only after the checks, which still need the previous entry of this table.
      lastOf[e->tblName] = e.get();
    }
  }
}

}  // namespace
}  // namespace vokra
