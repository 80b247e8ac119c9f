#pragma once
// Progress of dictionary-resource downloads by resource, thinned out for the screens: a listener hears
// of a finished download at once, otherwise after 32 KiB of further bytes or 200 ms.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vokra {

class DownloadProgress {
 public:
  using Listener = std::function<void(std::int64_t received, std::int64_t total)>;
  using ListenerId = std::uint64_t;

  // Listeners are called in the order they were added.
  static ListenerId addListener(const std::string& key, Listener listener);
  // Drops the key once its last listener is gone.
  static void removeListener(const std::string& key, ListenerId id);
  static void update(const std::string& key, std::int64_t received, std::int64_t total);
  static size_t listenerCount(const std::string& key);

  // "/res/<endpoint file>?dictId=<id>": the key the downloader registers under. Without a dictId the
  // key is the path itself.
  static std::string resourceKey(const std::string& path, const std::optional<std::string>& dictId);
};

}  // namespace vokra
