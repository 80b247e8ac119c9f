/*
 * Stores downloads under a path computed from the URL alone, so lookup, download and removal agree
 * without an index. On a miss, getFile fetches the bytes and awaits a background job that writes
 * them before it returns the path.
 */
#include "app/services/audio/disk_download_cache.h"

#include <filesystem>

#include "app/api/http_client.h"
#include "app/util/app_dirs.h"
#include "app/util/digest.h"
#include "app/util/files.h"
#include "engine/async/runtime.h"

namespace vokra {

DiskDownloadCache::DiskDownloadCache(std::string directory, std::function<std::shared_ptr<HttpClient>()> client)
    : _directory(std::move(directory)), _client(std::move(client)) {}

std::string DiskDownloadCache::defaultDirectory() { return AppDirs::cache() + "/audio"; }

std::string DiskDownloadCache::pathFor(const std::string& url) const {
  return _directory + "/" + sha256Hex(url);
}

Task<std::optional<std::string>> DiskDownloadCache::lookup(std::string url) {
  const auto path = pathFor(url);
  std::error_code ec;
  // The error-code form turns a missing folder or a failed check into a miss instead of an
  // exception.
  if (std::filesystem::is_regular_file(path, ec)) co_return path;
  co_return std::nullopt;
}

Task<std::string> DiskDownloadCache::getFile(std::string url) {
  if (auto cached = co_await lookup(url)) co_return *cached;
  HttpRequest request;
  request.path = url;
  request.responseType = ResponseType::bytes;
  auto response = co_await _client()->send(std::move(request));
  const auto path = pathFor(url);
  const auto directory = _directory;
  // The job owns copies of the paths and the moved body, so it does not touch the cache object.
  co_await engine::runInBackground([path, directory, body = std::move(response.body)] {
    AppDirs::ensureExists(directory);
    files::writeFileAtomically(path, body);
    return true;
  });
  co_return path;
}

Task<void> DiskDownloadCache::remove(std::string url) {
  std::error_code ec;
  std::filesystem::remove(pathFor(url), ec);
  co_return;
}

Task<void> DiskDownloadCache::clear() {
  co_await engine::runInBackground([directory = _directory] {
    std::error_code ec;
    // A folder that cannot be opened, such as one not yet created, yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
      // Errors are dropped per entry, so one that cannot be deleted does not keep the rest.
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
    return true;
  });
}

}  // namespace vokra
