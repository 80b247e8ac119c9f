/*
 * Works out the rectangle a share sheet is anchored to, then sends it with the file paths over the
 * method channel. The reply comes back to the caller as a string.
 */
#include "app/services/platform/share_util.h"

#include "engine/channel.h"

namespace vokra {

namespace {
ShareRect centred(double x, double y) { return {x - 5, y - 5, 10, 10}; }
}  // namespace

ShareRect ShareUtil::resolvePositionOrigin(const ShareAnchor& anchor) {
  if (anchor.box && anchor.box->width > 0 && anchor.box->height > 0) {
    const auto& b = *anchor.box;
    // On a screen 400 wide the limit is 360: a box at (10, 100) sized 380 × 50 gives (195, 120,
    // 10, 10).
    if (anchor.screenWidth > 0 && b.width >= 0.9 * anchor.screenWidth)
      return centred(b.left + b.width / 2, b.top + b.height / 2);
    return b;
  }
  const auto& v = anchor.view;
  // The ratio is tested first, so the divisions never see zero.
  if (!v || v->pixelRatio <= 0 || v->physicalWidth / v->pixelRatio <= 0 || v->physicalHeight / v->pixelRatio <= 0)
    return {0, 0, 100, 100};
  return centred(v->physicalWidth / v->pixelRatio / 2, v->physicalHeight / v->pixelRatio / 2);
}

Task<std::string> ShareUtil::shareXFiles(std::vector<std::string> files, const ShareAnchor& anchor,
                                         std::optional<std::string> subject, std::optional<std::string> text) {
  const ShareRect origin = resolvePositionOrigin(anchor);
  nlohmann::json args = {{"paths", files},
                         {"origin", {{"x", origin.left}, {"y", origin.top}, {"width", origin.width}, {"height", origin.height}}}};
  if (subject) args["subject"] = *subject;
  if (text) args["text"] = *text;
  const auto answer = co_await engine::MethodChannel(kChannel).invokeMethod("shareFiles", std::move(args));
  // A reply that is not a string becomes "unavailable"; a channel error passes to the caller.
  co_return answer.is_string() ? answer.get<std::string>() : std::string("unavailable");
}

}  // namespace vokra
