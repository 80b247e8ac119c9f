/*
 * Builds one REST call per sync operation and hands it to the shared RestClient together with a
 * decoder for the answer's data. Version calls and uploads decode a single integer; the two log
 * queries decode a list of objects through the DTOs' fromJson, where readLog fills in a missing
 * update time before the generated reader runs. The methods are plain functions that return the
 * client's Task, so their arguments are copied or written out before they return and need not
 * outlive the call. The RestClient is held by reference and must outlive this object.
 */
#include "app/api/endpoints/sync_endpoints.h"

namespace vokra {

// The same field list also declares the members in the header, so a field added there reaches the
// struct, its reader and its writer together.
VOKRA_VO_DEFINE_READER(UserDbLogDto, VOKRA_USER_DB_LOG_DTO_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(UserDbLogDto, VOKRA_USER_DB_LOG_DTO_FIELDS)
VOKRA_VO_DEFINE_READER(SysDbLogDto, VOKRA_SYS_DB_LOG_DTO_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(SysDbLogDto, VOKRA_SYS_DB_LOG_DTO_FIELDS)

namespace {

// A log that was never updated carries no "updateTime": it is its "createTime". The caller's JSON
// is left as it was; the fields are read from a filled copy.
template <typename J, typename Read>
auto readLog(const J& json, const char* name, Read read) {
  // The check comes first because find on a non-object merely yields end(), and the keyed write
  // below would turn a null into an object or throw a type_error on an array.
  vo::requireObject(json, name);
  auto update = json.find("updateTime");
  // An explicit null counts as missing. The usual case, with a time present, is read without
  // copying the JSON.
  if (update != json.end() && !update->is_null()) return read(json);
  J filled = json;
  auto create = json.find("createTime");
  // A log with "createTime": 5 and no "updateTime" is read with 5 for both. With neither present a
  // null is stored, and the reader decides what to do with it.
  filled["updateTime"] = create == json.end() ? J() : *create;
  return read(filled);
}

// Shared by both log queries. `userId` is a pointer so that system logs, which have no owner, can
// leave the field out by passing null; it is only read during this call.
FieldList logQuery(std::int64_t fromVersion, const std::string* userId, const std::string& missingTables) {
  FieldList q;
  q.add("fromVersion", fromVersion);
  if (userId) q.add("userId", *userId);
  q.add("missingTables", missingTables);
  return q;
}

}  // namespace

UserDbLogDto UserDbLogDto::fromJson(const nlohmann::json& j) {
  return readLog(j, "UserDbLogDto", [](const auto& o) { return readUserDbLogDto(o); });
}
// The lambda takes `const auto&` because readLog passes on the JSON type it was given, sorted or
// ordered.
UserDbLogDto UserDbLogDto::fromJson(const nlohmann::ordered_json& j) {
  return readLog(j, "UserDbLogDto", [](const auto& o) { return readUserDbLogDto(o); });
}
SysDbLogDto SysDbLogDto::fromJson(const nlohmann::json& j) {
  return readLog(j, "SysDbLogDto", [](const auto& o) { return readSysDbLogDto(o); });
}
SysDbLogDto SysDbLogDto::fromJson(const nlohmann::ordered_json& j) {
  return readLog(j, "SysDbLogDto", [](const auto& o) { return readSysDbLogDto(o); });
}

Task<Result<std::int64_t>> SyncEndpoints::getUserDbVersion(const std::string& userId) const {
  FieldList q;
  q.add("userId", userId);
  return _client.callResult<std::int64_t>(RestCall::get("/getUserDbVersion.do").withQuery(std::move(q)),
                                          &Decode::integer);
}

Task<Result<std::vector<UserDbLogDto>>> SyncEndpoints::getDbLogsFromVersion(std::int64_t fromVersion,
                                                                            const std::string& userId,
                                                                            const std::string& missingTables) const {
  return _client.callResultOffLoop<std::vector<UserDbLogDto>>(
      RestCall::get("/getUserDbLogsFromVersion.do").withQuery(logQuery(fromVersion, &userId, missingTables)),
      Decode::listOfObjects<UserDbLogDto>());
}

Task<Result<std::int64_t>> SyncEndpoints::syncUserDb(std::int64_t expectedServerDbVersion, const std::string& userId,
                                                     const std::vector<UserDbLogDto>& logs) const {
  FieldList q;
  q.add("expectedServerDbVersion", expectedServerDbVersion);
  q.add("userId", userId);
  // Written as text so that every log keeps its field order on the wire.
  nlohmann::ordered_json body = nlohmann::ordered_json::array();
  // With no logs the body stays the empty array it was created as and goes out as "[]", not
  // "null".
  for (const auto& log : logs) body.push_back(log.toJson());
  RestCall call = RestCall::post("/syncUserDb2Back.do").withQuery(std::move(q));
  // A JsonBody would hold the value as nlohmann::json, which sorts object keys; RawBody keeps the
  // text as written. dump() throws on text that is not valid UTF-8, and does so from this call
  // itself, before a Task exists.
  call.body = RawBody{body.dump(), "application/json"};
  return _client.callResult<std::int64_t>(std::move(call), &Decode::integer);
}

Task<Result<std::int64_t>> SyncEndpoints::syncUserDbBody(std::int64_t expectedServerDbVersion,
                                                         const std::string& userId, std::string jsonArray) const {
  FieldList q;
  q.add("expectedServerDbVersion", expectedServerDbVersion);
  q.add("userId", userId);
  RestCall call = RestCall::post("/syncUserDb2Back.do").withQuery(std::move(q));
  // The text is passed on without being parsed, so the caller answers for it being a well-formed
  // JSON array.
  call.body = RawBody{std::move(jsonArray), "application/json"};
  return _client.callResult<std::int64_t>(std::move(call), &Decode::integer);
}

Task<Result<std::int64_t>> SyncEndpoints::getSysDbVersion() const {
  return _client.callResult<std::int64_t>(RestCall::get("/getSysDbVersion.do"), &Decode::integer);
}

Task<Result<std::vector<SysDbLogDto>>> SyncEndpoints::getNewSysDbLogs(std::int64_t fromVersion,
                                                                     const std::string& missingTables) const {
  return _client.callResultOffLoop<std::vector<SysDbLogDto>>(
      RestCall::get("/getSysDbLogs.do").withQuery(logQuery(fromVersion, nullptr, missingTables)),
      Decode::listOfObjects<SysDbLogDto>());
}

Task<Result<void>> SyncEndpoints::reGenerateSystemSyncLogs() const {
  return _client.callResult(RestCall::post("/admin/reGenerateSystemSyncLogs.do"));
}

}  // namespace vokra
