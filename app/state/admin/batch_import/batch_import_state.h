#pragma once
// Batch dictionary import ("批量导入管理"): a folder of word books is packed by the system zip program
// (regular files only: what was left out is told), uploaded as one batch and its archive deleted; below, the server's batches with their jobs, reloaded
// every 5 s, which staff can inspect, stop and delete.
//
// Reloads of the batch list never overlap: one asked for while another is in flight is skipped, and
// only the latest reload's answer reaches the page. Answers that arrive after the page went change
// nothing, though their toasts still show and a submission still removes its archive.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/endpoints/game_endpoints.h"
#include "app/api/result.h"
#include "app/api/vo/dict_group_vo.h"
#include "app/state/admin/batch_import/batch_archive.h"
#include "app/state/admin/load_generation.h"
#include "app/api/http_types.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// ---- job records, read by key with the defaults of a missing key

std::string batchJobStatus(const nlohmann::json& job);  // "PENDING" when absent
// processedWords / totalWords, a total of 0 or less counting as 1; not clamped.
double batchJobProgress(const nlohmann::json& job);
// "dictName", else "fileName", else empty.
std::string batchJobDisplayName(const nlohmann::json& job);
// "<processedWords> / <totalWords> 词 | <fileName>".
std::string batchJobLine(const nlohmann::json& job);
// A batch is active while any job is "RUNNING" or "PENDING".
bool batchIsActive(const nlohmann::json& jobs);
// "总计 <n> 本 (成功: <c>, 运行: <r>, 失败: <f>)".
std::string batchSubtitle(const nlohmann::json& jobs);
// By progress, highest first, then by display name (byte order of UTF-8, the order of code points).
std::vector<nlohmann::json> sortedBatchJobs(const nlohmann::json& jobs);

enum class BatchButtons { none, stopAndBlockedDelete, deleteOnly };
BatchButtons batchButtons(const std::string& batchId, const nlohmann::json& jobs);
inline constexpr const char* kUnbatched = "UNBATCHED";

// One book of the delete dialog: "• <name>", its percentage "<p.p>%", the bar and whether it is green.
struct BatchDeleteEntry {
  std::string label;
  std::string percent;  // of the clamped progress
  double bar;           // 0..1
  bool complete;
};
// The jobs with a non-blank "dictId", by progress, highest first.
std::vector<BatchDeleteEntry> batchDeleteEntries(const nlohmann::json& jobs);

// "yyyy-MM-dd HH:mm:ss" in local time, the year unpadded: absent "未知时间", a number as epoch ms, an ISO
// date-time text (one with a zone designator is that instant in local time), other text unchanged.
std::string formatBatchTime(const nlohmann::json* value);

struct BatchChip {
  std::string id, name;
  bool operator==(const BatchChip&) const = default;
};

class BatchImportState : public std::enable_shared_from_this<BatchImportState> {
 public:
  struct Deps {
    std::function<Task<Result<std::vector<ImportBatch>>>()> getAllBatches;
    std::function<Task<Result<std::string>>(const std::string& zipPath,
                                            const std::optional<std::vector<std::string>>& groups,
                                            const std::optional<std::vector<std::string>>& halls)>
        submitBatchImportTask;
    std::function<Task<Result<std::string>>(const std::string& batchId)> cancelBatch;
    std::function<Task<Result<std::string>>(const std::string& batchId)> deleteBatch;
    std::function<Task<Result<std::vector<DictGroupVo>>>()> getAllDictGroups;
    std::function<Task<GetGameHallDataResult>()> getGameHallData;
    // The folder chooser: a path, or none when dismissed.
    std::function<Task<std::optional<std::string>>()> pickDirectory;
    ProcessRun runProcess;
    std::function<std::string()> temporaryDirectory;
    std::function<std::int64_t()> nowMs;
    std::function<void(const std::string&)> toastError, toastSuccess, toastInfo;
    std::function<void(const std::string&)> logError;
    // Waits between silent reloads; cancelled polls end before the next wait ends.
    std::function<Task<void>(std::chrono::milliseconds)> wait;
  };
  static constexpr std::chrono::milliseconds kPollInterval{5000};

  explicit BatchImportState(Deps deps);

  // A visible reload, the chip lists and the 5 s silent reloads, until pageGone.
  void open();
  void pageGone();
  bool shown() const { return _shown; }

  const std::string& folder() const { return _folder; }
  void setFolder(std::string folder);
  bool submitting() const { return _submitting; }
  // What the last packing left out ("已跳过 N 个非普通文件: …"), empty when nothing; kept until the next
  // submission.
  const std::string& skippedNote() const { return _skippedNote; }
  bool loading() const { return _loading; }
  // The spinner shows while a visible reload runs and no batches are known.
  bool showsSpinner() const { return _loading && _batches.empty(); }
  // The batches in the order received.
  const std::vector<ImportBatch>& batches() const { return _batches; }
  std::vector<std::string> batchIds() const;
  // The job records of a batch, an empty array for one not listed.
  nlohmann::json batchJobs(const std::string& batchId) const;
  const std::vector<BatchChip>& dictGroups() const { return _groups; }
  const std::vector<BatchChip>& gameHalls() const { return _halls; }
  const std::vector<std::string>& selectedGroups() const { return _selectedGroups; }
  const std::vector<std::string>& selectedHalls() const { return _selectedHalls; }
  void toggleGroup(const std::string& id);
  void toggleHall(const std::string& id);

  Task<void> loadBatches(bool silent = false);
  Task<void> loadConfigData();
  Task<void> pickDirectory();
  Task<void> submitBatch();
  // After the confirmation (the view asks), "UNBATCHED" refused with an info toast.
  Task<void> cancelBatch(std::string batchId, std::function<void()> closeProgress = {});
  Task<void> deleteBatch(std::string batchId);
  // The grey delete of an active batch only explains itself.
  void blockedDelete();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void start(Task<void> task);
  void changed() { _changed.emit(); }

  Deps _d;
  bool _shown = false;
  std::string _folder;
  bool _submitting = false;
  std::string _skippedNote;
  bool _loading = false;
  bool _reloadInFlight = false;
  LoadGeneration _reloads;
  std::vector<ImportBatch> _batches;
  std::vector<BatchChip> _groups, _halls;
  std::vector<std::string> _selectedGroups, _selectedHalls;
  std::optional<CancelToken> _poll;
  engine::Signal<> _changed;
};

}  // namespace vokra
