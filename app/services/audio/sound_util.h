#pragma once
// Word sounds fetched ahead into the shared download cache, so that the study audio session plays
// them from disk. The cache is the one start-up installs; without it nothing is fetched.

#include <functional>
#include <string>
#include <vector>

namespace vokra {

class DownloadCache;

class SoundUtil {
 public:
  // An empty function removes the cache.
  static void installDownloadCache(std::function<DownloadCache&()> cache);
  // The installed cache; null without one.
  static DownloadCache* downloadCache();
  // Starts one download per URL, in order, without waiting for any; every error of one is ignored.
  static void prefetchSounds(std::vector<std::string> urls);
  static void prefetchSounds(DownloadCache& cache, std::vector<std::string> urls);
};

}  // namespace vokra
