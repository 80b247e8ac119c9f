/*
 * Starts and follows the content jobs through one table of paths, and submits, polls, cancels and
 * lists dictionary imports. A caller starts a job, then asks for its status at the table's
 * interval; an import is followed by the task id its submission returns, until its status is
 * final. The typed import request is built as ordered JSON text, because parsing it into a plain
 * JSON value would sort its members.
 */
#include "app/api/endpoints/content_job_endpoints.h"

#include "app/model/system_user.h"
#include "app/util/text.h"

namespace vokra {

using namespace std::chrono_literals;

// The enum value is the row index, so the rows must stay in the order of ContentJob:
// translateShortDescCn has value 4 and takes the fifth row. A new job needs its row at the same
// position. The table is static, so the returned reference stays valid.
const ContentJobPaths& pathsOf(ContentJob job) {
  static const ContentJobPaths paths[] = {
      {"/admin/sanitizeData.do", "/admin/getDataSanitizeStatus.do", 3s},
      {"/admin/sanitizeWordImages.do", "/admin/getWordImageSanitizeStatus.do", 2s},
      {"/admin/sanitizeMeaningSeparators.do", "/admin/getMeaningSeparatorSanitizeStatus.do", 3s},
      {"/admin/regenerateAbbreviationSounds.do", "/admin/getAbbreviationSoundRegenerateStatus.do", 5s},
      {"/admin/translateShortDescCn.do", "/admin/getShortDescCnTranslateStatus.do", 5s},
  };
  return paths[static_cast<int>(job)];
}

// The match is exact and case-sensitive. An empty text, as importTaskStatus gives for a record
// without a status, is not final, so a poll that tests this goes on.
bool isFinalImportStatus(const std::string& status) {
  return status == "COMPLETED" || status == "FAILED" || status == "SKIPPED" || status == "CANCELED";
}

// A status that is missing, null or not a text gives an empty string instead of an exception, so
// one odd record does not break a poll.
std::string importTaskStatus(const JsonMap& task) {
  const auto it = task.json.find("status");
  return it != task.json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Task<Result<SystemHealthFixResult>> ContentJobEndpoints::start(ContentJob job, std::optional<std::int64_t> limit) const {
  FieldList query;
  // A limit passed with any other job is dropped without an error.
  if (job == ContentJob::translateShortDescCn) query.add("limit", limit);
  return _client.callResult<SystemHealthFixResult>(RestCall::post(pathsOf(job).start).withQuery(std::move(query)),
                                                   &Decode::object<SystemHealthFixResult>);
}

Task<Result<SystemHealthFixResult>> ContentJobEndpoints::status(ContentJob job) const {
  return _client.callResult<SystemHealthFixResult>(RestCall::get(pathsOf(job).status),
                                                   &Decode::object<SystemHealthFixResult>);
}

Task<Result<std::string>> ContentJobEndpoints::submitDictImportTask(const JsonMap& request) const {
  return _client.callResult<std::string>(RestCall::post("/import/submit").withJson(request.json), &Decode::text);
}

Task<Result<JsonMap>> ContentJobEndpoints::getDictImportTaskStatus(const std::string& taskId) const {
  return _client.callResult<JsonMap>(RestCall::get("/import/getTaskStatus").withQuery(FieldList().add("taskId", taskId)),
                                     &Decode::jsonMap);
}

Task<Result<nlohmann::json>> ContentJobEndpoints::cancelDictImportTask(const std::string& taskId) const {
  return _client.callResult<nlohmann::json>(RestCall::post("/import/cancel").withQuery(FieldList().add("taskId", taskId)),
                                            &Decode::untyped);
}

Task<Result<std::string>> ContentJobEndpoints::submitBatchImportTask(
    const std::string& zipPath, const std::optional<std::vector<std::string>>& defaultDictGroupIds,
    const std::optional<std::vector<std::string>>& defaultGameHallIds) const {
  FieldList query;
  query.add("defaultDictGroupIds", defaultDictGroupIds);
  query.add("defaultGameHallIds", defaultGameHallIds);
  // The part's file name is what follows the last slash: "/tmp/books.zip" gives "books.zip", and a
  // path without a slash is used whole.
  const auto slash = zipPath.rfind('/');
  MultipartBody body;
  body.parts.push_back({"file", "", zipPath, slash == std::string::npos ? zipPath : zipPath.substr(slash + 1),
                        std::nullopt});
  return _client.callResult<std::string>(
      RestCall::post("/import/batch").withQuery(std::move(query)).withMultipart(std::move(body)), &Decode::text);
}

// An empty object gives an empty list. Each value is copied into plain JSON, which sorts the
// members inside a job record, while the batches keep their order. The values are not checked to
// be arrays.
std::vector<ImportBatch> decodeImportBatches(const nlohmann::ordered_json& data) {
  if (!data.is_object()) throw JsonDecodeError("expected an object of import batches, got " + jsonKindName(data));
  std::vector<ImportBatch> batches;
  batches.reserve(data.size());
  for (const auto& [id, jobs] : data.items()) batches.push_back({id, nlohmann::json(jobs)});
  return batches;
}

Task<Result<std::vector<ImportBatch>>> ContentJobEndpoints::getAllBatches() const {
  // The ordered variant is needed here: plain JSON would have sorted the batch ids before the
  // decoder saw them.
  return _client.callOrderedResult<std::vector<ImportBatch>>(RestCall::get("/import/allBatches"), &decodeImportBatches);
}

Task<Result<std::string>> ContentJobEndpoints::cancelBatch(const std::string& batchId) const {
  return _client.callResult<std::string>(
      RestCall::post("/import/cancelBatch").withQuery(FieldList().add("batchId", batchId)), &Decode::text);
}

Task<Result<std::string>> ContentJobEndpoints::deleteBatch(const std::string& batchId) const {
  return _client.callResult<std::string>(
      RestCall::post("/import/deleteBatch").withQuery(FieldList().add("batchId", batchId)), &Decode::text);
}

namespace {

// Builds the body in two layers: the configuration is serialized first and then placed in the body
// as a string, so its receiver has to parse it a second time.
nlohmann::ordered_json orderedRequest(const DictImportRequest& r) {
  auto lineList = nlohmann::ordered_json::array();
  for (const auto& l : r.lines) {
    // Trimming comes before the test, so a line of blanks is dropped too: " 1|cat ", "  " leaves
    // only "1|cat".
    auto t = text::trim(l);
    if (!t.empty()) lineList.push_back(std::move(t));
  }
  nlohmann::ordered_json config = {
      {"isSystemImport", true},
      {"dictId", ""},
      {"dictName", text::trim(r.dictName)},
      {"domain", text::trim(r.domain)},
      {"ttsVoices", text::join(r.ttsVoices, ",")},
      {"words", lineList},
      {"generateWordImage", r.generateWordImage},
      {"generateShuffledVersion", r.generateShuffledVersion},
      {"targetDictGroupId", r.targetDictGroupId},
      {"targetGameHallIds", r.targetGameHallIds ? nlohmann::ordered_json(*r.targetGameHallIds) : nlohmann::ordered_json()},
      {"sentenceRequirement", text::trim(r.sentenceRequirement)},
      {"voiceRequirement", text::trim(r.voiceRequirement)},
      {"meaningRequirement", text::trim(r.meaningRequirement)},
      {"description", text::trim(r.description)},
  };
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["ownerId"] = std::string(kSystemUserId);
  body["fileName"] = "词书导入: " + text::trim(r.dictName);
  body["config"] = config.dump();
  return body;
}

}  // namespace

// Sorting touches only the outer members, giving "config", "fileName", "ownerId"; the
// configuration is a string by now and keeps its own order.
JsonMap DictImportRequest::toRequest() const { return JsonMap{nlohmann::json::parse(toRequestText())}; }

std::string DictImportRequest::toRequestText() const { return orderedRequest(*this).dump(); }

Task<Result<std::string>> ContentJobEndpoints::submitDictImportTask(const DictImportRequest& request) const {
  RestCall call = RestCall::post("/import/submit");
  // The body is set as raw text because a trip through JsonMap would lose the member order; the
  // content type must therefore be given by hand.
  call.body = RawBody{request.toRequestText(), "application/json"};
  return _client.callResult<std::string>(std::move(call), &Decode::text);
}

}  // namespace vokra
