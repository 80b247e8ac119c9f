#pragma once
// A model of the app server's side of sync and repair, on a FakeAppServer: the system data version
// and change log, each learner's version and change log, uploads that move a learner's version, and
// the content that the repairs fetch. It answers the ten calls from that state as the app server
// does; a test can replace the next answers of a call, or reshape (delay, chunk) the model's answers.
//
//   GET  /getSysDbVersion.do                 the system version
//   GET  /getSysDbLogs.do                    logs after fromVersion, plus rows of missingTables
//   GET  /getUserDbVersion.do                the learner's version
//   GET  /getUserDbLogsFromVersion.do        the learner's logs after fromVersion, plus missingTables
//   POST /syncUserDb2Back.do                 takes a batch at the expected version, else DB_VERSION_NOT_MATCH
//   GET  /api/getDictWordIds.do              word ids of a book, paged by "after" and "limit"
//   POST /api/getDictContentByWordIds.do     a DictRes of those words in the book
//   GET  /getUserBaseData.do                 the learner's "rawDict" and "masteredDict"
//   POST /api/getFallbackWordsData.do        the common dictionary's rows of those words
//   GET  /getGameHallData.do                 reachability only
//
// Handlers run on the server's thread; every method locks the model.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_app_server.h"

namespace vokra::test {

class FakeSyncServer {
 public:
  explicit FakeSyncServer(FakeAppServer& server);
  // The server may outlive the model and still be answering: its routes answer 503 from then on.
  ~FakeSyncServer();
  FakeSyncServer(const FakeSyncServer&) = delete;
  FakeSyncServer& operator=(const FakeSyncServer&) = delete;

  // ---- system data
  // A change at the next system version (its number is returned); `record` is the row (ignored for
  // DELETE). The model also keeps each table's live rows, which "missingTables" sends again.
  std::int64_t addSysLog(const std::string& operate, const std::string& tblName, const std::string& recordId,
                         const nlohmann::json& record = nullptr);
  // Several changes at one new version, as the server publishes a batch.
  std::int64_t addSysLogs(const nlohmann::json& logs);  // [{"operate", "tblName", "recordId", "record"}, …]
  // The fixture tests/fixtures/sync/<name>: such a list.
  std::int64_t addSysLogsFromFixture(const std::string& name);
  // Moves the version without a change (the server's version may also lie below the device's).
  void setSysVersion(std::int64_t version);
  std::int64_t sysVersion() const;

  // ---- the learner's data
  // `timeMs` is the change's create and update time (epoch ms); by default a fixed time long past.
  std::int64_t addUserLog(const std::string& userId, const std::string& operate, const std::string& tblName,
                          const std::string& recordId, const nlohmann::json& record = nullptr,
                          std::optional<std::int64_t> timeMs = std::nullopt);
  void setUserVersion(const std::string& userId, std::int64_t version);
  std::int64_t userVersion(const std::string& userId) const;
  // The batches the learner's uploads brought, each a JSON array as sent.
  std::vector<nlohmann::json> uploads(const std::string& userId) const;
  // The learner's live row of a server table, null when there is none.
  nlohmann::json userRow(const std::string& userId, const std::string& tblName, const std::string& recordId) const;

  // ---- content of the repairs
  void setDictWordIds(const std::string& dictId, std::vector<std::string> wordIds);
  // A DictRes of the whole book; answers keep the parts of the asked words.
  void setDictContent(const std::string& dictId, nlohmann::json dictRes);
  void setUserBaseData(const std::string& userId, nlohmann::json data);
  // The common dictionary's "dictWords", "meaningItems" and "sentences"; answers keep the asked words.
  void setFallbackContent(nlohmann::json content);

  // ---- scripting
  // The next calls of `path` get these answers, one each, before the model answers again.
  void scriptNext(const std::string& path, FakeReply reply);
  // Every later model answer of `path` passes through `shape` (framing, chunks, delay).
  void shape(const std::string& path, std::function<void(FakeReply&)> shape);

  static nlohmann::json sysLogJson(std::int64_t id, std::int64_t version, const std::string& operate,
                                   const std::string& tblName, const std::string& recordId,
                                   const nlohmann::json& record, std::optional<std::int64_t> timeMs = std::nullopt);

 private:
  struct Log {
    std::int64_t version;
    std::string operate, tblName, recordId;
    nlohmann::json record;
    std::optional<std::int64_t> timeMs;  // an upload keeps the times its entries were sent with
  };
  struct Stream {
    std::int64_t version = 0;
    std::vector<Log> logs;
    std::map<std::string, std::map<std::string, nlohmann::json>> live;  // table → record id → row
  };
  static void apply(Stream& s, Log log);
  nlohmann::json logsAfter(const Stream& s, std::int64_t from, const std::string& missingTables,
                           const std::string* userId) const;
  void route(const std::string& method, const std::string& path,
             std::function<FakeReply(const RecordedRequest&)> model);

  FakeAppServer& _server;
  RouteLifetime _routes;
  mutable std::mutex _m;
  Stream _sys;
  std::map<std::string, Stream> _users;
  std::map<std::string, std::vector<nlohmann::json>> _uploads;
  std::map<std::string, std::vector<std::string>> _dictWordIds;
  std::map<std::string, nlohmann::json> _dictContent;
  std::map<std::string, nlohmann::json> _userBaseData;
  nlohmann::json _fallback = nlohmann::json::object();
  std::map<std::string, std::deque<FakeReply>> _scripted;
  std::map<std::string, std::function<void(FakeReply&)>> _shapes;
};

}  // namespace vokra::test
