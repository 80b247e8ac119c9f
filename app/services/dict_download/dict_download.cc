/*
 * Downloads a dictionary resource into a temporary file, hands it to the import worker and follows
 * the worker's replies, reporting one progress value that never falls. The download covers 0 to
 * 0.2, a timer creeps towards 0.25 while the import gets going, and the import covers the rest.
 * What a call sets up sits in a shared run object, which callbacks reach through weak pointers and
 * which is released before the result or error leaves. Database sync is suspended from just before
 * the submission until that release.
 */
#include "app/services/dict_download/dict_download.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/api/api.h"
#include "app/api/download_progress.h"
#include "app/api/http_client.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/dict_import/dict_import_worker.h"
#include "app/services/error_handler.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_dirs.h"
#include "app/util/elapsed.h"
#include "engine/async/runtime.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

constexpr const char* kUserDictRes = "/res/getUserDictResById.do";
constexpr const char* kSysDictRes = "/res/getSysDictResById.do";

// The slot is empty until installEndOfFrameWait() fills it. The app's collaborator reads it at
// each call, so a later installation takes effect, and an empty slot means a zero delay.
std::function<Task<void>()>& endOfFrameWait() {
  static std::function<Task<void>()> wait;
  return wait;
}

Task<void> zeroDelay() { co_await engine::delay(std::chrono::milliseconds(0)); }

// What one call has set up, released on every way out.
struct DownloadRun {
  std::function<void(double)> onProgress;
  double lastOut = 0;  // the caller never sees a smaller value than one it saw
  // The request's own callback and the registry listener may both report the same download. Each
  // keeps its own highest share, and report() drops whichever falls behind.
  double requestShare = 0, registryShare = 0;
  bool warnedNoLength = false;
  // `base` is where the import's share of the bar begins; `lastReported` is the highest value the
  // creep or the import has reached.
  double base = 0.2, lastReported = 0.2;
  std::chrono::steady_clock::time_point creepStart;
  engine::Timer creep;
  std::string key;
  std::optional<DownloadProgress::ListenerId> listener;
  ThrottledDbSyncService* suspended = nullptr;
  std::string tempFile;
  bool submitted = false;

  void report(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v < lastOut) return;
    lastOut = v;
    if (onProgress) onProgress(v);
  }
  void stopCreep() { creep.cancel(); }
  // Each item is emptied as it is released, so a second call neither removes the listener nor
  // resumes the sync again.
  void release() {
    stopCreep();
    if (listener) DownloadProgress::removeListener(key, *std::exchange(listener, std::nullopt));
    if (auto* s = std::exchange(suspended, nullptr)) s->resume();
  }
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace {
std::shared_ptr<DictDownloadDialogPort>& dialogPortSlot() {
  static std::shared_ptr<DictDownloadDialogPort> port;
  return port;
}
}  // namespace

void DictDownloadDialogPort::install(std::shared_ptr<DictDownloadDialogPort> port) { dialogPortSlot() = std::move(port); }
std::shared_ptr<DictDownloadDialogPort> DictDownloadDialogPort::current() { return dialogPortSlot(); }

void installEndOfFrameWait(std::function<Task<void>()> wait) { endOfFrameWait() = std::move(wait); }

DictDownloadCollaborators DictDownloadCollaborators::app() {
  return {
      .currentUserId = []() -> std::optional<std::string> {
        // The logged-in user's id goes first; the separately kept id serves only when there is no
        // such user.
        if (Global::loggedInUser) return Global::loggedInUser->id;
        return Global::currentUserId;
      },
      .database = [] { return MyDatabase::instance(); },
      .http = [] { return Api::rawClient(); },
      .dbFilePath = [] { return MyDatabase::getDbFilePath(); },
      .temporaryDir = [] { return AppDirs::temporary(); },
      .nowMs = [] { return g_get_real_time() / 1000; },
      .worker = &DictImportWorker::instance(),
      .sync = &ThrottledDbSyncService::instance(),
      .wordBo = &WordBo::instance(),
      .endOfFrame = []() -> Task<void> {
        if (endOfFrameWait()) return endOfFrameWait()();
        return zeroDelay();
      },
      .reportNetworkError =
          [](std::exception_ptr e, const std::string& scene, bool toast) {
            ErrorHandler::handleNetworkError(e, engine::currentStackTrace(), scene, toast);
          },
  };
}

double creepProgress(std::int64_t ms) {
  const double t = std::clamp(static_cast<double>(ms) / 10000.0, 0.0, 1.0);
  // The curve rises fast and flattens out: 0 ms gives 0.2, 5000 ms about 0.244, and from 10000 ms
  // on it stays at 0.25.
  return 0.2 + 0.05 * (1 - std::exp(-4 * t)) / (1 - std::exp(-4.0));
}

// The parameters are taken by value because the coroutine uses them after suspending. It returns
// true only after the worker's "done", and false when the replies end without one; failures are
// reported and then thrown.
Task<bool> downloadADict(DictVo dict, std::function<void(double)> onProgress, DictDownloadCollaborators c) {
  auto run = std::make_shared<DownloadRun>();
  run->onProgress = std::move(onProgress);
  auto& log = Global::logger();
  std::exception_ptr failure;
  bool result = false;
  try {
    const std::optional<std::string> userId = c.currentUserId ? c.currentUserId() : std::nullopt;
    std::optional<std::string> ownerId = dict.owner ? dict.owner->id : std::nullopt;
    std::optional<std::string> baseId = dict.baseDictId;
    auto db = c.database();
    // The local row fills in only what the caller's `dict` lacks. Without a row the gaps stay,
    // which an unknown owner and an unset base id both allow for below.
    if (!ownerId || !baseId) {
      if (auto row = co_await db->dao<DictsDao>().findById(dict.id)) {
        if (!ownerId) ownerId = row->ownerId;
        if (!baseId) baseId = row->baseDictId;
      }
    }
    // The user endpoint needs both ids known and equal; anything else goes to the system endpoint.
    const std::string endpoint = userId && ownerId && *userId == *ownerId ? kUserDictRes : kSysDictRes;
    run->key = DownloadProgress::resourceKey(endpoint, dict.id);

    // Comes before the request, so an error thrown here ends the call before anything is
    // downloaded.
    co_await c.worker->ensureStarted();

    // The run owns the timer that holds one of these callbacks, so a strong pointer there would
    // keep the run alive through itself.
    std::weak_ptr<DownloadRun> weak = run;
    run->listener = DownloadProgress::addListener(run->key, [weak](std::int64_t received, std::int64_t total) {
      auto r = weak.lock();
      if (!r) return;
      if (total <= 0) {
        if (!std::exchange(r->warnedNoLength, true))
          Global::logger().w("词典资源下载缺少 Content-Length，无法计算真实下载进度: resourceId=" + r->key);
        return;
      }
      // The download fills the first fifth of the bar: 50 of 200 bytes gives 0.25 * 0.2 = 0.05.
      const double share = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0) * 0.2;
      if (share > r->registryShare) {
        r->registryShare = share;
        r->report(std::clamp(share, 0.0, 0.2));
      }
    });

    const auto started = std::chrono::steady_clock::now();
    // The time in the name keeps downloads of the same dictionary started at different
    // milliseconds apart.
    run->tempFile = c.temporaryDir() + "/dict_res_" + dict.id + "_" + std::to_string(c.nowMs()) + ".bin";
    {
      // The enclosing block closes the file before its path goes to the worker.
      std::unique_ptr<FILE, FileCloser> out(std::fopen(run->tempFile.c_str(), "wb"));
      if (!out) throw std::runtime_error("无法写入临时文件: " + run->tempFile);
      auto sink = std::make_shared<FILE*>(out.get());
      auto writeFailed = std::make_shared<bool>(false);
      HttpRequest request;
      request.path = endpoint;
      request.query.set("dictId", dict.id);
      request.responseType = ResponseType::stream;
      request.onData = [sink, writeFailed](std::string_view chunk) {
        // A short write only sets the flag, which is checked once the request has ended.
        if (*sink && std::fwrite(chunk.data(), 1, chunk.size(), *sink) != chunk.size()) *writeFailed = true;
      };
      request.onReceiveProgress = [weak](std::int64_t received, std::int64_t total) {
        auto r = weak.lock();
        if (!r || total <= 0) return;
        const double share = std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0) * 0.2;
        if (share > r->requestShare) {
          r->requestShare = share;
          r->report(std::clamp(share, 0.0, 0.2));
        }
      };
      // The request may deliver a last chunk after a failure; it then writes nowhere.
      struct Unsink {
        // Declared after `out` and so destroyed before it: the sink is already null when the file
        // closes, also when send() throws.
        std::shared_ptr<FILE*> s;
        ~Unsink() { *s = nullptr; }
      } unsink{sink};
      co_await c.http()->send(std::move(request));
      // Flushing brings out write errors still hidden in the buffer before the worker reads the
      // file.
      if (std::fflush(out.get()) != 0 || *writeFailed) throw std::runtime_error("写入词典资源失败: " + run->tempFile);
    }
    log.d("✅ 词典资源下载完成(文件) - dictId=" + dict.id + ", 耗时=" + std::to_string(msSince(started)) + "ms");
    // Completes the download's share even when the total was unknown and no callback could report.
    run->report(0.2);
    co_await engine::delay(std::chrono::milliseconds(0));

    run->base = run->lastReported = 0.2;
    run->creepStart = std::chrono::steady_clock::now();
    run->creep = engine::Timer::periodic(kCreepTick, [weak] {
      auto r = weak.lock();
      if (!r) return;
      const double v = creepProgress(msSince(r->creepStart));
      if (v > r->lastReported) {
        r->base = r->lastReported = v;
        r->report(std::clamp(v, 0.2, 0.25));
      }
    });
    // Moves the bar a little right away instead of waiting for the first creep tick.
    if (run->lastReported < 0.201) {
      run->base = run->lastReported = 0.201;
      run->report(0.201);
    }
    if (c.endOfFrame) co_await c.endOfFrame();

    const auto pathStarted = std::chrono::steady_clock::now();
    const std::string dbPath = co_await c.dbFilePath();
    log.d("📍 获取dbPath耗时=" + std::to_string(msSince(pathStarted)) + "ms");

    // The sync pauses before the worker gets the job and stays paused while the derived book is
    // generated, until release() resumes it.
    c.sync->suspend();
    run->suspended = c.sync;
    log.d("🚀 开始提交导入任务 - dictId=" + dict.id);
    // From here on the cleanup at the end leaves the temporary file alone.
    run->submitted = true;
    DictImportReplies replies = c.worker->submit(dbPath, run->tempFile);
    bool importSeen = false;
    // The loop ends on "done", on a thrown error, or when the replies run out, which leaves
    // `result` false.
    while (auto m = co_await replies.next()) {
      const nlohmann::json j = m->toJson();
      const std::string type = j.value("type", "");
      if (type == "phase") {
        // Only the first import phase stops the creep. `base` then stays at the last creep value,
        // so the import continues from where the bar stands.
        if (j.value("value", "") == "import" && !std::exchange(importSeen, true)) run->stopCreep();
      } else if (type == "progress") {
        const auto& value = j.at("value");
        if (!value.is_number()) throw std::runtime_error("导入进度不是数字: " + value.dump());
        // Scales the worker's 0 to 1 onto what is left of the bar: with `base` at 0.24, a value of
        // 0.5 gives 0.24 + 0.5 * 0.76 = 0.62.
        const double g = run->base + std::clamp(value.get<double>(), 0.0, 1.0) * (1 - run->base);
        if (g > run->lastReported) {
          run->lastReported = g;
          run->report(std::min(g, 1.0));
        }
      } else if (type == "done") {
        result = true;
        break;
      } else if (type == "error") {
        const auto msg = j.find("message");
        // A missing message, or one that is not a string, is replaced by a general text.
        throw std::runtime_error(msg != j.end() && msg->is_string() ? msg->get<std::string>() : "后台导入失败");
      }
    }
    // Covers imports that ended without announcing the import phase, whose timer would still be
    // running.
    run->stopCreep();

    // An import that did not finish leaves the derived book as it was.
    if (result && baseId && !baseId->empty()) {
      // A base dictionary that is not in the local database skips the generation, and the call
      // still returns true.
      if (auto source = co_await db->dao<DictsDao>().findById(*baseId)) {
        log.i("📥 本地动态生成衍生版词书节点: " + dict.id + ", baseDictId: " + *baseId);
        co_await c.wordBo->generateShuffledDictLocally(dict.id, source->id);
      }
    }
  } catch (...) {
    // The error is kept rather than handled here, so success and failure pass through the same
    // release.
    failure = std::current_exception();
  }
  run->release();
  if (failure) {
    // A file the worker never got is the call's to remove.
    if (!run->submitted && !run->tempFile.empty()) g_remove(run->tempFile.c_str());
    if (c.reportNetworkError) c.reportNetworkError(failure, kImportScene, true);
    // The caller gets the original error as well, after it has been reported.
    std::rethrow_exception(failure);
  }
  co_return result;
}

}  // namespace vokra
