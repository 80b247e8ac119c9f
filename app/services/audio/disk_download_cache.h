#pragma once
// Downloaded sound files on disk, one file per URL (named by the URL's SHA-256) in a folder of the
// app's cache directory. A download runs on the HTTP client's workers and is written off the main
// loop into a temporary file that is renamed into place only once complete, so a failed or cut-off
// download never leaves a file that a later lookup would take for the sound.

#include <functional>
#include <memory>
#include <string>

#include "app/services/audio/download_cache.h"

namespace vokra {

class HttpClient;

class DiskDownloadCache : public DownloadCache {
 public:
  // `client` gives the HTTP client to download with (the app's raw client).
  DiskDownloadCache(std::string directory, std::function<std::shared_ptr<HttpClient>()> client);

  // The folder under the app's cache directory.
  static std::string defaultDirectory();

  Task<std::optional<std::string>> lookup(std::string url) override;
  Task<std::string> getFile(std::string url) override;
  Task<void> remove(std::string url) override;
  // Off the main loop: the folder may hold thousands of sounds.
  Task<void> clear() override;

  std::string pathFor(const std::string& url) const;

 private:
  std::string _directory;
  std::function<std::shared_ptr<HttpClient>()> _client;
};

}  // namespace vokra
