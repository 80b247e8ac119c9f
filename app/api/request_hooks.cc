/*
 * Prepares outgoing requests and accounts for them until they end. ClientHeaderHooks sets the
 * identity headers and replaces the caller's progress callback with one that also feeds the
 * resource progress and the sync byte count. CustomInterceptors raises a shared counter in
 * onRequest and lowers it in onResponse or onError. Both classify a request by searching its path
 * for endpoint names, so the path decides the route, the cookies, the logs and the wording of a
 * toast.
 */
#include "app/api/request_hooks.h"

#include <cstdio>
#include <memory>

#include "app/api/api_environment.h"
#include "app/api/download_progress.h"
#include "app/api/requests_in_flight.h"
#include "app/model/enums.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

constexpr const char* kSysDictRes = "getSysDictResById.do";
constexpr const char* kUserDictRes = "getUserDictResById.do";
constexpr const char* kUserDbLogs = "getUserDbLogsFromVersion.do";
constexpr const char* kSysDbLogs = "getSysDbLogs.do";

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// A header that does not start with a number gives "0.00", as strtod then returns 0; "1572864"
// gives "1.50".
std::string mebibytes(const std::string& contentLength) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::strtod(contentLength.c_str(), nullptr) / (1024.0 * 1024.0));
  return buf;
}

// The cast truncates, so 1500 ms is reported as 1 s.
long long wholeSeconds(std::chrono::milliseconds d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// One per request, kept alive by the callback that captures it. `lastReceived` is the highest
// total seen so far, `pendingBytes` the part of it not yet reported.
struct ProgressState {
  bool isResource = false;
  bool isSyncLog = false;
  ProgressCallback callerProgress;
  std::string resourceKey;
  std::int64_t lastReceived = 0;
  std::int64_t pendingBytes = 0;
  std::int64_t lastFlushMs = 0;  // the epoch: the first new bytes always report
};

void onProgress(ProgressState& s, std::int64_t received, std::int64_t total) {
  if (s.callerProgress) s.callerProgress(received, total);
  if (s.isResource) DownloadProgress::update(s.resourceKey, received, total);
  if (s.isSyncLog) {
    // `received` is a running total, so the sync count takes the difference: totals of 1000 and
    // then 1500 add 500. A repeated or lower total adds nothing.
    const std::int64_t delta = received - s.lastReceived;
    if (delta <= 0) return;
    s.lastReceived = received;
    s.pendingBytes += delta;
    auto& env = ApiEnvironment::current();
    const std::int64_t now = env.nowMs();
    // Small chunks are gathered for at least 100 ms before a report. When the total is known,
    // reaching it reports at once, so the last bytes do not wait for a further call.
    if ((total > 0 && received >= total) || now - s.lastFlushMs >= 100) {
      s.lastFlushMs = now;
      env.addSyncReceivedBytes(s.pendingBytes);
      s.pendingBytes = 0;
    }
  }
}

}  // namespace

bool isDictResourcePath(const std::string& path) { return contains(path, kSysDictRes) || contains(path, kUserDictRes); }

bool isSyncLogPath(const std::string& path) { return contains(path, kUserDbLogs) || contains(path, kSysDbLogs); }

Task<void> ClientHeaderHooks::onRequest(HttpRequest& request) {
  auto& env = ApiEnvironment::current();
  request.headers.set("X-Client-Platform", env.platformLabel());
  if (auto build = env.buildNumber()) request.headers.set("X-Client-Version", *build);
  request.headers.set("X-QWNT-CLIENT", env.clientKey());

  // The local database never fails a request: without a readable version the header stays out.
  std::optional<std::int64_t> version;
  try {
    version = co_await env.readSysDbVersion();
  } catch (...) {
    version.reset();
  }
  if (version) request.headers.set("X-Sys-Db-Version", std::to_string(*version));

  if (auto user = env.currentUser()) {
    request.headers.set("X-User-Id", user->id);
    // The nickname goes first and the user name stands in when there is none. Names can hold
    // non-ASCII characters, so the value is encoded before it enters a header.
    const auto& name = user->nickName ? user->nickName : user->userName;
    if (name) request.headers.set("X-User-Nickname", encodeUriComponent(*name));
  }

  auto state = std::make_shared<ProgressState>();
  state->isResource = isDictResourcePath(request.path);
  state->isSyncLog = isSyncLogPath(request.path);
  // The caller's callback must be saved here, before the assignment below replaces it; the new
  // callback then calls it first.
  state->callerProgress = std::move(request.onReceiveProgress);

  if (state->isResource) {
    // User dictionaries keep the base URL the request came with.
    if (contains(request.path, kSysDictRes)) request.baseUrl = env.effectiveServer().cdnBackUrl;
    request.headers.remove("cookie");  // any spelling
    // Requests made at different milliseconds get different URLs, so a cache keyed by the full URL
    // does not answer with an earlier file.
    if (env.forceProduction()) request.query.set("_t", std::to_string(env.nowMs()));
    state->resourceKey = DownloadProgress::resourceKey(request.path, request.query.get("dictId"));
    // Logged after the changes above, so the line shows the rerouted address and the added query;
    // the client's own base fills in when the request has none.
    appLogger().d("🔄 词典资源请求开始: " +
                       buildUri(request.baseUrl.value_or(_clientBaseUrl), request.path, request.query));
  } else {
    appLogger().d("📤 请求: " + request.path);
  }

  request.onReceiveProgress = [state](std::int64_t received, std::int64_t total) {
    onProgress(*state, received, total);
  };
  co_return;
}

void ClientHeaderHooks::onResponse(const HttpRequest& request, HttpResponse& response) {
  if (!isDictResourcePath(request.path)) return;
  if (auto length = response.headers.get("content-length")) {
    appLogger().d("📊 响应大小: " + mebibytes(*length) + "MB, 压缩: " +
                       response.headers.get("content-encoding").value_or("无"));
  }
  appLogger().d(std::string("✅ 响应数据类型: ") + toString(request.responseType));
}

std::string CustomInterceptors::supportedStepsHeader() {
  std::string out;
  for (auto step : {StudyStep::en2Ch, StudyStep::ch2En, StudyStep::enSentence2Ch, StudyStep::chSentence2En,
                    StudyStep::list}) {
    // The comma goes before each name but the first, so the header neither starts nor ends with
    // one.
    if (!out.empty()) out += ",";
    out += StudyStepExt::json(step);
  }
  return out;
}

engine::Observable<int>& requestsInFlight() {
  static engine::Observable<int> count{0};
  return count;
}

namespace {
void countDown() {
  // Without the test below, an answer or error that no raise preceded would take the count to -1.
  const int count = requestsInFlight().get();
  if (count > 0) requestsInFlight().set(count - 1);
}
}  // namespace

Task<void> CustomInterceptors::onRequest(HttpRequest& request) {
  // Each raise needs exactly one later onResponse or onError: with neither the count stays one too
  // high, with both it drops once too often.
  requestsInFlight().set(requestsInFlight().get() + 1);
  request.headers.set("X-Supported-Steps", supportedStepsHeader());
  std::string tables;
  for (const auto& name : ApiEnvironment::current().supportedRemoteTableNames()) {
    if (!tables.empty()) tables += ",";
    tables += name;
  }
  request.headers.set("X-Supported-Tables", tables);
  co_return;
}

void CustomInterceptors::onResponse(const HttpRequest& request, HttpResponse& response) {
  // Comes before the logging, so an exception there cannot leave the count raised.
  countDown();
  try {
    const bool userLogs = contains(request.path, kUserDbLogs);
    if (isDictResourcePath(request.path) || userLogs) {
      appLogger().d("📥 收到完整应答 - " + request.path + ", 状态码: " + std::to_string(response.status));
    }
    if (userLogs) {
      if (auto length = response.headers.get("content-length")) {
        appLogger().d("📊 响应大小: " + mebibytes(*length) + "MB");
      }
    }
  } catch (...) {
    appLogger().w("⚠️ 记录响应日志时出错: " + engine::describeError(std::current_exception()));
  }
}

void CustomInterceptors::onError(const HttpRequest& request, HttpError& error) {
  countDown();
  if (error.status() == 401) {
    appLogger().w("收到 401: " + error.uri());
    return;
  }
  // A time-out shows a toast for every path, but only dictionary downloads also log the kind of
  // time-out and the configured limits. Other errors end in the warning at the bottom.
  if (error.isTimeout()) {
    if (isDictResourcePath(request.path)) {
      auto& environment = ApiEnvironment::current();
      environment.showErrorToast("词典数据下载超时: " + environment.learnerText(error));
      auto& log = appLogger();
      log.e("词典数据下载超时: " + error.message());
      log.e(std::string("超时类型: ") + toString(error.kind()) + ", 路径: " + request.path);
      log.e("超时配置: 连接 " + std::to_string(wholeSeconds(_timeouts.connect)) + "s, 发送 " +
            std::to_string(wholeSeconds(_timeouts.send)) + "s, 接收 " +
            std::to_string(wholeSeconds(_timeouts.receive)) + "s");
    } else {
      auto& environment = ApiEnvironment::current();
      environment.showErrorToast("请求超时: " + environment.learnerText(error));
    }
    return;
  }
  appLogger().w("网络错误: " + error.message());
}

}  // namespace vokra
