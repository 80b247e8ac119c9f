/*
 * Checks how server addresses are chosen: hosts come from defaults, a file and the environment,
 * profiles turn them into one URL per role, and a process-wide switch decides which profile the
 * getters read. The URL table is tested on made-up hosts passed in directly, while the switch
 * tests compare against the hosts the process really loaded. Since the switch is static state, its
 * tests reset it before and after themselves. The host tests set environment variables for one
 * scope, or require that none are set.
 */
#include "app/api/config.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "app/global.h"
#include "tests/support/test_env.h"

using namespace vokra;

namespace {

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : _name(name) {
    // Copied into a string at once, because the pointer from getenv may no longer hold the old
    // value after setenv.
    if (const char* old = std::getenv(name)) _old = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist is removed again and not left empty, since an empty value and
    // an absent one are different to a reader.
    if (_old) setenv(_name, _old->c_str(), 1);
    else unsetenv(_name);
  }

 private:
  // Just the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* _name;
  std::optional<std::string> _old;
};

// In order: app server, content server, dev server, second dev server, local machine. All five
// differ, so a URL built from the wrong one cannot match by chance.
const ServerHosts kHosts{"app.test", "cdn.test", "10.0.0.1", "10.0.0.2", "local.test"};

const char* const kRoles[] = {"service_url", "socketServerUrl", "cdnBackUrl", "sound_base_url", "updateUrl",
                              "apkUrl",      "windowsUrl",      "linuxUrl",   "aiModelUrl",     "imgBaseUrl"};

TEST(ServerProfiles, EveryProfileAndRole) {
  // One row per role: prod, dev, dev2, dev_web.
  const std::map<std::string, std::array<const char*, 4>> expected = {
      {"service_url", {"https://app.test", "http://10.0.0.1:5200", "http://10.0.0.2:5200", "http://local.test:5200"}},
      {"socketServerUrl",
       {"https://app.test/all", "http://10.0.0.1:9191/all", "http://10.0.0.2:9191/all", "http://local.test:9191/all"}},
      {"cdnBackUrl",
       {"https://cdn.test/back", "http://10.0.0.1:5200", "http://10.0.0.2:5200", "http://local.test:80/back"}},
      {"sound_base_url",
       {"https://cdn.test/sound/", "http://10.0.0.1:80/sound/", "http://10.0.0.2:80/sound/",
        "http://local.test:80/sound/"}},
      {"updateUrl",
       {"https://cdn.test/app/ver.json", "http://10.0.0.1:80/app/ver.json", "http://10.0.0.2:80/app/ver.json",
        "http://local.test:80/app/ver.json"}},
      {"apkUrl",
       {"https://cdn.test/app/vokra-android.apk", "http://10.0.0.1:80/app/vokra-android.apk",
        "http://10.0.0.2:80/app/vokra-android.apk", "http://local.test:80/app/vokra-android.apk"}},
      {"windowsUrl",
       {"https://cdn.test/app/vokra-windows.zip", "http://10.0.0.1:80/app/vokra-windows.zip",
        "http://10.0.0.2:80/app/vokra-windows.zip", "http://local.test:80/app/vokra-windows.zip"}},
      {"linuxUrl",
       {"https://cdn.test/app/vokra-linux.AppImage", "http://10.0.0.1:80/app/vokra-linux.AppImage",
        "http://10.0.0.2:80/app/vokra-linux.AppImage", "http://local.test:80/app/vokra-linux.AppImage"}},
      {"aiModelUrl",
       {"https://cdn.test/ai-model/meta.json", "https://cdn.test/ai-model/meta.json",
        "https://cdn.test/ai-model/meta.json", "https://cdn.test/ai-model/meta.json"}},
      {"imgBaseUrl",
       {"https://cdn.test/img/", "http://10.0.0.1:80/img/", "http://10.0.0.2:80/img/", "http://local.test:80/img/"}},
  };
  const char* const profileNames[] = {"prod", "dev", "dev2", "dev_web"};
  const auto profiles = Config::buildProfiles(kHosts);
  ASSERT_EQ(profiles.size(), 4u);
  // p picks the profile's name and also its column in the table, so both must keep the order prod,
  // dev, dev2, dev_web.
  for (int p = 0; p < 4; ++p) {
    const auto& urls = profiles.at(profileNames[p]);
    // The size catches a role added to a profile but not to the table, which the loop over the
    // known roles would miss.
    EXPECT_EQ(urls.size(), 10u) << profileNames[p];
    for (const char* role : kRoles) EXPECT_EQ(urls.at(role), expected.at(role)[p]) << profileNames[p] << " " << role;
  }
}

class ProfileSwitch : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Both parts are set, because the profile and the flag are stored apart and a switch can change
  // the two. Without the reset after a test, the unknown "staging" profile would break whatever
  // reads a URL next.
  static void reset() {
    Config::setActiveProfile("prod");
    Config::setForceProd(false);
  }
};

TEST_F(ProfileSwitch, GettersFollowTheProfileInForce) {
  using Getter = std::string (*)();
  const std::pair<const char*, Getter> getters[] = {
      {"service_url", &Config::serviceUrl}, {"socketServerUrl", &Config::socketServerUrl},
      {"cdnBackUrl", &Config::cdnBackUrl},  {"sound_base_url", &Config::soundBaseUrl},
      {"updateUrl", &Config::updateUrl},    {"apkUrl", &Config::apkUrl},
      {"linuxUrl", &Config::linuxUrl},      {"aiModelUrl", &Config::aiModelUrl},
      {"imgBaseUrl", &Config::imgBaseUrl},
  };
  // Each profile is made active in turn, and the same getters must then give that profile's URLs:
  // nothing is kept from the profile before.
  for (const auto& [name, urls] : Config::profiles()) {
    Config::setActiveProfile(name);
    for (const auto& [role, get] : getters) EXPECT_EQ(get(), urls.at(role)) << name << " " << role;
    // The download page has no role of its own; it is the service URL with "/app" added, so in dev
    // it keeps port 5200.
    EXPECT_EQ(Config::appDownloadUrl(), urls.at("service_url") + "/app");
  }
}

TEST_F(ProfileSwitch, FreshStartIsProductionWithTheFlagOff) {
  EXPECT_EQ(Config::activeProfile(), "prod");
  EXPECT_FALSE(Config::forceProd());
  EXPECT_EQ(Config::serviceUrl(), "https://" + Config::hosts().appServer);
}

TEST_F(ProfileSwitch, SwitchingGoesToDevAndBack) {
  std::vector<std::string> heard;
  // The subscription is declared after the list it fills and is therefore destroyed first, so the
  // listener never outlives the list.
  auto sub = Config::profileSwitched().listen([&](const std::string& p) { heard.push_back(p); });
  const std::string dev = Config::hosts().devServer;

  EXPECT_EQ(Config::switchProfile(), "dev");
  EXPECT_EQ(Config::activeProfile(), "dev");
  EXPECT_FALSE(Config::forceProd());
  EXPECT_EQ(Config::serviceUrl(), "http://" + dev + ":5200");
  EXPECT_EQ(Config::socketServerUrl(), "http://" + dev + ":9191/all");
  EXPECT_EQ(Config::appDownloadUrl(), "http://" + dev + ":5200/app");

  EXPECT_EQ(Config::switchProfile(), "prod");
  // Coming back to production turns the flag on, unlike the fresh start, which is on "prod" with
  // the flag off. The two states give the same URLs.
  EXPECT_TRUE(Config::forceProd());
  EXPECT_EQ(Config::serviceUrl(), "https://" + Config::hosts().appServer);
  EXPECT_EQ(heard, (std::vector<std::string>{"dev", "prod"}));

  // The switch never chooses "dev2" or "dev_web"; from either it goes to "dev".
  for (const char* from : {"dev2", "dev_web"}) {
    Config::setActiveProfile(from);
    EXPECT_EQ(Config::switchProfile(), "dev") << from;
    EXPECT_FALSE(Config::forceProd());
  }
}

TEST_F(ProfileSwitch, AnUnknownProfileFailsEveryGetter) {
  // Setting an unknown name is accepted; the failure comes when a URL is read, as an exception and
  // not as a fallback to production.
  Config::setActiveProfile("staging");
  EXPECT_THROW(Config::profile(), std::out_of_range);
  EXPECT_THROW(Config::serviceUrl(), std::out_of_range);
  EXPECT_THROW(Config::imgBaseUrl(), std::out_of_range);
  EXPECT_THROW(Config::appDownloadUrl(), std::out_of_range);
}

TEST(ServerHosts, FileThenEnvironmentOverrideTheDefaults) {
  test::TempDir dir;
  const std::string file = dir.file("server_hosts.json");
  // The file has one good host, one that the environment overrides, one with a path in it and one
  // that is a number. Together with the variables below, each host takes a different way to its
  // value.
  test::writeFile(file, R"({"app_server": "api.file.test", "dev_server": "192.168.7.7",
                            "content_server": "bad/host", "local_machine": 42})");
  ScopedEnv devEnv("VOKRA_DEV_SERVER_HOST", "10.1.1.1");
  ScopedEnv localEnv("VOKRA_LOCAL_HOST", "[::1]");
  ScopedEnv dev2Env("VOKRA_DEV2_SERVER_HOST", "host:8080");
  // Null unsets the variable, so a value from the machine running the test cannot hide what the
  // file gives.
  ScopedEnv appEnv("VOKRA_APP_SERVER_HOST", nullptr);
  ScopedEnv cdnEnv("VOKRA_CONTENT_SERVER_HOST", nullptr);
  std::vector<LogEntry> entries;
  auto sub = Global::logger().listen([&](const LogEntry& e) { entries.push_back(e); });

  const auto hosts = ServerHosts::load(file);
  const auto defaults = ServerHosts::defaults();
  EXPECT_EQ(hosts.appServer, "api.file.test");                // file
  EXPECT_EQ(hosts.devServer, "10.1.1.1");                     // environment wins over the file
  EXPECT_EQ(hosts.localMachine, "[::1]");                     // environment over a non-text entry
  EXPECT_EQ(hosts.contentServer, defaults.contentServer);     // invalid in the file
  EXPECT_EQ(hosts.dev2Server, defaults.dev2Server);           // invalid in the environment
  // One warning for each rejected value: "bad/host" and 42 from the file and "host:8080" from the
  // environment. The number is reported even though the environment then supplies that host.
  EXPECT_EQ(entries.size(), 3u);
  for (const auto& e : entries) EXPECT_EQ(e.level, LogLevel::warning);
}

TEST(ServerHosts, AMissingOrBrokenFileLeavesTheDefaults) {
  // These variables would win over the defaults and make the comparison meaningless, so the test
  // stops if one is set.
  for (const char* var : {"VOKRA_APP_SERVER_HOST", "VOKRA_CONTENT_SERVER_HOST", "VOKRA_DEV_SERVER_HOST",
                          "VOKRA_DEV2_SERVER_HOST", "VOKRA_LOCAL_HOST"})
    ASSERT_EQ(std::getenv(var), nullptr) << var;
  test::TempDir dir;
  const auto defaults = ServerHosts::defaults();
  EXPECT_EQ(ServerHosts::load(dir.file("absent.json")).appServer, defaults.appServer);
  // The text ends where the value should be, so the whole file fails to parse and no entry of it
  // is used.
  test::writeFile(dir.file("broken.json"), R"({"app_server": )");
  EXPECT_EQ(ServerHosts::load(dir.file("broken.json")).appServer, defaults.appServer);
}

// A host is put between a scheme and a port or path when the URLs are built, so it may bring none
// of these itself. An IPv6 address passes just in brackets, where its colons cannot be taken for
// the start of a port.
TEST(ServerHosts, OnlyBareHostsAreAccepted) {
  struct Case {
    const char* host;
    bool valid;
  } cases[] = {
      {"example.com", true}, {"localhost", true},     {"10.0.0.1", true},        {"[::1]", true},
      {"a-b.c", true},       {"", false},             {"http://a.com", false},   {"a.com/path", false},
      {"a.com:80", false},   {"user@a.com", false},   {"a..b", false},           {"-a.com", false},
      {"a.com.", false},     {"a b", false},          {"a.com?x=1", false},      {"[::1", false},
      {"[]", false},         {"[::1]:80", false},     {"ümlaut.de", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerHosts::isValidHost(c.host), c.valid) << c.host;
}

}  // namespace

namespace vokra {
namespace {
TEST_F(ProfileSwitch, EveryChangeOfTheSwitchTellsTheListenersOnce) {
  std::vector<std::string> told;
  auto sub = Config::profileSwitched().listen([&](const std::string& p) { told.push_back(p); });
  // Listeners hear the name of the profile in force, not the flag. Here that is "prod" before and
  // after, yet the change of the flag is still told.
  Config::setForceProd(true);
  Config::setForceProd(true);  // unchanged: nothing to tell
  Config::setForceProd(false);
  Config::switchProfile();  // prod -> dev, one notice
  // Turning the flag on and off gives "prod" twice, the repeated call gives nothing, and the
  // switch gives "dev" once although it deals with both profile and flag.
  EXPECT_EQ(told, (std::vector<std::string>{"prod", "prod", "dev"}));
}
}  // namespace
}  // namespace vokra
