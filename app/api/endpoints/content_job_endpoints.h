#pragma once
// REST endpoints of the long-running server jobs of the administration: the content jobs over the
// shared word base, the AI dictionary import and the batch import of many word books. A job is started
// by a POST and followed by polling its status (see app/api/job_poll.h).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/health_check_endpoints.h"
#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

// The five content jobs; each has a start and a status path and the interval its console polls at.
enum class ContentJob {
  sanitizeData,                // phonetic brackets and trailing commas
  sanitizeWordImages,          // broken or invalid word images
  sanitizeMeaningSeparators,   // semicolons inside a meaning item
  regenerateAbbreviationSounds,  // "sb"/"sth" phrases spoken in full
  translateShortDescCn,        // Chinese in-depth explanations
};
struct ContentJobPaths {
  const char* start;
  const char* status;
  std::chrono::milliseconds pollInterval;
};
const ContentJobPaths& pathsOf(ContentJob job);

// A content job's state: fixedCount 1 while it runs; any other value means none of its kind runs.
inline bool isContentJobRunning(const SystemHealthFixResult& state) { return state.fixedCount == 1; }

// The final states of an import task: "COMPLETED", "FAILED", "SKIPPED", "CANCELED".
bool isFinalImportStatus(const std::string& status);
// The "status" text of an import task record, empty when it has none.
std::string importTaskStatus(const JsonMap& task);

struct DictImportRequest;

// One batch of the batch import: its id ("UNBATCHED" for the jobs of none) and its array of job records.
struct ImportBatch {
  std::string id;
  nlohmann::json jobs = nlohmann::json::array();

  std::string toString() const { return id + ": " + jobs.dump(); }
  bool operator==(const ImportBatch&) const = default;
};
// The batches of an answer in the order the server lists them; an answer that is not an object fails.
std::vector<ImportBatch> decodeImportBatches(const nlohmann::ordered_json& data);

class ContentJobEndpoints {
 public:
  explicit ContentJobEndpoints(const RestClient& client) : _client(client) {}

  // POST of the job's start path, no body; `limit` goes only to translateShortDescCn's query.
  Task<Result<SystemHealthFixResult>> start(ContentJob job, std::optional<std::int64_t> limit = std::nullopt) const;
  // GET of the job's status path.
  Task<Result<SystemHealthFixResult>> status(ContentJob job) const;

  Task<Result<SystemHealthFixResult>> sanitizeData() const { return start(ContentJob::sanitizeData); }
  Task<Result<SystemHealthFixResult>> getDataSanitizeStatus() const { return status(ContentJob::sanitizeData); }
  Task<Result<SystemHealthFixResult>> sanitizeWordImages() const { return start(ContentJob::sanitizeWordImages); }
  Task<Result<SystemHealthFixResult>> getWordImageSanitizeStatus() const { return status(ContentJob::sanitizeWordImages); }
  Task<Result<SystemHealthFixResult>> sanitizeMeaningSeparators() const {
    return start(ContentJob::sanitizeMeaningSeparators);
  }
  Task<Result<SystemHealthFixResult>> getMeaningSeparatorSanitizeStatus() const {
    return status(ContentJob::sanitizeMeaningSeparators);
  }
  Task<Result<SystemHealthFixResult>> regenerateAbbreviationSounds() const {
    return start(ContentJob::regenerateAbbreviationSounds);
  }
  Task<Result<SystemHealthFixResult>> getAbbreviationSoundRegenerateStatus() const {
    return status(ContentJob::regenerateAbbreviationSounds);
  }
  Task<Result<SystemHealthFixResult>> translateShortDescCn(std::optional<std::int64_t> limit = std::nullopt) const {
    return start(ContentJob::translateShortDescCn, limit);
  }
  Task<Result<SystemHealthFixResult>> getShortDescCnTranslateStatus() const {
    return status(ContentJob::translateShortDescCn);
  }

  // POST "/import/submit" with the request as a JSON body; data is the new task's id.
  Task<Result<std::string>> submitDictImportTask(const JsonMap& request) const;
  // The same with the members in the request's order (JsonMap sorts them).
  Task<Result<std::string>> submitDictImportTask(const DictImportRequest& request) const;
  // GET "/import/getTaskStatus"; data is the task record.
  Task<Result<JsonMap>> getDictImportTaskStatus(const std::string& taskId) const;
  // POST "/import/cancel", no body; only success and msg are read.
  Task<Result<nlohmann::json>> cancelDictImportTask(const std::string& taskId) const;
  // POST "/import/batch" with the zip as the multipart part "file"; each default list goes into the
  // query once per id and is left out when absent. Data is a message for the user.
  Task<Result<std::string>> submitBatchImportTask(const std::string& zipPath,
                                                  const std::optional<std::vector<std::string>>& defaultDictGroupIds,
                                                  const std::optional<std::vector<std::string>>& defaultGameHallIds) const;
  // GET "/import/allBatches"; data maps batch names ("UNBATCHED" for none) to task records.
  Task<Result<std::vector<ImportBatch>>> getAllBatches() const;
  Task<Result<std::string>> cancelBatch(const std::string& batchId) const;  // POST "/import/cancelBatch"
  Task<Result<std::string>> deleteBatch(const std::string& batchId) const;  // POST "/import/deleteBatch"

 private:
  const RestClient& _client;
};

// What the AI import console submits: the book's configuration travels as JSON text inside the body.
struct DictImportRequest {
  std::string dictName;
  std::string domain;
  std::vector<std::string> ttsVoices;
  std::vector<std::string> lines;  // "<unit>|<word>[|<meaning>]"; blank lines are dropped
  bool generateWordImage = false;
  bool generateShuffledVersion = false;
  std::string targetDictGroupId;
  std::optional<std::vector<std::string>> targetGameHallIds;
  std::string sentenceRequirement;
  std::string voiceRequirement;
  std::string meaningRequirement;
  std::string description;

  // {"ownerId": the system user, "fileName": "词书导入: <name>", "config": "<JSON text>"}, texts trimmed.
  JsonMap toRequest() const;
  // The same as JSON text with the members in that order, the configuration's too.
  std::string toRequestText() const;
};

}  // namespace vokra
