/*
 * Checks the adapters that pass sharing, WeChat and text recognition to a native side over method
 * channels. A ScopedHandler plays that native side from its declaration to the end of its scope,
 * so statements above it see a channel nobody answers. Its lambda keeps the arguments it received
 * and returns a canned answer, and the test then compares both ends. WechatUtil and ToastUtil keep
 * state for the whole process, so the WeChat tests reset the one and install a recorder in the
 * other.
 */
#include <gtest/gtest.h>

#include "app/services/platform/ocr_service.h"
#include "app/services/platform/share_util.h"
#include "app/services/platform/wechat_util.h"
#include "app/services/toast_util.h"
#include "engine/channel.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using Json = nlohmann::json;

// Installs a native side for a channel for one test.
class ScopedHandler {
 public:
  ScopedHandler(const char* channel, engine::MethodCallHandler handler) : _channel(channel) {
    _channel.setMethodCallHandler(std::move(handler));
  }
  // An empty handler leaves the channel unanswered again for the next test. Variables the handler
  // captures by reference must be declared before this object, so that they outlive it.
  ~ScopedHandler() { _channel.setMethodCallHandler({}); }

 private:
  engine::MethodChannel _channel;
};

class RecordingToasts : public ToastPresenter {
 public:
  void show(const Toast& t) override { texts.push_back(t.text); }
  std::vector<std::string> texts;
};

TEST(ShareUtil, AnchorRectangles) {
  using V = ShareAnchor::View;
  struct Case {
    const char* what;
    ShareAnchor anchor;
    ShareRect rect;
  };
  // A button 950 wide on a 1000 wide screen is replaced by a 10 by 10 square at its centre: 10 +
  // 475 - 5 = 480 and 500 + 20 - 5 = 515. Without a known screen width the rectangle stays as it
  // is. An anchor of zero width gives way to the view's centre, in logical pixels: 2000 / 2 / 2 -
  // 5 = 495. If the view cannot be used either, a fixed 100 by 100 square remains.
  const std::vector<Case> cases = {
      {"full-width button", {ShareRect{10, 500, 950, 40}, 1000, V{2, 2000, 1600}}, {480, 515, 10, 10}},
      {"small button", {ShareRect{10, 500, 100, 40}, 1000, V{2, 2000, 1600}}, {10, 500, 100, 40}},
      {"unknown screen width", {ShareRect{0, 0, 950, 40}, 0, std::nullopt}, {0, 0, 950, 40}},
      {"not laid out: the view's centre", {ShareRect{0, 0, 0, 40}, 1000, V{2, 2000, 1600}}, {495, 395, 10, 10}},
      {"no anchor, no view", {std::nullopt, 0, std::nullopt}, {0, 0, 100, 100}},
      {"a view without size", {std::nullopt, 0, V{2, 0, 1600}}, {0, 0, 100, 100}},
      {"a view without pixel ratio", {std::nullopt, 0, V{0, 2000, 1600}}, {0, 0, 100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShareUtil::resolvePositionOrigin(c.anchor), c.rect) << c.what;
}

TEST(ShareUtil, FilesCannotBeSharedOnTheDesktop) {
  EXPECT_THROW(test::runUntilComplete(ShareUtil::shareXFiles({"/tmp/a.pdf"}, {}, "词表 - 导出词表")),
               engine::MissingPluginException);
  Json seen;
  ScopedHandler share(ShareUtil::kChannel, [&](const engine::MethodCall& call, engine::MethodResult r) {
    seen = call.arguments;
    r.success("success");
  });
  EXPECT_EQ(test::runUntilComplete(ShareUtil::shareXFiles({"/tmp/a.pdf"}, {}, "s", "t")), "success");
  EXPECT_EQ(seen["paths"], Json::array({"/tmp/a.pdf"}));
  EXPECT_EQ(seen["subject"], "s");
  // No anchor was given, so the origin is the 100 by 100 fallback.
  EXPECT_EQ(seen["origin"]["width"], 100);
}

TEST(WechatUtil, WithoutTheSdkEveryShareAsksToInstallWechat) {
  auto toasts = std::make_shared<RecordingToasts>();
  ToastUtil::install(toasts);
  WechatUtil::resetForTesting();
  // With nobody answering, the query gives false instead of throwing, and it shows no toast.
  EXPECT_FALSE(test::runUntilComplete(WechatUtil::isWechatInstalled()));
  EXPECT_FALSE(test::runUntilComplete(WechatUtil::shareImage("/tmp/poster.png", WechatScene::session)));
  EXPECT_FALSE(WechatUtil::initialized());

  // Registration is tried again by the next share.
  int registrations = 0;
  ScopedHandler sdk(WechatUtil::kChannel, [&](const engine::MethodCall& call, engine::MethodResult r) {
    if (call.method == "registerApp") {
      ++registrations;
      // A failed registration is not remembered, so the two shares below make two attempts.
      return r.error("no_sdk", "not available");
    }
    r.notImplemented();
  });
  EXPECT_FALSE(test::runUntilComplete(WechatUtil::shareImage("/tmp/poster.png", WechatScene::timeline)));
  EXPECT_FALSE(test::runUntilComplete(WechatUtil::shareImage("/tmp/poster.png", WechatScene::timeline)));
  EXPECT_EQ(registrations, 2);
  // One toast from the share without a handler and two from the shares whose registration failed.
  EXPECT_EQ(toasts->texts, std::vector<std::string>(3, "请先安装微信客户端"));
  // The presenter is process-wide; without this the recorder would go on receiving toasts from
  // later tests.
  ToastUtil::install(nullptr);
}

TEST(WechatUtil, AnInstalledWechatGetsTheImage) {
  auto toasts = std::make_shared<RecordingToasts>();
  ToastUtil::install(toasts);
  WechatUtil::resetForTesting();
  test::TempDir dir;
  test::writeFile(dir.file("p.png"), "PNGDATA");
  Json shared;
  ScopedHandler sdk(WechatUtil::kChannel, [&](const engine::MethodCall& call, engine::MethodResult r) {
    if (call.method == "shareImage") shared = call.arguments;
    // Answers true to whatever is asked, so registration and the check for an installed client
    // succeed as well.
    r.success(true);
  });
  std::vector<Json> heard;
  auto sub = WechatUtil::addSubscriber([&](const Json& j) { heard.push_back(j); });
  EXPECT_TRUE(test::runUntilComplete(WechatUtil::shareImage(dir.file("p.png"), WechatScene::timeline)));
  EXPECT_TRUE(WechatUtil::initialized());
  EXPECT_EQ(shared["scene"], "timeline");
  EXPECT_EQ(shared["path"], dir.file("p.png"));
  // "PNGDATA" has 7 bytes: the file's content travels along with its path.
  EXPECT_EQ(shared["bytes"].get_binary().size(), 7u);
  // Responses arrive on a separate event channel and are passed on to the subscriber.
  engine::EventChannel(WechatUtil::kResponses).send({{"errCode", 0}});
  EXPECT_EQ(heard.size(), 1u);

  // The client is installed here, so an unreadable image leads to the toast about a failed share,
  // not the one about installing.
  EXPECT_FALSE(test::runUntilComplete(WechatUtil::shareImage(dir.file("missing.png"), WechatScene::session)));
  EXPECT_EQ(toasts->texts, std::vector<std::string>{"微信分享失败，请重试"});
  ToastUtil::install(nullptr);
  WechatUtil::resetForTesting();
}

TEST(OcrService, AnswersAndFailures) {
  EXPECT_THROW(test::runUntilComplete(OcrService::recognizeText("/tmp/a.jpg")), engine::MissingPluginException);
  EXPECT_THROW(test::runUntilComplete(OcrService::prepareModel()), engine::MissingPluginException);

  Json answer = nullptr;
  bool fail = false;
  Json lastArgs;
  ScopedHandler ocr(OcrService::kChannel, [&](const engine::MethodCall& call, engine::MethodResult r) {
    lastArgs = call.arguments;
    if (fail) return r.error("ERR", "m");
    r.success(answer);
  });
  // A null answer from the native side becomes empty text.
  EXPECT_EQ(test::runUntilComplete(OcrService::recognizeText("/tmp/a.jpg")), "");
  EXPECT_EQ(lastArgs, (Json{{"imagePath", "/tmp/a.jpg"}}));
  answer = "apple";
  EXPECT_EQ(test::runUntilComplete(OcrService::recognizeHandwriting({{{1, 2, 3}}, {}}, "zh-Hani", "前", 300.0, std::nullopt)),
            "apple");
  // Coordinates go out as reals and the time as an integer, and a stroke without points is kept as
  // an empty list.
  EXPECT_EQ(lastArgs["strokes"], Json::parse(R"([[{"x":1.0,"y":2.0,"t":3}],[]])"));
  EXPECT_EQ(lastArgs["writingAreaWidth"], 300.0);
  EXPECT_TRUE(lastArgs["writingAreaHeight"].is_null());
  EXPECT_EQ(lastArgs["preContext"], "前");

  fail = true;
  // Returns the error's text, or "(none)" when the task ends without one.
  const auto message = [](auto task) {
    try {
      test::runUntilComplete(std::move(task));
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(none)");
  };
  EXPECT_EQ(message(OcrService::recognizeText("/x")), "OCR识别失败: m");
  EXPECT_EQ(message(OcrService::recognizeHandwriting({}, "en-US", "", std::nullopt, std::nullopt)), "手写识别失败: m");
  // A platform error is swallowed when a model is prepared, while a missing plugin was thrown
  // above.
  EXPECT_NO_THROW(test::runUntilComplete(OcrService::prepareModel("zh-Hani")));
  EXPECT_EQ(lastArgs, (Json{{"language", "zh-Hani"}}));
}

}  // namespace
}  // namespace vokra
