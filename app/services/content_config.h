#pragma once
// The server's content flags (hide school-grade content, hide AI content), fetched once by the
// splash page and kept in the preferences.

#include <functional>
#include <optional>

#include "engine/async/task.h"

namespace vokra {

// Where the flags come from and go to, installed at start-up: the REST client and the preference
// store.
struct ContentFlagsBackend {
  // Creates the shared REST client when there is none yet.
  std::function<void()> ensureClient;
  // The flag when the answer is a success with a value, nullopt otherwise; throws when the request
  // fails.
  std::function<engine::Task<std::optional<bool>>()> getHideK12Content;
  std::function<engine::Task<std::optional<bool>>()> getHideAiContent;
  std::function<void(bool)> setHideK12Content;
  std::function<void(bool)> setHideAiContent;
};

class ContentConfig {
 public:
  static void installBackend(ContentFlagsBackend backend);

  // Fetches and stores both flags. Never fails and shows or logs nothing: a failure of the client or
  // the first flag skips to the second; a failure of the second ends the refresh.
  static engine::Task<void> refresh();

  // True on this platform, whatever "hideAiContent" holds.
  static bool isAiFeatureVisible() { return true; }
};

}  // namespace vokra
