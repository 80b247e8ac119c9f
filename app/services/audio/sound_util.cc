#include "app/services/audio/sound_util.h"

#include <unordered_set>
#include <utility>

#include "app/services/audio/download_cache.h"
#include "app/util/errors.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

std::function<DownloadCache&()>& installedCache() {
  static std::function<DownloadCache&()> cache;
  return cache;
}

// URLs being fetched: the step engine asks for the whole batch on every word, and one download of a
// sound at a time is enough.
std::unordered_set<std::string>& inFlight() {
  static std::unordered_set<std::string> urls;
  return urls;
}

// A prefetch is only a head start: a failed download leaves the player to fetch the sound itself.
Task<void> fetchQuietly(DownloadCache& cache, std::string url) {
  try {
    co_await cache.getFile(url);
  } catch (...) {
    logDropped("a failed prefetch leaves the player to fetch the sound itself");
  }
  inFlight().erase(url);
}

}  // namespace

void SoundUtil::installDownloadCache(std::function<DownloadCache&()> cache) { installedCache() = std::move(cache); }

DownloadCache* SoundUtil::downloadCache() { return installedCache() ? &installedCache()() : nullptr; }

void SoundUtil::prefetchSounds(std::vector<std::string> urls) {
  if (!installedCache() || urls.empty()) return;
  prefetchSounds(installedCache()(), std::move(urls));
}

void SoundUtil::prefetchSounds(DownloadCache& cache, std::vector<std::string> urls) {
  for (auto& url : urls) {
    if (!inFlight().insert(url).second) continue;
    engine::detach(fetchQuietly(cache, std::move(url)));
  }
}

}  // namespace vokra
