// A sync-history entry's JSON shape and text form, and the history's queue over a store whose reads
// take time: overlapping operations each see the other's change.

#include "app/services/sync/sync_log.h"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "app/services/sync/sync_log_service.h"
#include "app/util/completion.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;

// Made after the test process has set its time zone.
DateTime startTime() { return DateTime::local(2024, 3, 10, 9, 30, 0); }

// An unset field is written as null instead of being left out, and reading a null back must give
// an unset field again, or the round trip would not compare equal.
TEST(SyncLogJson, EveryKeyIsWrittenNullsIncludedAndReadBack) {
  const DateTime kStart = startTime();
  SyncLog open{.id = "a1", .startTime = kStart, .userId = "u1", .appVersion = "2.1.0"};
  const json j = open.toJson();
  // Nine unset fields, listed below, plus id, startTime, success, userId and appVersion make 14.
  EXPECT_EQ(j.size(), 14u);
  for (const char* key : {"endTime", "durationMs", "errorMessage", "uploadCount", "downloadCount", "uploadDetails",
                          "downloadDetails", "dbVersion", "sysDbVersion"}) {
    ASSERT_TRUE(j.contains(key)) << key;
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  EXPECT_EQ(j["startTime"], "2024-03-10T09:30:00.000");
  EXPECT_EQ(j["success"], false);
  EXPECT_EQ(SyncLog::fromJson(j), open);

  SyncLog done = open;
  done.endTime = kStart.add(std::chrono::milliseconds(1234));
  done.durationMs = 1234;
  done.success = true;
  done.uploadCount = 3;
  done.downloadCount = 5;
  done.uploadDetails = SyncDetails{{"learningWords", {{"UPDATE", 3}}}};
  done.downloadDetails = SyncDetails{{"words", {{"INSERT", 4}, {"DELETE", 1}}}};
  done.dbVersion = 42;
  done.sysDbVersion = 7;
  // Plain json keeps its keys sorted, so this comparison looks at the counts and ignores their
  // order.
  EXPECT_EQ(json(done.toJson()["uploadDetails"]), json::parse(R"({"learningWords":{"UPDATE":3}})"));
  // Going through the dumped text checks what a store would hold, and parsing with ordered_json
  // keeps the key order of that text.
  EXPECT_EQ(SyncLog::fromJson(nlohmann::ordered_json::parse(done.toJson().dump())), done);
}

// The detail sheet lists tables and operations as the run counted them, so the stored text keeps that
// order, and the keys stand in the order of the record's fields.
TEST(SyncLogJson, KeysAndCountsKeepTheirOrderInTheStoredText) {
  // The five calls leave words with UPDATE 2 and INSERT 1, as the second words/UPDATE raises the
  // existing count in place instead of adding an entry.
  SyncDetails counted;
  for (const auto& [table, op] : std::vector<std::pair<std::string, std::string>>{
           {"words", "UPDATE"}, {"dakas", "INSERT"}, {"words", "INSERT"}, {"words", "UPDATE"}, {"bookMarks", "DELETE"}})
    addSyncCount(counted, table, op);
  // Merging adds to what is there and appends what is new: dakas INSERT becomes 1 + 3 = 4 and
  // stays ahead of the new UPDATE, and users goes to the end.
  addSyncCounts(counted, SyncDetails{{"users", {{"UPDATE", 1}}}, {"dakas", {{"UPDATE", 2}, {"INSERT", 3}}}});
  const SyncDetails expected{{"words", {{"UPDATE", 2}, {"INSERT", 1}}},
                             {"dakas", {{"INSERT", 4}, {"UPDATE", 2}}},
                             {"bookMarks", {{"DELETE", 1}}},
                             {"users", {{"UPDATE", 1}}}};
  EXPECT_EQ(counted, expected);

  const SyncLog done{.id = "a1", .startTime = startTime(), .success = true, .uploadDetails = counted,
                     .downloadDetails = SyncDetails{{"words", {{"INSERT", 4}, {"DELETE", 1}}}}};
  const std::string text = done.toJson().dump();
  std::vector<std::string> keys;
  // Parsing with plain json would sort the keys and hide a wrong order.
  const auto written = nlohmann::ordered_json::parse(text);
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "startTime", "endTime", "durationMs", "success", "errorMessage",
                                            "uploadCount", "downloadCount", "uploadDetails", "downloadDetails",
                                            "userId", "dbVersion", "sysDbVersion", "appVersion"}));
  // The raw text is searched because it also shows the order inside the nested objects.
  EXPECT_NE(text.find(R"("uploadDetails":{"words":{"UPDATE":2,"INSERT":1},"dakas":{"INSERT":4,"UPDATE":2},)"
                      R"("bookMarks":{"DELETE":1},"users":{"UPDATE":1}},"downloadDetails":{"words":{"INSERT":4,"DELETE":1}})"),
            std::string::npos)
      << text;
  EXPECT_NE(done.toString().find(R"(uploadDetails: {"words":{"UPDATE":2,"INSERT":1},"dakas")"), std::string::npos);
}

TEST(SyncLogJson, OnlyIdStartAndSuccessAreRequired) {
  const auto minimal = SyncLog::fromJson(json::parse(R"({"id":"x","startTime":"2024-03-10T09:30:00","success":true})"));
  EXPECT_EQ(minimal.id, "x");
  EXPECT_TRUE(minimal.success);
  EXPECT_FALSE(minimal.endTime || minimal.durationMs || minimal.userId);
  // In turn: no id, no startTime, no success, a null startTime, and an array instead of an object.
  // A required key must hold a value, not merely be present.
  for (const char* text : {R"({"startTime":"2024-03-10T09:30:00","success":true})", R"({"id":"x","success":true})",
                           R"({"id":"x","startTime":"2024-03-10T09:30:00"})", R"({"id":"x","startTime":null,"success":true})",
                           R"([1])"}) {
    EXPECT_ANY_THROW(SyncLog::fromJson(json::parse(text))) << text;
  }
}

TEST(SyncLogJson, WarningsAndTheTextForm) {
  const DateTime kStart = startTime();
  // Whether a failed run is a warning depends on its message: this one makes it so, 网络错误 below
  // does not.
  SyncLog log{.id = "a1", .startTime = kStart, .errorMessage = "学习记录不一致，下次同步时自动修复"};
  EXPECT_TRUE(log.isWarning());
  log.success = true;
  EXPECT_FALSE(log.isWarning()) << "a success is never a warning";
  log.success = false;
  log.errorMessage = "网络错误";
  EXPECT_FALSE(log.isWarning());
  // The text form prints unset values as null and leaves out userId, endTime and the error message
  // itself, which shows only through isWarning.
  EXPECT_EQ(log.toString(),
            "SyncLog(id: a1, startTime: 2024-03-10T09:30:00.000, success: false, isWarning: false, durationMs: null, "
            "upload: null, download: null, dbVersion: null, sysDbVersion: null, appVersion: null, uploadDetails: null, "
            "downloadDetails: null)");
  // The printed prefix is SyncStatus, not the C++ type name.
  EXPECT_EQ(toString(SyncRunStatus::failed), "SyncStatus.failed");
}

// A store whose every read waits until the test lets it go.
class SlowStore final : public SyncLogStore {
 public:
  std::optional<std::string> value;
  // Reads still waiting, oldest first. Its size tells a test how many operations have reached the
  // store.
  std::deque<Completion<bool>> reads;
  int writes = 0;
  Task<std::optional<std::string>> read() override {
    reads.emplace_back();
    // Waits on a copy held in the coroutine frame, because releaseNextRead removes the deque's
    // element before completing it. The value is fetched only after the wait, so a read sees what
    // is stored at its release, not at its call.
    co_await Completion<bool>(reads.back()).wait();
    co_return value;
  }
  Task<void> write(std::string v) override {
    value = std::move(v);
    ++writes;
    co_return;
  }
  // Unlike write, this throws when nothing has been stored yet.
  Task<void> overwriteExisting(std::string v) override {
    if (!value) throw std::runtime_error("本地参数不存在: sync_logs");
    value = std::move(v);
    co_return;
  }
  // Needs at least one waiting read. The entry is popped before it is completed, since completing
  // can resume the reader at once and let the next operation queue a read of its own.
  void releaseNextRead() {
    auto next = reads.front();
    reads.pop_front();
    next.complete(true);
  }
};

// If both operations read at once, each would hold the original two entries and the later write
// would undo the other: the save would bring "old" back, or the delete would lose the run's
// result.
TEST(SyncLogQueue, ADeleteAndARunsSaveThatOverlapKeepEachOthersChange) {
  const auto now = DateTime::now();
  auto store = std::make_shared<SlowStore>();
  store->value = json::array({SyncLog{.id = "old", .startTime = now}.toJson(),
                              SyncLog{.id = "run", .startTime = now}.toJson()})
                     .dump();
  SyncLogService service(store);
  bool deleted = false, completed = false;
  // The callback also runs when the task fails and ignores the exception, so the flag shows only
  // that the task ended. The stored text checked at the end shows that it worked.
  engine::startTask(service.deleteLog("old"), [&](std::exception_ptr) { deleted = true; });
  engine::startTask(service.completeSync("run", SyncCompletion{.uploadCount = 2}), [&](std::exception_ptr) { completed = true; });
  ASSERT_EQ(store->reads.size(), 1u) << "the save waits for the delete before it reads";
  // This one release lets the delete finish and the save start its read, which is why one read is
  // waiting again below.
  store->releaseNextRead();
  EXPECT_TRUE(deleted);
  ASSERT_EQ(store->reads.size(), 1u);
  store->releaseNextRead();
  EXPECT_TRUE(completed);

  const auto stored = json::parse(*store->value);
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  EXPECT_EQ(stored[0]["id"], "run");
  EXPECT_EQ(stored[0]["success"], true);
  EXPECT_EQ(stored[0]["uploadCount"], 2);
}

TEST(SyncLogQueue, TheHistoryReadsCountsBackInTheOrderItSavedThem) {
  const auto now = DateTime::now();
  auto store = std::make_shared<SlowStore>();
  store->value = nlohmann::ordered_json::array({SyncLog{.id = "run", .startTime = now}.toJson()}).dump();
  SyncLogService service(store);
  const SyncDetails counted{{"words", {{"UPDATE", 1}, {"INSERT", 2}}}, {"dakas", {{"INSERT", 1}}}};
  bool completed = false;
  engine::startTask(service.completeSync("run", SyncCompletion{.uploadCount = 4, .uploadDetails = counted}),
                    [&](std::exception_ptr) { completed = true; });
  store->releaseNextRead();
  ASSERT_TRUE(completed);
  std::vector<SyncLog> logs;
  bool read = false;
  // The service and the result vector are passed as parameters, not captured: captures live in the
  // temporary lambda, which is gone after this statement while the task still waits for its read.
  // Both references point to locals that outlive the task.
  engine::startTask([](SyncLogService& s, std::vector<SyncLog>& out) -> Task<void> { out = co_await s.getAllLogs(); }(
                        service, logs),
                    [&](std::exception_ptr) { read = true; });
  // The history has its own read to release, separate from the one completeSync used.
  store->releaseNextRead();
  ASSERT_TRUE(read);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs.front().uploadDetails, counted);
}

}  // namespace
}  // namespace vokra
