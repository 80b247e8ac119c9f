#pragma once
// A cache of downloaded files keyed by URL.

#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class DownloadCache {
 public:
  virtual ~DownloadCache() = default;
  // The cached file of the URL, none when there is none.
  virtual Task<std::optional<std::string>> lookup(std::string url) = 0;
  // The cached file of the URL, downloaded first when missing. Fails when the download fails.
  virtual Task<std::string> getFile(std::string url) = 0;
  virtual Task<void> remove(std::string url) = 0;
  // Every cached file goes.
  virtual Task<void> clear() = 0;
};

}  // namespace vokra
