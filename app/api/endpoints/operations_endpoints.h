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
// This family: what serves the running of the service rather than the learner (error reports).

#include <optional>
#include <string>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

class OperationsEndpoints {
 public:
  explicit OperationsEndpoints(const RestClient& client) : _client(client) {}

  // POST "/reportSysError.do" as a form; a missing user id is left out. The answer's data is dropped.
  Task<Result<void>> reportSysError(const std::optional<std::string>& userId, const std::string& errorType,
                                    const std::string& details, const std::string& clientVersion,
                                    const std::string& clientType) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
