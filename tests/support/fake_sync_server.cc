/*
 * Simulates the server side of database synchronisation: one versioned log stream for the system
 * data and one per user, plus dictionary content served by word id. Changes from the test and
 * uploads from a client both go through apply(), which updates the live rows and appends to the
 * log; logsAfter() turns a stream back into the answer a client downloads. The requests are
 * registered through route(), which holds the lock and puts scripted answers ahead of the model.
 * Versions, rows and recorded uploads can be read back by the test.
 */
#include "tests/support/fake_sync_server.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "app/util/date_time.h"

namespace vokra::test {

using nlohmann::json;

namespace {

// Stands in for the time of a log that carries none, so such answers are the same on every run.
constexpr std::int64_t kLogTimeMs = 1700000000000;

// The update time an uploaded entry was sent with (ISO-8601 text), when it has a readable one.
std::optional<std::int64_t> sentTimeMs(const json& entry) {
  const auto t = entry.find("updateTime");
  if (t == entry.end() || !t->is_string()) return std::nullopt;
  try {
    return DateTime::parse(t->get<std::string>()).millisecondsSinceEpoch();
  } catch (const std::exception&) {
    // An unreadable time counts as absent, and the log is later sent with kLogTimeMs.
    return std::nullopt;
  }
}

// A missing or empty parameter counts as 0, so a download without fromVersion starts from the
// beginning. Other text must start with a number, since std::stoll throws otherwise.
std::int64_t intQuery(const RecordedRequest& r, const std::string& key) {
  const auto v = r.queryValue(key);
  return v && !v->empty() ? std::stoll(*v) : 0;
}

// Empty parts are dropped: "a,,b" gives a and b, and an empty text gives no entries at all.
std::vector<std::string> splitComma(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    if (!part.empty()) out.push_back(part);
  return out;
}

std::set<std::string> idSet(const std::optional<std::string>& jsonArrayText) {
  std::set<std::string> out;
  if (!jsonArrayText) return out;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an array
  // and so gives an empty set. From ["w1", 2] only w1 is taken.
  const json ids = json::parse(*jsonArrayText, nullptr, false);
  if (!ids.is_array()) return out;
  for (const auto& id : ids)
    if (id.is_string()) out.insert(id.get<std::string>());
  return out;
}

// The entries of `list` whose `key` is one of `ids`.
json keep(const json& list, const char* key, const std::set<std::string>& ids) {
  // Keeps the order of the list; entries without the key, or with a key that is not a string, are
  // left out.
  json out = json::array();
  if (!list.is_array()) return out;
  for (const auto& e : list)
    if (e.contains(key) && e[key].is_string() && ids.count(e[key].get<std::string>())) out.push_back(e);
  return out;
}

// Sentences and synonyms hang on meaning items (a synonym's wordId is the other word).
json keepContent(const json& content, const std::set<std::string>& wordIds) {
  // Parts absent from the content stay absent from the result, so a dictionary without any content
  // gives an empty object.
  json out = json::object();
  for (const char* part : {"dictWords", "meaningItems", "similarWords", "images", "verbTenses", "wordCoreImages",
                           "cigenWordLinks"})
    if (content.contains(part)) out[part] = keep(content[part], "wordId", wordIds);
  if (content.contains("words")) out["words"] = keep(content["words"], "id", wordIds);
  // Needs the meaning items already filtered above. For word w1, with item m1 on w1 and m2 on w2,
  // the set is {m1}, so a sentence with meaningItemId m2 is dropped.
  std::set<std::string> items;
  for (const auto& m : out.value("meaningItems", json::array())) items.insert(m.value("id", ""));
  for (const char* part : {"sentences", "synonyms"})
    if (content.contains(part)) out[part] = keep(content[part], "meaningItemId", items);
  // These parts are passed on whole, whatever words were asked for.
  for (const char* part : {"dict", "cigens"})
    if (content.contains(part)) out[part] = content[part];
  return out;
}

}  // namespace

// The record travels as JSON text inside the log, and the id as a string. One time serves for both
// creation and update.
json FakeSyncServer::sysLogJson(std::int64_t id, std::int64_t version, const std::string& operate,
                                const std::string& tblName, const std::string& recordId, const json& record,
                                std::optional<std::int64_t> timeMs) {
  const std::int64_t t = timeMs.value_or(kLogTimeMs);
  return {{"id", std::to_string(id)}, {"version", version},   {"operate", operate},
          {"tblName", tblName},       {"recordId", recordId}, {"record", record.dump()},
          {"createTime", t},          {"updateTime", t}};
}

// The models below read and change the streams without locking, because route() calls them with _m
// held.
FakeSyncServer::FakeSyncServer(FakeAppServer& server) : _server(server) {
  route("GET", "/getSysDbVersion.do", [this](const RecordedRequest&) { return FakeReply::result(_sys.version); });
  route("GET", "/getSysDbLogs.do", [this](const RecordedRequest& r) {
    // The null user leaves userId out of system logs; the user download below passes one, so its
    // logs carry it.
    return FakeReply::result(logsAfter(_sys, intQuery(r, "fromVersion"), r.queryValue("missingTables").value_or(""),
                                       nullptr));
  });
  route("GET", "/getUserDbVersion.do", [this](const RecordedRequest& r) {
    return FakeReply::result(_users[r.queryValue("userId").value_or("")].version);
  });
  route("GET", "/getUserDbLogsFromVersion.do", [this](const RecordedRequest& r) {
    const std::string user = r.queryValue("userId").value_or("");
    return FakeReply::result(
        logsAfter(_users[user], intQuery(r, "fromVersion"), r.queryValue("missingTables").value_or(""), &user));
  });
  route("POST", "/syncUserDb2Back.do", [this](const RecordedRequest& r) {
    const std::string user = r.queryValue("userId").value_or("");
    Stream& s = _users[user];
    // An upload is accepted only against the exact current version, a missing parameter counting
    // as 0. A refused one changes neither the stream nor uploads().
    if (intQuery(r, "expectedServerDbVersion") != s.version)
      return FakeReply::failedResult("DB_VERSION_NOT_MATCH", "服务端数据版本已变化");
    const json batch = json::parse(r.body, nullptr, false);
    if (!batch.is_array()) return FakeReply::failedResult("PARAM_ERROR", "上传内容不是数组");
    _uploads[user].push_back(batch);
    // The whole batch gets one new version. At version 4, an upload of three logs stores all three
    // under 5, and a client asking from 4 receives them together.
    ++s.version;
    for (const auto& l : batch) {
      // The record arrives as JSON text and is parsed, so live rows hold objects like those added
      // by the test; sysLogJson turns it into text again. A missing record becomes null.
      apply(s, Log{s.version, l.value("operate", ""), l.value("tblName", ""), l.value("recordId", ""),
                   json::parse(l.value("record", "null"), nullptr, false), sentTimeMs(l)});
    }
    return FakeReply::result(s.version);
  });
  route("GET", "/api/getDictWordIds.do", [this](const RecordedRequest& r) {
    const auto& ids = _dictWordIds[r.queryValue("dictId").value_or("")];
    const std::string after = r.queryValue("after").value_or("");
    // A missing or zero limit counts as 1, so a page is empty only when no ids are left.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(1, intQuery(r, "limit")));
    auto from = ids.begin();
    if (!after.empty()) {
      // The page starts behind the given id. An id that is not in the list leaves from at the end,
      // which gives an empty last page.
      from = std::find(ids.begin(), ids.end(), after);
      if (from != ids.end()) ++from;
    }
    json page = json::array();
    for (auto it = from; it != ids.end() && page.size() < limit; ++it) page.push_back(*it);
    // With ids a, b, c, d and limit 2, the first page is a, b with nextAfter b. The second is c, d
    // and ends exactly at the end, so nextAfter is empty and the client needs no further request.
    // When more is true the page has at least one id, so back() is valid.
    const bool more = from + static_cast<std::ptrdiff_t>(page.size()) != ids.end();
    return FakeReply::result({{"wordIds", page}, {"nextAfter", more ? page.back() : json("")}});
  });
  route("POST", "/api/getDictContentByWordIds.do", [this](const RecordedRequest& r) {
    const std::string dict = r.formValue("dictId").value_or("");
    return FakeReply::result(keepContent(_dictContent[dict], idSet(r.formValue("wordIds"))));
  });
  route("GET", "/getUserBaseData.do", [this](const RecordedRequest& r) {
    const auto it = _userBaseData.find(r.queryValue("userId").value_or(""));
    return FakeReply::result(it == _userBaseData.end() ? json{{"rawDict", nullptr}, {"masteredDict", nullptr}}
                                                       : it->second);
  });
  route("POST", "/api/getFallbackWordsData.do", [this](const RecordedRequest& r) {
    // The filter runs on the full content first, as sentences are chosen by the kept meaning
    // items; then just the three parts below are answered.
    json kept = keepContent(_fallback, idSet(r.formValue("wordIds")));
    json out = json::object();
    for (const char* part : {"dictWords", "meaningItems", "sentences"})
      if (kept.contains(part)) out[part] = kept[part];
    return FakeReply::result(out);
  });
  // The probe shares the game hall's address, whose answer is a bare object.
  route("GET", "/getGameHallData.do", [](const RecordedRequest&) {
    return FakeReply::json({{"hallGroups", json::array()}, {"halls", json::array()}, {"topUserGames", json::array()}});
  });
}

FakeSyncServer::~FakeSyncServer() { _routes.end(); }

// Registers a handler that takes the next scripted answer of the path if there is one, and
// otherwise runs the model and then the path's shape on its reply. A scripted answer skips both,
// so a scripted upload leaves the version and uploads() as they were.
void FakeSyncServer::route(const std::string& method, const std::string& path,
                           std::function<FakeReply(const RecordedRequest&)> model) {
  _server.on(method, path, _routes.guard([this, path, model = std::move(model)](const RecordedRequest& r) {
    std::lock_guard lock(_m);
    auto& queue = _scripted[path];
    if (!queue.empty()) {
      FakeReply next = std::move(queue.front());
      queue.pop_front();
      return next;
    }
    FakeReply reply = model(r);
    // The shape sees the finished reply, after the model has made its changes, and runs while _m
    // is held.
    if (auto s = _shapes.find(path); s != _shapes.end()) s->second(reply);
    return reply;
  }));
}

// Replays one log on the live rows and then stores it. Deleting a row that is not there does
// nothing; BATCH_DELETE is logged without touching live rows; any other operation writes the
// record over the row.
void FakeSyncServer::apply(Stream& s, Log log) {
  auto& rows = s.live[log.tblName];
  if (log.operate == "DELETE") {
    rows.erase(log.recordId);
  } else if (log.operate != "BATCH_DELETE") {
    rows[log.recordId] = log.record;
  }
  // Moved last, because the lines above still read the log's fields.
  s.logs.push_back(std::move(log));
}

json FakeSyncServer::userRow(const std::string& userId, const std::string& tblName,
                             const std::string& recordId) const {
  // Looks up step by step with find, so asking for an unknown user, table or row gives null and
  // creates no entry.
  std::lock_guard lock(_m);
  const auto user = _users.find(userId);
  if (user == _users.end()) return nullptr;
  const auto table = user->second.live.find(tblName);
  if (table == user->second.live.end()) return nullptr;
  const auto row = table->second.find(recordId);
  return row == table->second.end() ? json(nullptr) : row->second;
}

// Builds the download: first the logs with a version above from, then the tables asked for in
// full. A client at 5 gets nothing from the first part when the stream is at 5.
json FakeSyncServer::logsAfter(const Stream& s, std::int64_t from, const std::string& missingTables,
                               const std::string* userId) const {
  json out = json::array();
  auto add = [&](std::int64_t version, const std::string& op, const std::string& table, const std::string& id,
                 const json& record, std::optional<std::int64_t> timeMs = std::nullopt) {
    // The id is the log's position in this answer, counted from 1, so the same log can have
    // another id in a later download.
    json l = sysLogJson(static_cast<std::int64_t>(out.size()) + 1, version, op, table, id, record, timeMs);
    if (userId) l["userId"] = *userId;
    out.push_back(std::move(l));
  };
  for (const auto& l : s.logs)
    if (l.version > from) add(l.version, l.operate, l.tblName, l.recordId, l.record, l.timeMs);
  // The named tables come again in full, as INSERTs of their live rows.
  for (const auto& table : splitComma(missingTables)) {
    // These rows come whatever from is, under the stream's current version, so a row may appear
    // both as a log and in its table. A table without an entry in the live rows is skipped.
    const auto it = s.live.find(table);
    if (it == s.live.end()) continue;
    for (const auto& [id, row] : it->second) add(s.version, "INSERT", table, id, row);
  }
  return out;
}

std::int64_t FakeSyncServer::addSysLog(const std::string& operate, const std::string& tblName,
                                       const std::string& recordId, const json& record) {
  // An array holding one object, so a single log gets a version of its own.
  return addSysLogs(json::array({{{"operate", operate}, {"tblName", tblName}, {"recordId", recordId},
                                  {"record", record}}}));
}

std::int64_t FakeSyncServer::addSysLogs(const json& logs) {
  std::lock_guard lock(_m);
  // Raised once for the call, so logs passed together share a version, as those of an uploaded
  // batch do.
  ++_sys.version;
  // Each log must have operate, tblName and recordId, as at() throws without them; a missing
  // record is stored as null.
  for (const auto& l : logs)
    apply(_sys, Log{_sys.version, l.at("operate"), l.at("tblName"), l.at("recordId"), l.value("record", json())});
  return _sys.version;
}

std::int64_t FakeSyncServer::addSysLogsFromFixture(const std::string& name) {
  return addSysLogs(json::parse(FakeAppServer::readFixture("sync/" + name)));
}

// Moves the number alone: no log is added, and the next added log counts on from here.
void FakeSyncServer::setSysVersion(std::int64_t version) {
  std::lock_guard lock(_m);
  _sys.version = version;
}

std::int64_t FakeSyncServer::sysVersion() const {
  std::lock_guard lock(_m);
  return _sys.version;
}

// Each call raises the user's version by one, creating the stream at first use. Without timeMs the
// log is sent with kLogTimeMs.
std::int64_t FakeSyncServer::addUserLog(const std::string& userId, const std::string& operate,
                                        const std::string& tblName, const std::string& recordId, const json& record,
                                        std::optional<std::int64_t> timeMs) {
  std::lock_guard lock(_m);
  Stream& s = _users[userId];
  ++s.version;
  apply(s, Log{s.version, operate, tblName, recordId, record, timeMs});
  return s.version;
}

void FakeSyncServer::setUserVersion(const std::string& userId, std::int64_t version) {
  std::lock_guard lock(_m);
  _users[userId].version = version;
}

// A user without a stream has version 0, and asking does not create one.
std::int64_t FakeSyncServer::userVersion(const std::string& userId) const {
  std::lock_guard lock(_m);
  const auto it = _users.find(userId);
  return it == _users.end() ? 0 : it->second.version;
}

std::vector<json> FakeSyncServer::uploads(const std::string& userId) const {
  std::lock_guard lock(_m);
  const auto it = _uploads.find(userId);
  return it == _uploads.end() ? std::vector<json>{} : it->second;
}

// The order given here is the order of the pages.
void FakeSyncServer::setDictWordIds(const std::string& dictId, std::vector<std::string> wordIds) {
  std::lock_guard lock(_m);
  _dictWordIds[dictId] = std::move(wordIds);
}

void FakeSyncServer::setDictContent(const std::string& dictId, json dictRes) {
  std::lock_guard lock(_m);
  _dictContent[dictId] = std::move(dictRes);
}

// Replaces the answer with two null dictionaries that a user gets by default.
void FakeSyncServer::setUserBaseData(const std::string& userId, json data) {
  std::lock_guard lock(_m);
  _userBaseData[userId] = std::move(data);
}

void FakeSyncServer::setFallbackContent(json content) {
  std::lock_guard lock(_m);
  _fallback = std::move(content);
}

// Answers queue up per path and each is used once, in the order added; then the model answers
// again.
void FakeSyncServer::scriptNext(const std::string& path, FakeReply reply) {
  std::lock_guard lock(_m);
  _scripted[path].push_back(std::move(reply));
}

// Stays in force for later modelled answers of the path, and a second call replaces the first.
void FakeSyncServer::shape(const std::string& path, std::function<void(FakeReply&)> shape) {
  std::lock_guard lock(_m);
  _shapes[path] = std::move(shape);
}

}  // namespace vokra::test
