/*
 * Builds the requests for error reports, server parameters, CDN refreshes, cloud account queries
 * and the embedding rebuild, and pairs each with a decoder for its data. Fixed shapes become value
 * objects, while open ones stay a JsonMap that the caller interprets, for example with
 * EmbeddingStatus::fromJsonMap. The methods hold no state between calls; they share only the
 * client reference.
 */
#include "app/api/endpoints/operations_endpoints.h"

namespace vokra {

// These expand the same field lists that declare the struct members in the header, so a field is
// added or renamed in the list alone.
VOKRA_VO_DEFINE_JSON(SysErrorVo, VOKRA_SYS_ERROR_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(SysParamVo, VOKRA_SYS_PARAM_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(CdnUrlConfig, VOKRA_CDN_URL_CONFIG_FIELDS)

EmbeddingStatus EmbeddingStatus::fromJsonMap(const JsonMap& map) {
  const auto& j = map.json;
  // The pointer refers into `map`, so it is used only within this function; the values are copied
  // into `s`. A map that holds no JSON object yields null for every key, and the result is then
  // all defaults.
  auto at = [&](const char* key) -> const nlohmann::json* { return j.is_object() ? vo::member(j, key) : nullptr; };
  EmbeddingStatus s;
  // The type test comes before get, which throws on a mismatched type. The number 1 or the text
  // "true" therefore gives false, not an exception.
  if (const auto* v = at("warning")) s.warning = v->is_boolean() && v->get<bool>();
  if (const auto* v = at("reconstructStatus"); v && v->is_string()) s.reconstructStatus = v->get<std::string>();
  if (const auto* v = at("reconstructMsg"); v && v->is_string()) s.reconstructMsg = v->get<std::string>();
  if (const auto* v = at("reconstructProgress"); v && v->is_number()) s.reconstructProgress = v->get<double>();
  // Counts go through the shared integer decoder, which is given the type and field names, whereas
  // the percentages below and above are read as plain doubles. The text "120" fails the number
  // test and leaves 0.
  if (const auto* v = at("totalWords"); v && v->is_number()) s.totalWords = vo::Int::decode(*v, {"EmbeddingStatus", "totalWords"});
  if (const auto* v = at("fittedWords"); v && v->is_number()) s.fittedWords = vo::Int::decode(*v, {"EmbeddingStatus", "fittedWords"});
  if (const auto* v = at("unreconstructedPercent"); v && v->is_number()) s.unreconstructedPercent = v->get<double>();
  return s;
}

Task<Result<void>> OperationsEndpoints::reportSysError(const std::optional<std::string>& userId,
                                                       const std::string& errorType, const std::string& details,
                                                       const std::string& clientVersion,
                                                       const std::string& clientType) const {
  FieldList form;
  form.add("userId", userId);
  form.add("errorType", errorType);
  form.add("details", details);
  form.add("clientVersion", clientVersion);
  form.add("clientType", clientType);
  // Without a type argument or decoder, callResult gives a Result<void>, so only the envelope
  // reaches the caller.
  return _client.callResult(RestCall::post("/reportSysError.do").withForm(std::move(form)));
}

Task<Result<std::vector<SysErrorVo>>> OperationsEndpoints::getSysErrors() const {
  // listOfObjects is called here because it returns the decoder; Decode::text and Decode::jsonMap
  // are decoders themselves and are passed by address.
  return _client.callResult<std::vector<SysErrorVo>>(RestCall::get("/admin/getSysErrors.do"),
                                                     Decode::listOfObjects<SysErrorVo>());
}

Task<Result<std::vector<SysParamVo>>> OperationsEndpoints::getAllSysParams() const {
  return _client.callResult<std::vector<SysParamVo>>(RestCall::get("/admin/getAllSysParams.do"),
                                                     Decode::listOfObjects<SysParamVo>());
}

Task<Result<std::string>> OperationsEndpoints::saveSysParam(const std::string& paramName, const std::string& paramValue,
                                                            const std::optional<std::string>& comment) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/saveSysParam.do")
          .withForm(FieldList().add("paramName", paramName).add("paramValue", paramValue).add("comment", comment)),
      &Decode::text);
}

Task<Result<std::string>> OperationsEndpoints::deleteSysParam(const std::string& paramName) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/deleteSysParam.do").withForm(FieldList().add("paramName", paramName)), &Decode::text);
}

Task<Result<JsonMap>> OperationsEndpoints::getCdnRefreshUrls() const {
  return _client.callResult<JsonMap>(RestCall::get("/admin/getCdnRefreshUrls.do"), &Decode::jsonMap);
}

// Both lists travel in one request and neither is optional, so a caller changing one supplies the
// other as well.
Task<Result<std::string>> OperationsEndpoints::saveCdnRefreshUrls(const std::string& fileUrls,
                                                                  const std::string& dirUrls) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/saveCdnRefreshUrls.do").withForm(FieldList().add("fileUrls", fileUrls).add("dirUrls", dirUrls)),
      &Decode::text);
}

// One objectType covers the whole call, so files and directories need a request each. The
// addresses come from the argument, not from the saved lists.
Task<Result<std::string>> OperationsEndpoints::refreshCdnCache(const std::string& urls,
                                                               const std::string& objectType) const {
  return _client.callResult<std::string>(
      RestCall::post("/admin/refreshCdnCache.do").withForm(FieldList().add("urls", urls).add("objectType", objectType)),
      &Decode::text);
}

// The JSON inside this text is not parsed here, unlike the balance below, which arrives as a map.
Task<Result<std::string>> OperationsEndpoints::queryAliyunResourcePackages() const {
  return _client.callResult<std::string>(RestCall::get("/admin/queryAliyunResourcePackages.do"), &Decode::text);
}

Task<Result<JsonMap>> OperationsEndpoints::queryAliyunBalance() const {
  return _client.callResult<JsonMap>(RestCall::get("/admin/queryAliyunBalance.do"), &Decode::jsonMap);
}

Task<Result<JsonMap>> OperationsEndpoints::getEmbeddingStatus() const {
  return _client.callResult<JsonMap>(RestCall::get("/ai/embedding/status.do"), &Decode::jsonMap);
}

// Returns only the server's text answer. The course of the rebuild is read separately, through
// getEmbeddingStatus and then EmbeddingStatus::isRunning.
Task<Result<std::string>> OperationsEndpoints::triggerReconstruct() const {
  return _client.callResult<std::string>(RestCall::post("/ai/embedding/reconstruct.do"), &Decode::text);
}

}  // namespace vokra
