/*
 * Carries the device's pending changes to the server and clears them from the change log as they
 * are accepted. prepareUpload completes, checks and sorts the set; upload later turns it into JSON
 * records, cuts these into batches and posts them in order, since each post needs the version the
 * previous one returned. Heavy conversions run on a worker while the coroutine waits, and large
 * deletes are sliced. One process-wide flag keeps a second upload from starting while one is under
 * way.
 */
#include "app/services/sync/sync_upload.h"

#include <set>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/db/server_table_names.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/model/system_user.h"
#include "app/services/sync/sync_apply.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/sync_versions.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "engine/async/runtime.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

using nlohmann::json;

constexpr const char* kRawDictName = "生词本";
constexpr const char* kMasteredDictName = "已掌握";

// Held by the upload phase under way, for the whole process.
bool userUploadRunning = false;

// Goes through the epoch milliseconds, so a local and a UTC time of the same instant give the same
// text and anything finer than a millisecond is dropped.
std::string utcMillisText(const DateTime& t) {
  return DateTime::fromMillisecondsSinceEpoch(t.millisecondsSinceEpoch(), true).toIso8601String();
}

// Removes change-log rows inside the caller's transaction, a few hundred per statement, letting the
// loop run between statements: thousands of deletes at once keep the window from drawing.
Task<void> deleteLogsLettingLoopRun(MyDatabase& db, const std::vector<std::string>& ids) {
  // 1,200 ids go as 500, 500 and 200, with a pause before the second and the third statement.
  constexpr std::size_t kIdsPerSlice = 500;
  if (ids.size() <= kIdsPerSlice) {
    co_await db.dao<UserDbLogsDao>().deleteUserDbLogsByIds(ids);
    co_return;
  }
  // Keeps other database work waiting while the loop runs between the statements, so that nothing
  // else slips into the caller's open transaction.
  MyDatabase::SliceHold hold(db);
  for (std::size_t at = 0; at < ids.size(); at += kIdsPerSlice) {
    if (at > 0) co_await hold.letLoopRun(ApplySlices{}.pause);
    const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kIdsPerSlice));
    co_await db.dao<UserDbLogsDao>().deleteUserDbLogsByIds(
        std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(at), end));
  }
}

// Joins texts that are already JSON, so nothing is parsed or escaped again. Two records of 10
// bytes give 23: the brackets, 20 bytes of records and one comma, as splitLogsForUpload counts
// them.
std::string joinedBody(const std::vector<UploadRecord>& batch) {
  std::string body = "[";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) body += ',';
    body += batch[i].json;
  }
  body += ']';
  return body;
}

}  // namespace

UserDataUploader::Collaborators UserDataUploader::appCollaborators() {
  Collaborators c;
  c.database = [] { return MyDatabase::instance(); };
  c.post = [](std::int64_t expected, std::string userId, std::string body) {
    return SyncEndpoints(*Api::client()).syncUserDbBody(expected, userId, std::move(body));
  };
  c.progress = [](std::int64_t done, std::int64_t total) {
    SyncStatus::instance().progress.set(SyncProgress{.stage = "UPLOADING CHANGES", .done = done, .total = total});
  };
  return c;
}

UserDataUploader::UserDataUploader(Collaborators collaborators) : _c(std::move(collaborators)) {}

// Works in three steps: a worker collects the book ids, then each book is loaded and an INSERT
// appended, and a worker drops duplicates. The set is changed in place, so it must stay alive and
// untouched by others until the task ends.
Task<void> UserDataUploader::ensureParentDictsLogs(std::vector<ChangeEntryPtr>& uploadSet, std::string userId) {
  auto& log = Global::logger();
  // A set of tens of thousands of records is read on a worker while the loop draws.
  std::vector<std::string> ids = co_await engine::runInBackground([&uploadSet] {
    // found keeps the ids in first-seen order; noted lets each through once, so a book named by a
    // thousand dictWords is loaded once.
    std::vector<std::string> found;
    std::unordered_set<std::string> noted;
    auto note = [&](std::string id) {
      if (noted.insert(id).second) found.push_back(std::move(id));
    };
    for (const auto& e : uploadSet) {
      if (e->tblName == "dicts") {
        note(e->recordId);
      } else if (e->tblName == "dictWords" || e->tblName == "learningDicts") {
        const json record = boundedJson::parseOrDiscarded(e->record);
        if (!record.is_object()) continue;
        auto it = record.find("dictId");
        if (it == record.end() || it->is_null()) continue;
        // A dictId that is not text is taken by its JSON form: the number 42 becomes the id "42".
        note(it->is_string() ? it->get<std::string>() : it->dump());
      }
    }
    return found;
  });
  if (ids.empty()) co_return;

  auto db = _c.database();
  for (const auto& id : ids) {
    std::exception_ptr failure;
    try {
      auto dict = co_await db->dao<DictsDao>().findById(id);
      if (!dict) continue;
      const bool guest = dict->ownerId == kGuestUserId;
      if (dict->ownerId != userId && !guest) continue;
      if (dict->name == kRawDictName || dict->name == kMasteredDictName || dict->ownerId == kSystemUserId) continue;
      // Saved before the entry is built, so that the local row and the uploaded record both name
      // the learner as owner.
      if (guest) {
        dict->ownerId = userId;
        co_await db->dao<DictsDao>().saveEntity(*dict, false);
      }
      uploadSet.push_back(std::make_shared<ChangeEntry>(ChangeEntry{.id = newUuid(),
                                                                    .userId = userId,
                                                                    .version = 0,
                                                                    .operate = "INSERT",
                                                                    .tblName = "dicts",
                                                                    .recordId = dict->id,
                                                                    .record = dict->toJson().dump(),
                                                                    .createTime = dict->createTime,
                                                                    .updateTime = dict->createTime}));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) log.e("❌ 补全词书日志失败 (ID: " + id + "): " + engine::describeError(failure), failure);
  }
  // The first entry of a table, record and operation stays.
  co_await engine::runInBackground([&uploadSet] {
    // Added entries stand at the end, so an INSERT that was already in the set wins over the one
    // added for the same book. An UPDATE of that book has another key and stays beside the INSERT.
    std::unordered_set<std::string> seen;
    std::vector<ChangeEntryPtr> unique;
    unique.reserve(uploadSet.size());
    for (auto& e : uploadSet)
      if (seen.insert(e->setKey()).second) unique.push_back(std::move(e));
    uploadSet = std::move(unique);
  });
}

// prepareUpload runs this after ensureParentDictsLogs, so it also covers the added books. The
// first forbidden entry throws and ends the check.
void UserDataUploader::checkSecurity(const std::vector<ChangeEntryPtr>& uploadSet) {
  for (const auto& e : uploadSet) {
    if (e->tblName != "dicts" || e->operate != "INSERT") continue;
    const json record = boundedJson::parseOrDiscarded(e->record);
    if (!record.is_object()) continue;
    const std::string name = record.value("name", json()).is_string() ? record["name"].get<std::string>() : "";
    const std::string owner = record.value("ownerId", json()).is_string() ? record["ownerId"].get<std::string>() : "";
    if (name == kRawDictName || name == kMasteredDictName || owner == kSystemUserId)
      throw SyncDataSecurityException("数据安全违规: 禁止通过同步创建核心/系统词书！名称=[" + name + "], 拥有者=[" + owner +
                                      "]。请检查本地数据生成逻辑。");
  }
}

std::vector<UploadRecord> UserDataUploader::toUploadRecords(const std::vector<ChangeEntryPtr>& entries) {
  std::vector<UploadRecord> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    // ordered_json writes the keys in the order they are set here; plain json would sort them by
    // name.
    nlohmann::ordered_json j;
    j["id"] = e->id;
    j["userId"] = e->userId;
    j["version"] = e->version;
    j["operate"] = e->operate;
    j["tblName"] = localTableNameToRemote(e->tblName);
    j["recordId"] = e->recordId;
    // The record is JSON text put in as a string, so its quotes are escaped and the result is
    // longer than the record itself; the batch limit counts that longer text.
    j["record"] = e->record;
    j["createTime"] = utcMillisText(e->createTime);
    j["updateTime"] = utcMillisText(e->updateTime);
    out.push_back(UploadRecord{.id = e->id, .json = j.dump()});
  }
  return out;
}

// Three records of 1,000,000 bytes under the 2,097,152 limit: the first makes 1,000,002, the
// second with its comma 2,000,003, the third would make 3,000,004 and opens a new batch. Order is
// kept, and no records give no batches.
std::vector<std::vector<UploadRecord>> UserDataUploader::splitLogsForUpload(const std::vector<UploadRecord>& records) {
  std::vector<std::vector<UploadRecord>> batches;
  std::vector<UploadRecord> current;
  std::size_t size = 2;
  for (const auto& r : records) {
    const std::size_t cost = r.json.size() + (current.empty() ? 0 : 1);
    if (!current.empty() && (size + cost > kUploadBatchMaxBytes || current.size() >= kUploadBatchMaxRecords)) {
      batches.push_back(std::move(current));
      current.clear();
      size = 2;
    }
    current.push_back(r);
    size += cost;
  }
  if (!current.empty()) batches.push_back(std::move(current));
  return batches;
}

Task<std::int64_t> UserDataUploader::upload(UserDataUpload up) {
  auto& log = Global::logger();
  // No co_await lies between this test and setting the flag, so two runs on one loop cannot both
  // pass. The throw comes before the guard exists and so leaves the running upload's flag set.
  if (userUploadRunning) {
    log.e("⚠️ [CONCURRENCY SHIELD] 拦截到并发的网络同步请求，userId: " + up.userId +
          ", 期望版本: " + std::to_string(up.serverVersion));
    throw std::runtime_error("同步操作已在进行中，请勿重复发起");
  }
  userUploadRunning = true;
  // Clears the flag on every way out: a return, an exception, or destruction of the suspended
  // coroutine.
  struct UploadGuardRelease {
    ~UploadGuardRelease() { userUploadRunning = false; }
  } release;

  auto db = _c.database();
  if (!up.droppedIds.empty()) {
    co_await db->transaction([&]() -> Task<void> { co_await deleteLogsLettingLoopRun(*db, up.droppedIds); });
    log.i("🧹 本次同步已作废 " + std::to_string(up.droppedIds.size()) + " 条本地日志行（已被新日志或服务端数据覆盖）");
  }

  // Tens of thousands of entries take long to write out as JSON: off the main loop, which the run holds
  // no other use of meanwhile.
  const std::vector<UploadRecord> records =
      co_await engine::runInBackground([entries = up.entries] { return toUploadRecords(entries); });
  const auto batches = splitLogsForUpload(records);
  const std::size_t m = batches.size();
  if (m > 1)
    log.i("📦 待上传日志共 " + std::to_string(records.size()) + " 条，切成 " + std::to_string(m) + " 批串行上传");
  const auto total = static_cast<std::int64_t>(records.size());
  // expected follows the server and goes with the next post; stored is what this device may claim
  // to have applied. They differ when the server holds changes that are not here yet.
  std::int64_t expected = up.serverVersion;
  std::int64_t stored = up.storedVersion;
  std::int64_t done = 0;
  std::unordered_set<std::string> uploaded;
  for (std::size_t i = 0; i < m; ++i) {
    const auto& batch = batches[i];
    if (_c.progress) _c.progress(done, total);
    const Result<std::int64_t> answer = co_await _c.post(expected, up.userId, joinedBody(batch));
    // Tested before success, because a conflict must reach the caller as an exception while
    // another refusal ends quietly. Batches accepted earlier stay committed either way.
    if (answer.code == "DB_VERSION_NOT_MATCH")
      throw DbVersionNotMatchException(answer.msg.value_or("服务端同步版本号已变化，需要重取版本号重试"));
    if (!answer.success) {
      const std::string message = "第 " + std::to_string(i + 1) + "/" + std::to_string(m) + " 批上传失败（" +
                                  std::to_string(batch.size()) + " 条）: " + answer.msg.value_or("") +
                                  "（本地数据已保存，剩余批次将在下次同步时重试）";
      log.e("❌ " + message);
      // Skips the final cleanup, so the entries of this and later batches remain in the log.
      co_return expected;
    }
    if (!answer.data) throw std::runtime_error("上传成功但服务端未返回新版本号");
    // With stored and expected at 7 and an answer of 8, stored becomes 8. With stored 5 and
    // expected 7 it stays 5, and the warning below follows.
    stored = sync_versions::afterBatch(stored, expected, *answer.data);
    if (stored != *answer.data)
      log.w("⚠️ 服务端返回的版本 " + std::to_string(*answer.data) + " 超出本批所能产生的版本，只记到 " +
            std::to_string(stored));
    expected = *answer.data;
    std::vector<std::string> ids;
    ids.reserve(batch.size());
    // Includes entries made by ensureParentDictsLogs; their ids are new and were not written to
    // the change log there, so deleting them removes nothing.
    for (const auto& r : batch) ids.push_back(r.id);
    co_await db->transaction([&]() -> Task<void> {
      const DateTime now = AppClock::now();
      co_await db->dao<UserDbVersionsDao>().saveEntity(
          UserDbVersion{.userId = up.userId, .version = stored, .createTime = now, .updateTime = now});
      co_await deleteLogsLettingLoopRun(*db, ids);
    });
    uploaded.insert(ids.begin(), ids.end());
    done += static_cast<std::int64_t>(batch.size());
    if (_c.progress) _c.progress(done, total);
  }
  // What the batches removed is gone already; the rest of what was read goes now.
  std::vector<std::string> rest;
  // Reached only when no batch was refused. With entries 1 to 5 read and 2 and 4 uploaded, 1, 3
  // and 5 are deleted here.
  for (const auto& id : up.readIds)
    if (!uploaded.count(id)) rest.push_back(id);
  co_await db->transaction([&]() -> Task<void> { co_await deleteLogsLettingLoopRun(*db, rest); });
  co_return expected;
}

namespace {

class AppUserDataSyncPhases final : public UserDataSyncPhases {
 public:
  Task<std::vector<ChangeEntryPtr>> prepareUpload(std::vector<ChangeEntryPtr> uploadSet, std::string userId) override {
    UserDataUploader uploader(UserDataUploader::appCollaborators());
    co_await uploader.ensureParentDictsLogs(uploadSet, userId);
    // Checked, ordered and converted once here, on a worker, so that a table the server does not know
    // fails the run before the apply.
    co_await engine::runInBackground([&uploadSet] {
      UserDataUploader::checkSecurity(uploadSet);
      sortByExecutionOrder(uploadSet);
      // The records are thrown away: only an exception matters here, and upload converts again.
      UserDataUploader::toUploadRecords(uploadSet);
    });
    co_return uploadSet;
  }
  Task<UserDataApplyOutcome> applyRemote(std::vector<ChangeEntryPtr> applySet, std::int64_t version,
                                         std::string userId) override {
    auto c = UserDataApply::appCollaborators();
    // Hands the apply a core-data check that runs on a UserDbSync built for the one call, with
    // only its database collaborator set.
    c.validateCoreData = [](std::string id) -> Task<void> {
      UserDbSync::Collaborators sc;
      sc.database = [] { return MyDatabase::instance(); };
      UserDbSync sync(std::move(sc));
      co_await sync.validateCoreData(std::move(id));
    };
    UserDataApply apply(std::move(c));
    co_return co_await apply.apply(std::move(applySet), version, std::move(userId));
  }
  Task<std::int64_t> upload(UserDataUpload upload) override {
    UserDataUploader uploader(UserDataUploader::appCollaborators());
    co_return co_await uploader.upload(std::move(upload));
  }
};

}  // namespace

std::shared_ptr<UserDataSyncPhases> makeAppUserDataSyncPhases() { return std::make_shared<AppUserDataSyncPhases>(); }

}  // namespace vokra
