#pragma once
// Server profiles: the address of every endpoint by role, for production and three development
// set-ups, and which profile is in force. Network callers ask here instead of holding addresses.
//
// Schemes, ports and paths are fixed; the hosts are settings, read once from the support directory's
// hosts file and then from the environment (which wins), falling back to built-in values.

#include <map>
#include <string>

#include "engine/observable.h"

namespace vokra {

struct ServerHosts {
  std::string appServer;      // production app server (REST, socket server)
  std::string contentServer;  // production content server (sounds, images, packages)
  std::string devServer;      // development server of profile "dev"
  std::string dev2Server;     // development server of profile "dev2"
  std::string localMachine;   // profile "dev_web"

  static ServerHosts defaults();
  // Defaults, overridden by the JSON object in `file` (keys "app_server", "content_server",
  // "dev_server", "dev2_server", "local_machine") and then by the environment variables
  // VOKRA_APP_SERVER_HOST, VOKRA_CONTENT_SERVER_HOST, VOKRA_DEV_SERVER_HOST, VOKRA_DEV2_SERVER_HOST and
  // VOKRA_LOCAL_HOST. A value that is not a bare host name or IP address is ignored with a warning.
  static ServerHosts load(const std::string& file);
  // A host name, an IPv4 address or a bracketed IPv6 address; nothing else (no scheme, port or path).
  static bool isValidHost(const std::string& host);
};

class Config {
 public:
  using UrlMap = std::map<std::string, std::string>;

  static constexpr const char* kHostsFileName = "server_hosts.json";  // in the support directory

  static constexpr const char* kServiceUrl = "service_url";
  static constexpr const char* kSocketServerUrl = "socketServerUrl";
  static constexpr const char* kCdnBackUrl = "cdnBackUrl";
  static constexpr const char* kSoundBaseUrl = "sound_base_url";
  static constexpr const char* kUpdateUrl = "updateUrl";
  static constexpr const char* kApkUrl = "apkUrl";
  static constexpr const char* kWindowsUrl = "windowsUrl";
  static constexpr const char* kLinuxUrl = "linuxUrl";
  static constexpr const char* kAiModelUrl = "aiModelUrl";
  static constexpr const char* kImgBaseUrl = "imgBaseUrl";

  // The four profiles "prod", "dev", "dev2" and "dev_web", built on first use from `hosts()`.
  static const std::map<std::string, UrlMap>& profiles();
  static std::map<std::string, UrlMap> buildProfiles(const ServerHosts& hosts);
  static const ServerHosts& hosts();

  // In memory only: every start is "prod" with the flag off.
  static const std::string& activeProfile();
  static void setActiveProfile(std::string name);
  // While set, the REST base, dictionary-resource downloads, the AI chat stream and the admin consoles
  // use the "prod" profile's addresses whatever the profile in force.
  static bool forceProd();
  static void setForceProd(bool on);

  // The URL map of the profile in force. An unknown profile name fails every getter with
  // std::out_of_range.
  static const UrlMap& profile();
  static std::string serviceUrl();
  static std::string socketServerUrl();
  static std::string cdnBackUrl();
  static std::string soundBaseUrl();
  static std::string updateUrl();
  static std::string apkUrl();
  static std::string linuxUrl();
  static std::string aiModelUrl();
  static std::string imgBaseUrl();
  // The app download page, "service_url" + "/app".
  static std::string appDownloadUrl();

  // "dev" becomes "prod", anything else becomes "dev"; the flag follows whether the new profile is
  // "prod". Tells `profileSwitched` listeners (the REST client drops its cached clients, the socket
  // client resets). Returns the new profile name.
  static std::string switchProfile();
  static engine::Signal<const std::string&>& profileSwitched();
};

}  // namespace vokra
