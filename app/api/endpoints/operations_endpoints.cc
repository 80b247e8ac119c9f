#include "app/api/endpoints/operations_endpoints.h"

namespace vokra {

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
  return _client.callResult(RestCall::post("/reportSysError.do").withForm(std::move(form)));
}

}  // namespace vokra
