/*
 * Drives the WeChat SDK through a method channel and turns its failures into log lines, toasts and
 * false results. shareImage runs the whole sequence: register, check that WeChat is installed,
 * read the file in the background, send the bytes. One process-wide flag records a successful
 * registration, so later shares skip that step. Replies pushed by the SDK travel apart from this,
 * over an event channel that addSubscriber listens to.
 */
#include "app/services/platform/wechat_util.h"

#include <cstdlib>

#include "app/api/config.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/util/files.h"
#include "engine/async/runtime.h"
#include "engine/channel.h"

namespace vokra {

namespace {

bool& initialisedFlag() {
  static bool flag = false;
  return flag;
}

engine::MethodChannel sdk() { return engine::MethodChannel(WechatUtil::kChannel); }

}  // namespace

bool WechatUtil::initialized() { return initialisedFlag(); }
void WechatUtil::resetForTesting() { initialisedFlag() = false; }

Task<void> WechatUtil::init() {
  // The flag is set only after registerApp succeeds, so a failed attempt leaves the next call free
  // to try again.
  if (initialisedFlag()) co_return;
  const char* appId = std::getenv(kAppIdVariable);
  std::optional<std::string> failure;
  try {
    // An unset variable is sent as an empty appId.
    co_await sdk().invokeMethod("registerApp", {{"appId", appId ? appId : ""},
                                                {"doOnIOS", true},
                                                {"doOnAndroid", true},
                                                {"universalLink", "https://" + Config::hosts().appServer + "/wxlink/"}});
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    Global::logger().e("微信 SDK 注册失败: " + *failure);
    co_return;
  }
  initialisedFlag() = true;
  Global::logger().i("微信 SDK 已注册");
}

Task<bool> WechatUtil::isWechatInstalled() {
  bool installed = false;
  try {
    const auto answer = co_await sdk().invokeMethod("isWeChatInstalled");
    // The type is checked first because get<bool> throws on any other type; such an answer counts
    // as not installed.
    installed = answer.is_boolean() && answer.get<bool>();
  } catch (const std::exception&) {
    installed = false;
  }
  co_return installed;
}

Task<bool> WechatUtil::shareImage(std::string imagePath, WechatScene scene) {
  std::optional<std::string> failure;
  bool shared = false;
  try {
    // init logs a failed registration and returns normally, so the installed check still runs and
    // decides what the user sees.
    co_await init();
    if (!co_await isWechatInstalled()) {
      ToastUtil::error("请先安装微信客户端");
      co_return false;
    }
    const std::string bytes = co_await engine::runInBackground([imagePath] { return files::readFile(imagePath); });
    const auto answer = co_await sdk().invokeMethod(
        "shareImage", {{"bytes", nlohmann::json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))},
                       {"path", imagePath},
                       {"scene", scene == WechatScene::timeline ? "timeline" : "session"}});
    shared = answer.is_boolean() && answer.get<bool>();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    Global::logger().e("微信分享失败: " + *failure);
    ToastUtil::error("微信分享失败，请重试");
    co_return false;
  }
  // A false or non-boolean answer ends here as false, with no toast; only an exception shows the
  // retry message.
  co_return shared;
}

engine::Subscription WechatUtil::addSubscriber(std::function<void(const nlohmann::json&)> callback) {
  return engine::EventChannel(kResponses).listen(std::move(callback));
}

}  // namespace vokra
