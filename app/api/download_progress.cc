/*
 * Passes download progress to listeners registered under a key, thinning out frequent updates. All
 * calls share one process-wide registry without a lock, so they must not overlap across threads.
 */
#include "app/api/download_progress.h"

#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "app/api/api_environment.h"

namespace vokra {

namespace {
constexpr std::int64_t kByteStep = 32767;  // notify when more than this moved
constexpr std::int64_t kTimeStepMs = 199;  // or when more than this passed

struct Registry {
  std::uint64_t nextId = 1;
  std::unordered_map<std::string, std::vector<std::pair<DownloadProgress::ListenerId, DownloadProgress::Listener>>>
      listeners;
  // These marks stay when a key's listeners are removed, so the next download under that key is
  // compared with the previous one's last values.
  std::unordered_map<std::string, std::int64_t> lastNotifiedReceived;
  std::unordered_map<std::string, std::int64_t> lastNotifiedAtMs;
};

Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

DownloadProgress::ListenerId DownloadProgress::addListener(const std::string& key, Listener listener) {
  auto& r = registry();
  // One counter serves all keys, so an id is not reused under another key.
  const auto id = r.nextId++;
  r.listeners[key].emplace_back(id, std::move(listener));
  return id;
}

void DownloadProgress::removeListener(const std::string& key, ListenerId id) {
  auto& r = registry();
  auto it = r.listeners.find(key);
  if (it == r.listeners.end()) return;
  std::erase_if(it->second, [id](const auto& entry) { return entry.first == id; });
  if (it->second.empty()) r.listeners.erase(it);
}

size_t DownloadProgress::listenerCount(const std::string& key) {
  auto& r = registry();
  auto it = r.listeners.find(key);
  return it == r.listeners.end() ? 0 : it->second.size();
}

void DownloadProgress::update(const std::string& key, std::int64_t received, std::int64_t total) {
  auto& r = registry();
  const std::int64_t now = ApiEnvironment::current().nowMs();
  const std::int64_t lastReceived = r.lastNotifiedReceived.count(key) ? r.lastNotifiedReceived[key] : 0;
  const std::int64_t lastAt = r.lastNotifiedAtMs.count(key) ? r.lastNotifiedAtMs[key] : 0;
  // A total of 0 or less never counts as complete; such downloads are only throttled.
  const bool complete = total > 0 && received >= total;
  // Skips only when both moves are small: 10000 to 20000 bytes within 100 ms is silent, 10000 to
  // 50000 notifies at once. The absolute difference lets a restart from 0 notify too.
  if (!complete && std::llabs(received - lastReceived) <= kByteStep && std::llabs(now - lastAt) <= kTimeStepMs) return;
  r.lastNotifiedReceived[key] = received;
  r.lastNotifiedAtMs[key] = now;
  auto it = r.listeners.find(key);
  if (it == r.listeners.end()) return;
  // A listener may remove itself while being called.
  const auto snapshot = it->second;
  // Runs over the copy, so a listener removed by an earlier one in this round is still called
  // once.
  for (const auto& [id, listener] : snapshot) listener(received, total);
}

// "/api/book.gz" with dictId "7" gives "/res/book.gz?dictId=7", the same key as "/res/book.gz"
// with "7". Without a dictId the path is returned unchanged.
std::string DownloadProgress::resourceKey(const std::string& path, const std::optional<std::string>& dictId) {
  if (!dictId) return path;
  std::string base;
  if (path.rfind("/res/", 0) == 0) {
    base = path;
  } else {
    const auto slash = path.rfind('/');
    base = "/res/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return base + "?dictId=" + *dictId;
}

}  // namespace vokra
