#pragma once
// The app's stages of the HTTP pipeline after the cookie store: the client headers with the
// dictionary-resource rules and progress accounting, then the request counter and failure reports.

#include <string>

#include "app/api/http_client.h"

namespace vokra {

// Dictionary resources, fetched as whole files.
bool isDictResourcePath(const std::string& path);
// User and system change-log downloads, whose bytes feed the sync progress display.
bool isSyncLogPath(const std::string& path);

// Sets the client headers, reroutes system dictionaries to the content server without cookies, and
// turns byte progress into resource notifications and sync byte counts. Logs the answers of resources.
class ClientHeaderHooks : public HttpInterceptor {
 public:
  explicit ClientHeaderHooks(std::string clientBaseUrl) : _clientBaseUrl(std::move(clientBaseUrl)) {}
  Task<void> onRequest(HttpRequest& request) override;
  void onResponse(const HttpRequest& request, HttpResponse& response) override;

 private:
  std::string _clientBaseUrl;
};

// Counts requests in flight (requestsInFlight), announces the supported steps and tables,
// and reports failures: a toast for time-outs only, never for a 401.
class CustomInterceptors : public HttpInterceptor {
 public:
  explicit CustomInterceptors(HttpTimeouts timeouts) : _timeouts(timeouts) {}
  Task<void> onRequest(HttpRequest& request) override;
  void onResponse(const HttpRequest& request, HttpResponse& response) override;
  void onError(const HttpRequest& request, HttpError& error) override;

  static std::string supportedStepsHeader();

 private:
  HttpTimeouts _timeouts;
};

}  // namespace vokra
