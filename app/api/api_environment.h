#pragma once
// What the HTTP pipeline reads from the rest of the app on every request: server addresses, the
// client key, the session, the local data version, the clock, the sync byte counter and the error
// toast. The app runs on DefaultApiEnvironment; tests install their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/http_client.h"
#include "engine/async/task.h"

namespace vokra {

struct ServerUrls {
  std::string serviceUrl;  // the REST interface
  std::string cdnBackUrl;  // the REST interface behind the content server (system dictionaries)
};

// The logged-in user as the request headers need it.
struct RequestUser {
  std::string id;
  std::optional<std::string> userName;
  std::optional<std::string> nickName;
};

class ApiEnvironment {
 public:
  virtual ~ApiEnvironment() = default;

  virtual ServerUrls activeServer() const = 0;
  virtual ServerUrls productionServer() const = 0;
  virtual bool forceProduction() const = 0;
  // The fixed client key sent as "X-QWNT-CLIENT". Never log it.
  virtual std::string clientKey() const = 0;
  virtual std::string platformLabel() const = 0;
  // Absent until the start-up has read the package information.
  virtual std::optional<std::string> buildNumber() const = 0;
  virtual std::optional<RequestUser> currentUser() const = 0;
  virtual std::vector<std::string> supportedRemoteTableNames() const = 0;
  // The version of the local system-data row; absent when there is none. May fail.
  virtual Task<std::optional<std::int64_t>> readSysDbVersion() = 0;
  // The app clock, in epoch milliseconds.
  virtual std::int64_t nowMs() const = 0;
  virtual void addSyncReceivedBytes(std::int64_t bytes) = 0;
  // The pipeline's one message to the user: an error toast for time-outs.
  virtual void showErrorToast(const std::string& text) = 0;
  // A failure as that toast tells it to the learner; its own message by default.
  virtual std::string learnerText(const HttpError& error) const { return error.message(); }
  virtual HttpTimeouts timeouts() const { return {}; }
  // The bound of an answer read into memory.
  virtual std::size_t maxAnswerBytes() const { return HttpClientOptions::kMaxAnswerBytes; }

  // Production's addresses while the force-production switch is on, else the active profile's.
  ServerUrls effectiveServer() const { return forceProduction() ? productionServer() : activeServer(); }

  static void install(std::shared_ptr<ApiEnvironment> environment);
  // The installed environment, or the app's default one.
  static ApiEnvironment& current();
};

// What the app's environment reads from the floors above the HTTP pipeline, installed once at
// start-up (app/startup/api_wiring.cc). A missing source leaves its value out: no header, nothing
// counted, no toast.
struct ApiSources {
  // The build number; absent until the start-up has read the package information.
  std::function<std::optional<std::string>()> buildNumber;
  std::function<std::optional<RequestUser>()> currentUser;
  // The version of the local system-data row; absent when there is none. May fail.
  std::function<Task<std::optional<std::int64_t>>()> sysDbVersion;
  std::function<void(std::int64_t)> syncReceivedBytes;
  std::function<std::string()> platformLabel;
  std::function<std::vector<std::string>()> supportedRemoteTableNames;
  std::function<void(const std::string&)> errorToast;
  // How the toast tells a failure (the error handler's network message); its own message without it.
  std::function<std::string(const HttpError&)> learnerText;
};

// The app's environment: server addresses from Config, the client key, the app clock, and the
// installed sources for everything else.
class DefaultApiEnvironment : public ApiEnvironment {
 public:
  static void installSources(ApiSources sources);
  static const ApiSources& sources();
  // Replace one source of the installed set.
  static void setUserSource(std::function<std::optional<RequestUser>()> source);
  static void setSysDbVersionReader(std::function<Task<std::optional<std::int64_t>>()> reader);
  static void setSyncReceivedBytesSink(std::function<void(std::int64_t)> sink);

  // Config: the active profile's and profile "prod"'s "service_url" and "cdnBackUrl", and forceProd.
  ServerUrls activeServer() const override;
  ServerUrls productionServer() const override;
  bool forceProduction() const override;
  // From the environment variable VOKRA_CLIENT_KEY, else the first line of the file "client_key" in
  // the support directory; empty when neither is set. Read once.
  std::string clientKey() const override;
  // The sources' values; empty or absent while a source is missing.
  std::string platformLabel() const override;
  std::optional<std::string> buildNumber() const override;
  std::optional<RequestUser> currentUser() const override;
  std::vector<std::string> supportedRemoteTableNames() const override;
  Task<std::optional<std::int64_t>> readSysDbVersion() override;
  void showErrorToast(const std::string& text) override;
  std::string learnerText(const HttpError& error) const override;
  // AppClock::now.
  std::int64_t nowMs() const override;
  void addSyncReceivedBytes(std::int64_t bytes) override;
};

}  // namespace vokra
