#pragma once
// Bringing one word book onto the device: its resource file downloaded into the temporary directory,
// handed to the import worker, and, for a derived book, its word list built from the source book.
// One progress figure from 0 to 1 reaches the caller on the main loop, never decreasing:
//   0 … 0.2     the download (received / total bytes)
//   0.2 … 0.25  a time-driven creep while the worker parses the file and opens its connection
//   … 1         the worker's import fraction mapped onto the rest

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "engine/async/task.h"

namespace vokra {

class DictImportWorker;
class HttpClient;
class MyDatabase;
class ThrottledDbSyncService;
class WordBo;

struct DictDownloadCollaborators {
  std::function<std::optional<std::string>()> currentUserId;
  std::function<std::shared_ptr<MyDatabase>()> database;
  std::function<std::shared_ptr<HttpClient>()> http;
  std::function<Task<std::string>()> dbFilePath;
  std::function<std::string()> temporaryDir;
  std::function<std::int64_t()> nowMs;  // local time, names the temporary file
  DictImportWorker* worker = nullptr;
  ThrottledDbSyncService* sync = nullptr;
  WordBo* wordBo = nullptr;
  // Completes once the frame being drawn is finished, so the new progress shows before heavy work.
  std::function<Task<void>()> endOfFrame;
  std::function<void(std::exception_ptr error, const std::string& scene, bool showToast)> reportNetworkError;

  // The process's instances: Global, the shared database, Api's raw client, the import worker, the
  // throttled sync, WordBo and ErrorHandler.
  static DictDownloadCollaborators app();
};

// The download dialog as the logic sees it; the dialog's module installs it at start-up. Without one
// nothing is opened.
class DictDownloadDialogPort {
 public:
  virtual ~DictDownloadDialogPort() = default;
  virtual bool isShowing() = 0;
  // Fetches the books one after another; completes when the dialog has closed.
  virtual Task<void> show(std::vector<DictVo> dicts, std::function<void()> onComplete) = 0;

  static void install(std::shared_ptr<DictDownloadDialogPort> port);  // null removes it
  static std::shared_ptr<DictDownloadDialogPort> current();
};

// The frame wait the app uses; the UI installs one at start-up, until then it is a zero delay.
void installEndOfFrameWait(std::function<Task<void>()> wait);

inline constexpr std::chrono::milliseconds kCreepTick{200};
inline constexpr const char* kImportScene = "导入词书";

// The creep's figure `ms` after the download ended: eases from 0.2 towards 0.25 over 10 s, then holds.
double creepProgress(std::int64_t ms);

// True when the worker reported "done", false when its replies ended without "done" or "error". Any
// other outcome is reported (scene "导入词书", with a toast) and then thrown on.
Task<bool> downloadADict(DictVo dict, std::function<void(double)> onProgress,
                         DictDownloadCollaborators c = DictDownloadCollaborators::app());

}  // namespace vokra
