#pragma once
// The process-wide factory settings of HTTP clients; every client the app creates asks it.

#include <memory>

namespace vokra {

struct HttpClientSettings {
  bool verifyPeer = true;  // server certificates are checked in the normal way
  bool verifyHost = true;
};

class HttpOverrides {
 public:
  virtual ~HttpOverrides() = default;
  virtual HttpClientSettings createHttpClient() const { return {}; }

  static void install(std::shared_ptr<const HttpOverrides> overrides);
  // The installed overrides, or the defaults when none are installed.
  static const HttpOverrides& current();
};

// The app's own overrides, installed first thing at start-up.
class MyHttpOverrides final : public HttpOverrides {
 public:
  HttpClientSettings createHttpClient() const override { return {}; }
};

}  // namespace vokra
