/*
 * Turns five host settings into four maps of full URLs and answers lookups by role from the map in
 * force. Hosts are loaded and validated once, then fed to buildProfiles(); both results live in
 * function-local statics, so later edits to the hosts file don't reach a running process. The
 * profile name and the force flag are separate, changeable state. switchProfile() and
 * setForceProd() emit the signal after a change, while setActiveProfile() changes the name
 * silently, leaving cached clients on the old address.
 */
#include "app/api/config.h"

#include <glib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/util/app_dirs.h"
#include "app/util/bounded_json.h"
#include "app/util/files.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// Ties a JSON key, an environment variable and a ServerHosts member together. The member pointer
// lets load() run the same loop over all hosts, so a new host needs a row in the table below to
// become configurable.
struct HostSetting {
  const char* fileKey;
  const char* envVariable;
  std::string ServerHosts::*field;
};

const HostSetting kHostSettings[] = {
    {"app_server", "VOKRA_APP_SERVER_HOST", &ServerHosts::appServer},
    {"content_server", "VOKRA_CONTENT_SERVER_HOST", &ServerHosts::contentServer},
    {"dev_server", "VOKRA_DEV_SERVER_HOST", &ServerHosts::devServer},
    {"dev2_server", "VOKRA_DEV2_SERVER_HOST", &ServerHosts::dev2Server},
    {"local_machine", "VOKRA_LOCAL_HOST", &ServerHosts::localMachine},
};

bool isLabelChar(char c) { return g_ascii_isalnum(c) || c == '-'; }

// A refused value leaves the host as it was: a bad environment variable keeps the file's value
// instead of going back to the default.
void applyHost(ServerHosts& hosts, const HostSetting& setting, const std::string& value, const char* source) {
  if (ServerHosts::isValidHost(value)) {
    hosts.*setting.field = value;
  } else {
    appLogger().w(std::string("[Config] 忽略无效的服务器地址 ") + setting.fileKey + "=\"" + value +
                       "\" (" + source + ")");
  }
}

// The port is written out even when it is 80.
std::string http(const std::string& host, int port, const std::string& path) {
  return "http://" + host + ":" + std::to_string(port) + path;
}

std::string https(const std::string& host, const std::string& path) { return "https://" + host + path; }

// Development-style profiles share one layout over one host: REST on 5200, socket server on 9191,
// static content on 80.
Config::UrlMap developmentProfile(const std::string& host, const std::string& cdnBackUrl,
                                  const std::string& aiModelUrl) {
  // The two addresses passed in are those that don't follow the layout. "dev" and "dev2" serve the
  // back interface from the REST port 5200, "dev_web" from "/back" on port 80.
  return {
      {Config::kServiceUrl, http(host, 5200, "")},
      {Config::kSocketServerUrl, http(host, 9191, "/all")},
      {Config::kCdnBackUrl, cdnBackUrl},
      {Config::kSoundBaseUrl, http(host, 80, "/sound/")},
      {Config::kUpdateUrl, http(host, 80, "/app/ver.json")},
      {Config::kApkUrl, http(host, 80, "/app/vokra-android.apk")},
      {Config::kWindowsUrl, http(host, 80, "/app/vokra-windows.zip")},
      {Config::kLinuxUrl, http(host, 80, "/app/vokra-linux.AppImage")},
      {Config::kAiModelUrl, aiModelUrl},
      {Config::kImgBaseUrl, http(host, 80, "/img/")},
  };
}

struct ProfileState {
  std::string active = "prod";
  bool forceProd = false;
};

ProfileState& profileState() {
  static ProfileState s;
  return s;
}

// Looks the role up on each call, so a profile change shows at once in the getters built on it.
// Returns a copy.
std::string role(const char* key) {
  const auto& p = Config::profile();
  auto it = p.find(key);
  if (it == p.end()) throw std::out_of_range(std::string("server profile has no role ") + key);
  return it->second;
}

}  // namespace

ServerHosts ServerHosts::defaults() {
  return {"app.vokra.example", "cdn.vokra.example", "192.168.1.10", "192.168.1.11", "localhost"};
}

// Accepted hosts are pasted unescaped between scheme and path, so a character that could start a
// port, path or user part must be refused here. 253 and 63 are the DNS length limits of a name and
// a label.
bool ServerHosts::isValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  // Only the characters inside the brackets are checked, not the address structure. The minimum of
  // 4 admits "[::]", the shortest IPv6 address.
  if (host.front() == '[') {
    if (host.size() < 4 || host.back() != ']') return false;
    for (size_t i = 1; i + 1 < host.size(); ++i) {
      const char c = host[i];
      if (!g_ascii_isxdigit(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  size_t labelStart = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    // Running i up to size() closes the last label the way a dot closes the others. For "a..b" the
    // dot at 1 sets labelStart to 2, the dot at 2 then gives len 0 and the name is refused; a
    // trailing dot fails the same way.
    if (i == host.size() || host[i] == '.') {
      const size_t len = i - labelStart;
      if (len == 0 || len > 63) return false;
      // Comes after the length test, which guarantees that i - 1 still lies within the label.
      if (host[labelStart] == '-' || host[i - 1] == '-') return false;
      labelStart = i + 1;
    } else if (!isLabelChar(host[i])) {
      return false;
    }
  }
  return true;
}

ServerHosts ServerHosts::load(const std::string& file) {
  ServerHosts hosts = defaults();
  if (const auto contents = files::tryReadFile(file)) {
    const auto doc = boundedJson::parseOrDiscarded(*contents);
    // An unusable document isn't fatal: the defaults stay and the environment variables are still
    // applied.
    if (!doc.is_object()) {
      appLogger().w("[Config] 服务器地址文件不是 JSON 对象，已忽略: " + file);
    } else {
      for (const auto& setting : kHostSettings) {
        auto it = doc.find(setting.fileKey);
        if (it == doc.end()) continue;
        if (it->is_string()) {
          applyHost(hosts, setting, it->get<std::string>(), "文件");
        } else {
          appLogger().w(std::string("[Config] 忽略非文本的服务器地址 ") + setting.fileKey);
        }
      }
    }
  }
  // Must run after the file, since the later write wins. A variable that is set but empty fails
  // validation, so it can't blank out a host.
  for (const auto& setting : kHostSettings) {
    if (const char* value = std::getenv(setting.envVariable)) applyHost(hosts, setting, value, "环境变量");
  }
  return hosts;
}

std::map<std::string, Config::UrlMap> Config::buildProfiles(const ServerHosts& h) {
  // Shared by all four profiles: the development ones also fetch the AI model description from the
  // production content server.
  const std::string prodAiModel = https(h.contentServer, "/ai-model/meta.json");
  UrlMap prod = {
      {kServiceUrl, https(h.appServer, "")},
      {kSocketServerUrl, https(h.appServer, "/all")},
      {kCdnBackUrl, https(h.contentServer, "/back")},
      {kSoundBaseUrl, https(h.contentServer, "/sound/")},
      {kUpdateUrl, https(h.contentServer, "/app/ver.json")},
      {kApkUrl, https(h.contentServer, "/app/vokra-android.apk")},
      {kWindowsUrl, https(h.contentServer, "/app/vokra-windows.zip")},
      {kLinuxUrl, https(h.contentServer, "/app/vokra-linux.AppImage")},
      {kAiModelUrl, prodAiModel},
      {kImgBaseUrl, https(h.contentServer, "/img/")},
  };
  return {
      {"prod", std::move(prod)},
      {"dev", developmentProfile(h.devServer, http(h.devServer, 5200, ""), prodAiModel)},
      {"dev2", developmentProfile(h.dev2Server, http(h.dev2Server, 5200, ""), prodAiModel)},
      {"dev_web", developmentProfile(h.localMachine, http(h.localMachine, 80, "/back"), prodAiModel)},
  };
}

const ServerHosts& Config::hosts() {
  static const ServerHosts h = ServerHosts::load(AppDirs::support() + "/" + kHostsFileName);
  return h;
}

const std::map<std::string, Config::UrlMap>& Config::profiles() {
  static const std::map<std::string, UrlMap> p = buildProfiles(hosts());
  return p;
}

const std::string& Config::activeProfile() { return profileState().active; }
void Config::setActiveProfile(std::string name) { profileState().active = std::move(name); }
bool Config::forceProd() { return profileState().forceProd; }
// Every change of the switch changes where requests go, so the clients built for the old one are dropped.
void Config::setForceProd(bool on) {
  // Setting the same value again emits nothing, which keeps the cached clients and their cookies.
  if (profileState().forceProd == on) return;
  profileState().forceProd = on;
  profileSwitched().emit(activeProfile());
}

// setActiveProfile() accepts any name unchecked, so a wrong one surfaces here, at the first
// lookup. The returned reference points into the static map and stays valid after a switch.
const Config::UrlMap& Config::profile() {
  const auto& all = profiles();
  auto it = all.find(activeProfile());
  if (it == all.end()) throw std::out_of_range("unknown server profile \"" + activeProfile() + "\"");
  return it->second;
}

std::string Config::serviceUrl() { return role(kServiceUrl); }
std::string Config::socketServerUrl() { return role(kSocketServerUrl); }
std::string Config::cdnBackUrl() { return role(kCdnBackUrl); }
std::string Config::soundBaseUrl() { return role(kSoundBaseUrl); }
std::string Config::updateUrl() { return role(kUpdateUrl); }
std::string Config::apkUrl() { return role(kApkUrl); }
std::string Config::linuxUrl() { return role(kLinuxUrl); }
std::string Config::aiModelUrl() { return role(kAiModelUrl); }
std::string Config::imgBaseUrl() { return role(kImgBaseUrl); }
std::string Config::appDownloadUrl() { return serviceUrl() + "/app"; }

engine::Signal<const std::string&>& Config::profileSwitched() {
  static engine::Signal<const std::string&> signal;
  return signal;
}

std::string Config::switchProfile() {
  const std::string next = activeProfile() == "dev" ? "prod" : "dev";
  setActiveProfile(next);
  // Written directly rather than through setForceProd(), so listeners are told once, when name and
  // flag already agree. From the start state the calls give "dev" with the flag off, then "prod"
  // with it on. A later setActiveProfile("dev") alone would leave the flag on and REST requests on
  // production.
  profileState().forceProd = next == "prod";
  profileSwitched().emit(next);
  return next;
}

}  // namespace vokra
