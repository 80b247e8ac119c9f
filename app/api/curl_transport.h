#pragma once
// One HTTP exchange on libcurl, performed on a worker thread.

#include <optional>
#include <string>

#include "app/api/http_client.h"
#include "app/api/http_types.h"
#include "engine/async/task.h"

namespace vokra::detail {

struct TlsSettings {
  bool verifyPeer = true;
  bool verifyHost = true;
};

// Either an answer (of any status) or the failure of the exchange.
struct TransferOutcome {
  std::optional<HttpResponse> response;
  std::optional<HttpError> error;
  // The error is a broken HTTP exchange (a malformed or undecodable answer), which the client raises
  // as an HttpProtocolError.
  bool protocolFailure = false;
  // The absolute target of a redirect answer's Location; the exchange itself never follows it.
  std::optional<std::string> redirectTo;
};

// One exchange with `uri`, no redirect followed. An answer read into memory (any but a 2xx stream) past
// `maxAnswerBytes` is not read on: the exchange stops there and fails. Progress and stream callbacks
// of the request are delivered on the calling main context, all of them before the returned task
// resumes; none come for a redirect answer.
Task<TransferOutcome> performTransfer(const HttpRequest& request, std::string uri, HttpTimeouts timeouts,
                                      TlsSettings tls, std::size_t maxAnswerBytes);

}  // namespace vokra::detail
