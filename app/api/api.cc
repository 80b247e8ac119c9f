/*
 * Keeps one REST client and the HTTP client beneath it in a function-local static and builds them
 * on demand. client() fills the cache through initClient(), which stores the HTTP client itself,
 * and rawClient() goes through client() when nothing is cached. The listener registered on the
 * first client() call empties both slots on a profile switch, so the next call builds on the new
 * address.
 */
#include "app/api/api.h"

#include <stdexcept>

#include "app/api/api_environment.h"
#include "app/api/config.h"
#include "app/api/cookie_jar.h"
#include "app/api/request_hooks.h"

namespace vokra {

namespace {
struct Cache {
  std::shared_ptr<RestClient> client;
  std::shared_ptr<HttpClient> raw;
  LoadingService* loading = nullptr;
};
Cache& cache() {
  static Cache c;
  return c;
}
}  // namespace

std::shared_ptr<RestClient> Api::client() {
  // A profile switch rebuilds the clients on the new base URL with an empty cookie store.
  static const engine::Subscription onSwitch = Config::profileSwitched().listen([](const std::string&) { resetClients(); });
  auto& c = cache();
  if (!c.client) c.client = initClient();
  return c.client;
}

std::shared_ptr<HttpClient> Api::rawClient() {
  if (!cache().client) client();
  return cache().raw;
}

std::shared_ptr<RestClient> Api::initClient() {
  auto& env = ApiEnvironment::current();
  HttpClientOptions options;
  options.baseUrl = env.effectiveServer().serviceUrl;
  options.timeouts = env.timeouts();
  options.maxAnswerBytes = env.maxAnswerBytes();
  auto http = HttpClient::create(options);
  // The stage gets the base URL too, because a request without its own is matched against the jar
  // by this one.
  http->addInterceptor(std::make_shared<CookieInterceptor>(std::make_shared<CookieJar>(), options.baseUrl));
  http->addInterceptor(std::make_shared<ClientHeaderHooks>(options.baseUrl));
  http->addInterceptor(std::make_shared<CustomInterceptors>(options.timeouts));
  cache().raw = http;
  return std::make_shared<RestClient>(http, options.baseUrl);
}

LoadingService& Api::loadingService() {
  if (!cache().loading) throw std::logic_error("no loading service is installed");
  return *cache().loading;
}

// The pointer is kept without ownership, so the service must outlive its use here. Passing null
// uninstalls it, and loadingService() then throws again.
void Api::setLoadingService(LoadingService* service) { cache().loading = service; }

void Api::resetClients() {
  cache().client.reset();
  cache().raw.reset();
}

}  // namespace vokra
