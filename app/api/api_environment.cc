#include "app/api/api_environment.h"

#include "app/db/tables/users.h"

#include <cstdlib>

#include "app/config.h"
#include "app/util/files.h"
#include "app/util/text.h"
#include "app/global.h"
#include "app/util/logger.h"
#include "app/util/app_dirs.h"
#include "app/services/platform_utils.h"
#include "app/util/app_clock.h"
#include "app/services/util.h"

namespace vokra {

namespace {

std::shared_ptr<ApiEnvironment>& installed() {
  static std::shared_ptr<ApiEnvironment> env;
  return env;
}

struct Hooks {
  std::function<std::optional<RequestUser>()> userSource;
  std::function<Task<std::optional<std::int64_t>>()> sysDbVersionReader;
  std::function<void(std::int64_t)> syncBytesSink;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::string loadClientKey() {
  if (const char* env = std::getenv("VOKRA_CLIENT_KEY"); env && *env) return env;
  const std::string path = AppDirs::support() + "/client_key";
  const auto contents = files::tryReadFile(path);
  if (!contents) return {};
  return text::trim(contents->substr(0, contents->find('\n')));
}

}  // namespace

void ApiEnvironment::install(std::shared_ptr<ApiEnvironment> environment) { installed() = std::move(environment); }

ApiEnvironment& ApiEnvironment::current() {
  static DefaultApiEnvironment fallback;
  return installed() ? *installed() : fallback;
}

void DefaultApiEnvironment::setUserSource(std::function<std::optional<RequestUser>()> source) {
  hooks().userSource = std::move(source);
}
void DefaultApiEnvironment::setSysDbVersionReader(std::function<Task<std::optional<std::int64_t>>()> reader) {
  hooks().sysDbVersionReader = std::move(reader);
}
void DefaultApiEnvironment::setSyncReceivedBytesSink(std::function<void(std::int64_t)> sink) {
  hooks().syncBytesSink = std::move(sink);
}

ServerUrls DefaultApiEnvironment::activeServer() const { return {Config::serviceUrl(), Config::cdnBackUrl()}; }

ServerUrls DefaultApiEnvironment::productionServer() const {
  const auto& prod = Config::profiles().at("prod");
  return {prod.at(Config::kServiceUrl), prod.at(Config::kCdnBackUrl)};
}

bool DefaultApiEnvironment::forceProduction() const { return Config::forceProd(); }

std::string DefaultApiEnvironment::clientKey() const {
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

std::string DefaultApiEnvironment::platformLabel() const { return PlatformUtils::platformLabel(); }

std::optional<std::string> DefaultApiEnvironment::buildNumber() const {
  if (Global::buildNumber.empty() || Global::buildNumber == "NONE") return std::nullopt;
  return Global::buildNumber;
}

std::optional<RequestUser> DefaultApiEnvironment::currentUser() const {
  if (hooks().userSource) return hooks().userSource();
  if (!Global::currentUserId) return std::nullopt;
  RequestUser user{*Global::currentUserId, std::nullopt, std::nullopt};
  // The cached users row gives the names when it belongs to the same user.
  if (auto row = Global::getLoggedInUser(); row && row->id == user.id) {
    user.userName = row->userName;
    user.nickName = row->nickName;
  }
  return user;
}

std::vector<std::string> DefaultApiEnvironment::supportedRemoteTableNames() const {
  return Util::supportedRemoteTableNames();
}

Task<std::optional<std::int64_t>> DefaultApiEnvironment::readSysDbVersion() {
  auto reader = hooks().sysDbVersionReader;
  if (!reader) co_return std::nullopt;
  co_return co_await reader();
}

std::int64_t DefaultApiEnvironment::nowMs() const {
  return AppClock::now().millisecondsSinceEpoch();
}

void DefaultApiEnvironment::addSyncReceivedBytes(std::int64_t bytes) {
  if (hooks().syncBytesSink && bytes > 0) hooks().syncBytesSink(bytes);
}

}  // namespace vokra
