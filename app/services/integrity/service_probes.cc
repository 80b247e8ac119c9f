/*
 * Probes whether the network, the backend, the game server and local speech output are usable, and
 * turns the answers into entries of the check result. The backend and game server probes have two
 * layers: an inner function returns a plain outcome with any failure inside it, and an outer one
 * logs that outcome and words the issue. Long error texts are shortened on the way for these two.
 */
#include "app/services/integrity/service_probes.h"

#include "app/api/http_client.h"
#include "app/global.h"
#include "app/services/sync/network_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/util/completion.h"
#include "app/util/scheduler.h"

namespace vokra {

namespace {
namespace cat = integrity_category;
}  // namespace

// Keeps at most 50 characters of UTF-8 text and never cuts inside one. Sixty Chinese characters of
// three bytes each are cut after 150 bytes.
std::string probeErrorExcerpt(const std::string& text) {
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls only
    // where a new character begins.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == 50) break;
  }
  return text.substr(0, i);
}

// Never throws for a failed request: the outcome carries either a status or a failure, and
// probeBackendServer relies on one of them being set.
Task<BackendProbeOutcome> probeBackendReachability(std::string baseUrl, std::chrono::milliseconds connectTimeout) {
  HttpClientOptions options{.baseUrl = std::move(baseUrl)};
  options.timeouts.connect = connectTimeout;
  auto client = HttpClient::create(std::move(options));
  HttpRequest request;
  request.path = "/getGameHallData.do";
  request.responseType = ResponseType::text;
  BackendProbeOutcome out;
  try {
    out.status = (co_await client->send(std::move(request))).status;
  } catch (const HttpError& e) {
    // The client takes only 2xx; a client error still shows the server answering.
    if (e.response() && e.response()->status < 500) {
      // A 404 therefore counts as reachable, while a 503 or an error without a response is a
      // failure.
      out.status = e.response()->status;
    } else {
      out.failure = std::current_exception();
      out.stackTrace = engine::currentStackTrace();
    }
  } catch (...) {
    out.failure = std::current_exception();
    out.stackTrace = engine::currentStackTrace();
  }
  co_return out;
}

Task<GameServerProbeOutcome> probeGameServerConnection(SocketIoClient& socket, Scheduler& scheduler) {
  SocketReference reference;
  GameServerProbeOutcome out;
  try {
    reference = co_await socket.connect();
    co_await delayOn(scheduler, std::chrono::seconds(2));
    // Read after the two-second wait and before the reference is given back, since the probe's own
    // disconnect could change the answer.
    out.connected = socket.isConnected();
    socket.disconnect(reference);
    co_return out;
  } catch (...) {
    out.failure = std::current_exception();
    out.stackTrace = engine::currentStackTrace();
  }
  // The flag may already be true if the first disconnect was what threw.
  out.connected = false;
  try {
    socket.disconnect(reference);
  } catch (const std::exception& e) {
    // Only logged, so the failure that ended the probe remains the one reported.
    Global::logger().w(std::string("归还游戏服务器连接失败: ") + e.what());
  }
  co_return out;
}

Task<void> probeNetworkConnectivity(IntegrityCheckResult& r, NetworkUtil& network) {
  std::exception_ptr failure;
  try {
    if (co_await network.isConnected()) {
      Global::logger().d("网络连接正常，连接类型: " + co_await network.getConnectionType());
    } else {
      r.addIssue("网络不可用", "设备未连接到网络或无法访问互联网", cat::networkConnectivity);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    Global::logger().e("网络检查失败", failure);
    // A check that throws is reported as an issue and not as an error, just like a network that is
    // down.
    r.addIssue("网络检查失败", "无法检查网络连接状态: " + engine::describeError(failure), cat::networkConnectivity);
  }
}

Task<void> probeBackendServer(IntegrityCheckResult& r, std::string baseUrl, std::chrono::milliseconds connectTimeout) {
  const auto outcome = co_await probeBackendReachability(std::move(baseUrl), connectTimeout);
  if (outcome.status) {
    Global::logger().d("后端服务器连通性正常，状态码: " + std::to_string(*outcome.status));
    co_return;
  }
  Global::logger().e("后端服务器连接失败", outcome.failure);
  r.addIssue("后端服务器连接失败", "无法连接到后端服务器: " + probeErrorExcerpt(engine::describeError(outcome.failure)),
             cat::backendServer);
}

Task<void> probeGameServer(IntegrityCheckResult& r, SocketIoClient& socket, Scheduler& scheduler) {
  const auto outcome = co_await probeGameServerConnection(socket, scheduler);
  if (outcome.failure) {
    Global::logger().e("游戏服务器检查失败", outcome.failure);
    r.addIssue("游戏服务器检查失败",
               "检查游戏服务器连接时出错: " + probeErrorExcerpt(engine::describeError(outcome.failure)), cat::gameServer);
  } else if (outcome.connected) {
    Global::logger().d("游戏服务器连接正常");
  } else {
    r.addIssue("游戏服务器连接失败", "无法建立WebSocket连接到游戏服务器", cat::gameServer);
  }
}

// An unsupported platform is an issue, but a query that throws becomes an error. An empty function
// also ends there, because calling it throws.
Task<void> probeTtsFunctionality(IntegrityCheckResult& r, std::function<bool()> isSupported) {
  try {
    if (!isSupported()) r.addIssue("TTS不支持", "当前设备平台不支持本地TTS语音功能", cat::localTts);
  } catch (...) {
    const auto failure = std::current_exception();
    Global::logger().e("检查本地TTS功能时出错", failure);
    r.addError("检查本地TTS功能时出错: " + engine::describeError(failure));
  }
  // Nothing is awaited here, so this statement is what makes the function a coroutine and gives
  // the caller its Task.
  co_return;
}

}  // namespace vokra
