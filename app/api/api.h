#pragma once
// The process-wide holder of the REST client and the HTTP client beneath it.

#include <memory>

#include "app/api/http_client.h"
#include "app/api/rest_client.h"

namespace vokra {
class LoadingService;
}

namespace vokra {

class Api {
 public:
  // The cached REST client, built on first use.
  static std::shared_ptr<RestClient> client();
  // The HTTP client of the latest build (building one first when none is cached), for raw requests on
  // the same pipeline: dictionary downloads, the AI chat stream, paths without a REST method.
  static std::shared_ptr<HttpClient> rawClient();
  // Builds a new HTTP client (time-outs, a fresh cookie store, the pipeline's stages, the base URL of
  // the environment) and a REST client on it; remembers the HTTP client for rawClient but does not
  // cache the REST client.
  static std::shared_ptr<RestClient> initClient();
  // Drops both cached clients; called on a user change, on logout and when the server profile or the
  // force-production switch changes. Requests under way complete on the old client.
  static void resetClients();
  // The app's one loading overlay, installed at start-up; the pipeline never shows it, callers wrap
  // their calls with it. Throws std::logic_error while none is installed.
  static LoadingService& loadingService();
  static void setLoadingService(LoadingService* service);
};

}  // namespace vokra
