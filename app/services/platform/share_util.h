#pragma once
// Hands files to the system share sheet, anchored at the control that asked. The desktop has no share
// facility: the call fails with the channel's missing-implementation error, which callers log.

#include <optional>
#include <string>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

struct ShareRect {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ShareRect&) const = default;
};

// What the anchor offers: its box in global logical pixels while it is mounted and laid out, the
// screen's width, and the first view of the platform (none when there is none).
struct ShareAnchor {
  std::optional<ShareRect> box;
  double screenWidth = 0;
  struct View {
    double pixelRatio = 0, physicalWidth = 0, physicalHeight = 0;
  };
  std::optional<View> view;
};

class ShareUtil {
 public:
  static constexpr const char* kChannel = "vokra/share";

  // Fails where the platform cannot share files (engine::MissingPluginException on Linux).
  static Task<std::string> shareXFiles(std::vector<std::string> files, const ShareAnchor& anchor,
                                       std::optional<std::string> subject = std::nullopt,
                                       std::optional<std::string> text = std::nullopt);
  // A wide anchor (90 % of the screen or more) gives a 10 × 10 rectangle at its centre, a smaller one
  // its own box; without a laid-out anchor, the centre of the view, or (0, 0, 100, 100) without one.
  static ShareRect resolvePositionOrigin(const ShareAnchor& anchor);
};

}  // namespace vokra
