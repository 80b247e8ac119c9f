/*
 * Supplies the pipeline's settings from Config, the clock and a set of replaceable callbacks. Two
 * function-local statics hold the state: the installed environment, and the source set that every
 * DefaultApiEnvironment shares. Getters backed by a callback test it first and fall back to a
 * neutral value, so requests can be built before start-up has installed the sources.
 */
#include "app/api/api_environment.h"

#include <cstdlib>

#include "app/api/config.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/util/files.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

std::shared_ptr<ApiEnvironment>& installed() {
  static std::shared_ptr<ApiEnvironment> env;
  return env;
}

ApiSources& installedSources() {
  static ApiSources s;
  return s;
}

// An empty variable counts as unset and falls through to the file. Without a newline find gives
// npos and substr takes the whole text, so "abc" and "abc\n" both yield "abc".
std::string loadClientKey() {
  if (const char* env = std::getenv("VOKRA_CLIENT_KEY"); env && *env) return env;
  const std::string path = AppDirs::support() + "/client_key";
  const auto contents = files::tryReadFile(path);
  if (!contents) return {};
  return text::trim(contents->substr(0, contents->find('\n')));
}

}  // namespace

void ApiEnvironment::install(std::shared_ptr<ApiEnvironment> environment) { installed() = std::move(environment); }

// The fallback serves until install() gets a non-null environment, and install(nullptr) returns to
// it. Don't keep the reference across an install(), which may destroy the object behind it.
ApiEnvironment& ApiEnvironment::current() {
  static DefaultApiEnvironment fallback;
  return installed() ? *installed() : fallback;
}

// Replaces the whole set, so a callback put in earlier by one of the single setters below is lost
// unless the new set carries it too.
void DefaultApiEnvironment::installSources(ApiSources sources) { installedSources() = std::move(sources); }
const ApiSources& DefaultApiEnvironment::sources() { return installedSources(); }

void DefaultApiEnvironment::setUserSource(std::function<std::optional<RequestUser>()> source) {
  installedSources().currentUser = std::move(source);
}
void DefaultApiEnvironment::setSysDbVersionReader(std::function<Task<std::optional<std::int64_t>>()> reader) {
  installedSources().sysDbVersion = std::move(reader);
}
void DefaultApiEnvironment::setSyncReceivedBytesSink(std::function<void(std::int64_t)> sink) {
  installedSources().syncReceivedBytes = std::move(sink);
}

ServerUrls DefaultApiEnvironment::activeServer() const { return {Config::serviceUrl(), Config::cdnBackUrl()}; }

ServerUrls DefaultApiEnvironment::productionServer() const {
  // Goes to "prod" directly instead of through Config::profile(), so it works whatever the active
  // profile is, even an unknown name.
  const auto& prod = Config::profiles().at("prod");
  return {prod.at(Config::kServiceUrl), prod.at(Config::kCdnBackUrl)};
}

bool DefaultApiEnvironment::forceProduction() const { return Config::forceProd(); }

std::string DefaultApiEnvironment::clientKey() const {
  // Initialised once per process: a key provided later has no effect until a restart, an empty
  // result included. The static flag below likewise limits the warning to one log line, however
  // many requests ask.
  static const std::string key = loadClientKey();
  if (key.empty()) {
    static const bool warned = [] {
      appLogger().w("未配置客户端密钥（VOKRA_CLIENT_KEY）");
      return true;
    }();
    (void)warned;
  }
  return key;
}

std::string DefaultApiEnvironment::platformLabel() const {
  const auto& source = sources().platformLabel;
  return source ? source() : std::string();
}

std::optional<std::string> DefaultApiEnvironment::buildNumber() const {
  const auto& source = sources().buildNumber;
  return source ? source() : std::nullopt;
}

std::optional<RequestUser> DefaultApiEnvironment::currentUser() const {
  const auto& source = sources().currentUser;
  return source ? source() : std::nullopt;
}

std::vector<std::string> DefaultApiEnvironment::supportedRemoteTableNames() const {
  const auto& source = sources().supportedRemoteTableNames;
  return source ? source() : std::vector<std::string>();
}

Task<std::optional<std::int64_t>> DefaultApiEnvironment::readSysDbVersion() {
  auto reader = sources().sysDbVersion;  // a copy: the source may be replaced while the read runs
  if (!reader) co_return std::nullopt;
  co_return co_await reader();
}

void DefaultApiEnvironment::showErrorToast(const std::string& text) {
  if (const auto& sink = sources().errorToast) sink(text);
}

std::string DefaultApiEnvironment::learnerText(const HttpError& error) const {
  const auto& source = sources().learnerText;
  return source ? source(error) : error.message();
}

std::int64_t DefaultApiEnvironment::nowMs() const {
  return AppClock::now().millisecondsSinceEpoch();
}

void DefaultApiEnvironment::addSyncReceivedBytes(std::int64_t bytes) {
  // Zero and negative counts are dropped here, so the sink receives positive amounts only.
  if (const auto& sink = sources().syncReceivedBytes; sink && bytes > 0) sink(bytes);
}

}  // namespace vokra
