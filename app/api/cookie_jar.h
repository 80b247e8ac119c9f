#pragma once
// An in-memory cookie store that lives as long as its HTTP client, and the stage that uses it.

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/http_client.h"

namespace vokra {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path;
  bool hostOnly = true;
  bool secure = false;
  std::optional<std::time_t> expiresAt;  // absent: until the jar goes away
};

// Used on the main loop only.
class CookieJar {
 public:
  // Stores the cookies of "Set-Cookie" header values received from `uri`; a cookie whose domain does
  // not cover the host is refused, an expired one deletes its stored namesake.
  void save(const std::string& uri, const std::vector<std::string>& setCookieValues);
  // The "cookie" header value for a request to `uri`, or "" when no cookie applies.
  std::string headerFor(const std::string& uri) const;
  const std::vector<Cookie>& cookies() const { return _cookies; }
  void clear() { _cookies.clear(); }

 private:
  std::vector<Cookie> _cookies;
};

// The first stage of the pipeline: sends stored cookies as "cookie", stores those that answers set.
class CookieInterceptor : public HttpInterceptor {
 public:
  CookieInterceptor(std::shared_ptr<CookieJar> jar, std::string clientBaseUrl)
      : _jar(std::move(jar)), _clientBaseUrl(std::move(clientBaseUrl)) {}
  Task<void> onRequest(HttpRequest& request) override;
  void onResponse(const HttpRequest& request, HttpResponse& response) override;
  void onError(const HttpRequest& request, HttpError& error) override;
  const std::shared_ptr<CookieJar>& jar() const { return _jar; }

 private:
  std::shared_ptr<CookieJar> _jar;
  std::string _clientBaseUrl;
};

}  // namespace vokra
