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
};

// Progress and stream callbacks of the request are delivered on the calling main context, all of them
// before the returned task resumes.
Task<TransferOutcome> performTransfer(const HttpRequest& request, std::string uri, HttpTimeouts timeouts,
                                      TlsSettings tls);

}  // namespace vokra::detail
