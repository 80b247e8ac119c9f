#pragma once
// REST endpoints of the app server, one file per family over the one RestClient core:
//
//   class XxxEndpoints {
//    public:
//     explicit XxxEndpoints(const RestClient& client);
//     Task<Result<T>> endpointName(arguments...) const;  // one method per endpoint
//   };
//
// - A method only builds its RestCall (path, method, query, body; absent optional fields left out by
//   FieldList) and hands it to the client with the data decoder of its answer. It is not a coroutine:
//   the client's task keeps what it needs, so a family object may be a temporary,
//   `OperationsEndpoints(*Api::client()).reportSysError(...)`.
// - A method never judges `success`; callers do. Transport failures and undecodable answers throw.
// - Value objects used only by one family live beside it in the family's file pair.
//
// This family: what serves the running of the service rather than the learner (error reports, server
// parameters, the CDN cache, the cloud account, the word embeddings).

#include <optional>
#include <string>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/vo_json.h"
#include "engine/async/task.h"

namespace vokra {

#define VOKRA_SYS_ERROR_VO_FIELDS(F) \
  F(id, Req, Text)                   \
  F(userId, Opt, Text)               \
  F(nickName, Opt, Text)             \
  F(errorType, Req, Text)            \
  F(details, Opt, Text)              \
  F(clientVersion, Opt, Text)        \
  F(clientType, Opt, Text)           \
  F(createTime, Opt, IsoDate)
// One error report as the server stored it; its time is ISO-8601 text only.
struct SysErrorVo {
  VOKRA_SYS_ERROR_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SysErrorVo)
  VOKRA_VO_WRITER
};

#define VOKRA_SYS_PARAM_VO_FIELDS(F) \
  F(paramName, Req, Text)            \
  F(paramValue, Req, Text)           \
  F(comment, Opt, Text)
struct SysParamVo {
  VOKRA_SYS_PARAM_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SysParamVo)
  VOKRA_VO_WRITER
};

#define VOKRA_CDN_URL_CONFIG_FIELDS(F) \
  F(fileUrls, Opt, Text)               \
  F(dirUrls, Opt, Text)
// The saved CDN addresses to refresh, one per line.
struct CdnUrlConfig {
  VOKRA_CDN_URL_CONFIG_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(CdnUrlConfig)
  VOKRA_VO_WRITER
};

// The state of the word-embedding rebuild, read from its JsonMap with the defaults of missing keys.
struct EmbeddingStatus {
  bool warning = false;                     // anything but true is false
  std::string reconstructStatus = "IDLE";   // "IDLE", "RUNNING", "COMPLETED" or "FAILED"
  std::string reconstructMsg;
  double reconstructProgress = 0;
  std::int64_t totalWords = 0;
  std::int64_t fittedWords = 0;
  double unreconstructedPercent = 0;

  static EmbeddingStatus fromJsonMap(const JsonMap& map);
  bool isRunning() const { return reconstructStatus == "RUNNING"; }
};

class OperationsEndpoints {
 public:
  explicit OperationsEndpoints(const RestClient& client) : _client(client) {}

  // POST "/reportSysError.do" as a form; a missing user id is left out. The answer's data is dropped.
  Task<Result<void>> reportSysError(const std::optional<std::string>& userId, const std::string& errorType,
                                    const std::string& details, const std::string& clientVersion,
                                    const std::string& clientType) const;

  // GET "/admin/getSysErrors.do"; data that is not a list gives an empty list.
  Task<Result<std::vector<SysErrorVo>>> getSysErrors() const;
  // GET "/admin/getAllSysParams.do"; data that is not a list gives an empty list.
  Task<Result<std::vector<SysParamVo>>> getAllSysParams() const;
  // POST "/admin/saveSysParam.do": creates or overwrites; a missing comment is left out.
  Task<Result<std::string>> saveSysParam(const std::string& paramName, const std::string& paramValue,
                                         const std::optional<std::string>& comment) const;
  Task<Result<std::string>> deleteSysParam(const std::string& paramName) const;  // POST "/admin/deleteSysParam.do"
  // GET "/admin/getCdnRefreshUrls.do"; the map reads as CdnUrlConfig::fromJson(map.json).
  Task<Result<JsonMap>> getCdnRefreshUrls() const;
  Task<Result<std::string>> saveCdnRefreshUrls(const std::string& fileUrls, const std::string& dirUrls) const;
  // POST "/admin/refreshCdnCache.do": urls one per line; objectType "File" or "Directory".
  Task<Result<std::string>> refreshCdnCache(const std::string& urls, const std::string& objectType) const;
  // GET "/admin/queryAliyunResourcePackages.do"; data is JSON as text.
  Task<Result<std::string>> queryAliyunResourcePackages() const;
  Task<Result<JsonMap>> queryAliyunBalance() const;  // GET "/admin/queryAliyunBalance.do"
  Task<Result<JsonMap>> getEmbeddingStatus() const;  // GET "/ai/embedding/status.do"
  Task<Result<std::string>> triggerReconstruct() const;  // POST "/ai/embedding/reconstruct.do", no body

 private:
  const RestClient& _client;
};

}  // namespace vokra
