#pragma once
// Sharing an image into WeChat through its open-platform SDK, reached over the channel "vokra/wechat".
// The SDK has no desktop side: registration fails (logged, retried by the next share), WeChat counts
// as not installed, every share shows "请先安装微信客户端", and subscribers hear nothing.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

enum class WechatScene { session, timeline };

class WechatUtil {
 public:
  static constexpr const char* kChannel = "vokra/wechat";
  static constexpr const char* kResponses = "vokra/wechat/responses";
  static constexpr const char* kAppIdVariable = "VOKRA_WECHAT_APP_ID";  // "wx" and 16 hexadecimal digits

  static Task<void> init();
  static bool initialized();
  static Task<bool> isWechatInstalled();
  static Task<bool> shareImage(std::string imagePath, WechatScene scene);
  static engine::Subscription addSubscriber(std::function<void(const nlohmann::json&)> callback);

  static void resetForTesting();
};

}  // namespace vokra
