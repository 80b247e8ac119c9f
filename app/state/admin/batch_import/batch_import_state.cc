/*
 * Drives the batch import page: free functions turn the server's loosely typed job records into
 * text, progress and order, and the page object turns user actions into calls through its Deps.
 * open() starts a visible reload, the chip lists and a repeating silent reload; the reloads share
 * loadBatches, where an in-flight flag and a generation token decide which answer replaces
 * _batches. A submission packs the folder, checks the archive for entries, uploads it and removes
 * it. After a successful submit, cancel or delete the list is asked for again rather than patched
 * locally. Coroutines hold the page by shared_ptr and consult _shown, which pageGone clears.
 */
#include "app/state/admin/batch_import/batch_import_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/job_poll.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/state/admin/chip_selection.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/util/date_time.h"
#include "app/util/errors.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// An absent key, a JSON null and a record that is no object all give nullptr, so callers have one
// test for a missing value. The pointer refers into `job` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& job, const char* key) {
  if (!job.is_object()) return nullptr;
  auto it = job.find(key);
  if (it == job.end() || it->is_null()) return nullptr;
  return &*it;
}

// A value that is no string is rendered as JSON, so a numeric 42 gives "42"; a missing one gives
// an empty string.
std::string textOf(const nlohmann::json& job, const char* key) {
  const auto* v = member(job, key);
  if (!v) return {};
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// Nothing is parsed: a number sent as the string "12" counts as 0.
double numberOf(const nlohmann::json& job, const char* key) {
  const auto* v = member(job, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

// Whole numbers as integers ("12", not "12.0"), as the server counts words.
std::string countText(const nlohmann::json& job, const char* key) {
  const auto* v = member(job, key);
  if (!v || !v->is_number()) return "0";
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The bound keeps the cast within long long and below the point where doubles skip whole
    // numbers. 12.0 gives "12", while 12.5 falls through to dump().
    if (std::floor(d) == d && std::abs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return v->dump();
  }
  return v->dump();
}

std::string pad(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// Month, day and time fields get two digits, so 7 becomes "07".
std::string formatFields(const DateTime& t) {
  const auto f = t.fields();
  return std::to_string(f.year) + "-" + pad(f.month) + "-" + pad(f.day) + " " + pad(f.hour) + ":" +
         pad(f.minute) + ":" + pad(f.second);
}

std::string describe(std::exception_ptr e) { return engine::describeError(e); }

}  // namespace

// ---- job records

std::string batchJobStatus(const nlohmann::json& job) {
  // A null status counts as absent too, so such a job keeps its batch active in batchIsActive.
  const auto* v = member(job, "status");
  return v ? textOf(job, "status") : "PENDING";
}

double batchJobProgress(const nlohmann::json& job) {
  // 3 of 12 words gives 0.25. The substitute total avoids a division by zero, and 5 words with no
  // total give 5.0, which sorts above a finished book's 1.0.
  double total = numberOf(job, "totalWords");
  if (total <= 0) total = 1;
  return numberOf(job, "processedWords") / total;
}

std::string batchJobDisplayName(const nlohmann::json& job) {
  // The test is for presence, not for text: an empty dictName still wins over fileName.
  if (member(job, "dictName")) return textOf(job, "dictName");
  return textOf(job, "fileName");
}

std::string batchJobLine(const nlohmann::json& job) {
  return countText(job, "processedWords") + " / " + countText(job, "totalWords") + " 词 | " +
         textOf(job, "fileName");
}

bool batchIsActive(const nlohmann::json& jobs) {
  if (!jobs.is_array()) return false;
  return std::any_of(jobs.begin(), jobs.end(), [](const nlohmann::json& j) {
    const auto s = batchJobStatus(j);
    return s == "RUNNING" || s == "PENDING";
  });
}

std::string batchSubtitle(const nlohmann::json& jobs) {
  int completed = 0, running = 0, failed = 0;
  const std::size_t n = jobs.is_array() ? jobs.size() : 0;
  if (jobs.is_array()) {
    for (const auto& j : jobs) {
      const auto s = batchJobStatus(j);
      // Each comparison adds 0 or 1. A PENDING job enters the total but none of the three counts,
      // so they may sum to less than n.
      completed += s == "COMPLETED";
      running += s == "RUNNING";
      failed += s == "FAILED";
    }
  }
  return "总计 " + std::to_string(n) + " 本 (成功: " + std::to_string(completed) + ", 运行: " +
         std::to_string(running) + ", 失败: " + std::to_string(failed) + ")";
}

std::vector<nlohmann::json> sortedBatchJobs(const nlohmann::json& jobs) {
  std::vector<nlohmann::json> out;
  if (jobs.is_array()) out.assign(jobs.begin(), jobs.end());
  // The sort is stable, so jobs equal in progress and name keep the order in which they were
  // received.
  std::stable_sort(out.begin(), out.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    const double pa = batchJobProgress(a), pb = batchJobProgress(b);
    // The exact comparison keeps the ordering strict and transitive, as the sort requires; a
    // tolerance could break that.
    if (pa != pb) return pa > pb;
    return batchJobDisplayName(a) < batchJobDisplayName(b);
  });
  return out;
}

BatchButtons batchButtons(const std::string& batchId, const nlohmann::json& jobs) {
  // No buttons for this group, in line with cancelBatch and deleteBatch, which refuse its id.
  if (batchId == kUnbatched) return BatchButtons::none;
  return batchIsActive(jobs) ? BatchButtons::stopAndBlockedDelete : BatchButtons::deleteOnly;
}

std::vector<BatchDeleteEntry> batchDeleteEntries(const nlohmann::json& jobs) {
  std::vector<nlohmann::json> listed;
  if (jobs.is_array()) {
    for (const auto& j : jobs) {
      const auto* id = member(j, "dictId");
      if (!id) continue;
      // The blank test applies to strings; a numeric dictId is listed as it is.
      if (id->is_string() && text::trim(id->get<std::string>()).empty()) continue;
      listed.push_back(j);
    }
  }
  std::stable_sort(listed.begin(), listed.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return batchJobProgress(a) > batchJobProgress(b);
  });
  std::vector<BatchDeleteEntry> out;
  for (const auto& j : listed) {
    // Shown clamped: a book whose total is unknown but has words done reads as complete.
    const double p = std::clamp(batchJobProgress(j), 0.0, 1.0);
    std::string name = batchJobDisplayName(j);
    // The substitute is for a job with both fields missing; a name that is present but empty stays
    // empty.
    if (!member(j, "dictName") && !member(j, "fileName")) name = "未命名词书";
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f%%", p * 100);
    // The last field tests the fraction and not the rounded text: 9999 of 10000 reads "100.0%" but
    // is not complete.
    out.push_back({"• " + name, percent, p, p == 1.0});
  }
  return out;
}

std::string formatBatchTime(const nlohmann::json* value) {
  if (!value || value->is_null()) return "未知时间";
  try {
    if (value->is_number()) {
      return formatFields(DateTime::fromMillisecondsSinceEpoch(value->get<std::int64_t>()));
    }
    if (value->is_string()) {
      const auto text = value->get<std::string>();
      const auto parsed = DateTime::tryParse(text);
      if (!parsed) return text;
      // A zone designator names an instant: shown in local time, as epoch times are.
      return formatFields(parsed->isUtc() ? parsed->toLocal() : *parsed);
    }
  } catch (const std::exception&) {
    logDropped("out of the calendar's range: shown as it came");
  }
  // Reached after a failed conversion, and also for a boolean, array or object, which dump()
  // renders as JSON.
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// ---- the page

BatchImportState::BatchImportState(Deps deps) : _d(std::move(deps)) {}

// Runs a task that nobody awaits. The callback's copy of self keeps the page alive while it is
// held, and an exception that escapes the task is reported there. shared_from_this needs a
// shared_ptr owner, so this cannot be called from the constructor.
void BatchImportState::start(Task<void> task) {
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void BatchImportState::open() {
  // Set before the loads start, because both drop their answers while it is false.
  _shown = true;
  start(loadBatches(false));
  start(loadConfigData());
  // The silent reloads: a poll that never ends by itself, through the same guard as every reload.
  _poll.emplace();
  JobPoll<JsonMap> poll;
  // The result carries no data, as loadBatches has already stored the batches. A round that finds
  // the page hidden or destroyed makes no request.
  poll.status = [weak = weak_from_this()]() -> Task<Result<JsonMap>> {
    if (auto self = weak.lock(); self && self->_shown) co_await self->loadBatches(true);
    co_return Result<JsonMap>{};
  };
  poll.isDone = [](const JsonMap&) { return false; };
  poll.interval = kPollInterval;
  // The copy shares its state with _poll, so cancelling the member in pageGone ends this poll.
  poll.cancel = _poll;
  poll.wait = _d.wait;
  // This lambda is a coroutine and takes the poll and the wait as parameters, which live in its
  // frame. Captures would be destroyed with the temporary lambda at the end of the statement,
  // while the coroutine is still waiting.
  start([](JobPoll<JsonMap> p, std::function<Task<void>(std::chrono::milliseconds)> wait) -> Task<void> {
    // The first silent reload comes one interval after the visible one.
    co_await wait(kPollInterval);
    // pageGone may have come during the first wait; the poll is then not started.
    if (!p.cancel->isCancelled()) co_await pollJob(std::move(p));
  }(std::move(poll), _d.wait));
}

// Invalidating the generation makes the token of a reload in flight stale, so loadBatches discards
// its answer. Requests already sent are left to finish.
void BatchImportState::pageGone() {
  _shown = false;
  if (_poll) _poll->cancel();
  _reloads.invalidate();
}

void BatchImportState::setFolder(std::string folder) {
  _folder = std::move(folder);
  changed();
}

std::vector<std::string> BatchImportState::batchIds() const {
  std::vector<std::string> ids;
  for (const auto& batch : _batches) ids.push_back(batch.id);
  return ids;
}

// Returns a copy, so the caller's records survive a reload that replaces _batches.
nlohmann::json BatchImportState::batchJobs(const std::string& batchId) const {
  for (const auto& batch : _batches)
    if (batch.id == batchId) return batch.jobs;
  return nlohmann::json::array();
}

void BatchImportState::toggleGroup(const std::string& id) {
  _selectedGroups = toggledSelection(std::move(_selectedGroups), id);
  changed();
}

void BatchImportState::toggleHall(const std::string& id) {
  _selectedHalls = toggledSelection(std::move(_selectedHalls), id);
  changed();
}

Task<void> BatchImportState::loadBatches(bool silent) {
  // A second call, visible or silent, returns at once without waiting for the first. The flag is
  // tested and set with no suspension in between, so two reloads cannot both get past it.
  if (_reloadInFlight) co_return;
  // Keeps the page alive across the wait, since members are used after resuming.
  auto self = shared_from_this();
  _reloadInFlight = true;
  const auto token = _reloads.next();
  if (!silent && _shown) {
    _loading = true;
    changed();
  }
  try {
    auto result = co_await _d.getAllBatches();
    // An unsuccessful answer leaves the previous list in place, so one bad round does not empty
    // the page.
    if (_reloads.isCurrent(token) && _shown && result.success && result.data) {
      _batches = std::move(*result.data);
    }
  } catch (...) {
    const auto error = describe(std::current_exception());
    _d.logError("获取批次失败: " + error);
    // A silent round logs its error but shows no toast, or an outage would raise one at every
    // interval.
    if (!silent) _d.toastError("获取批次失败: " + error);
  }
  // Reached after success and failure alike, as the catch does not rethrow. Left set, the flag
  // would block every later reload.
  _reloadInFlight = false;
  if (!silent) _loading = false;
  if (_shown) changed();
}

Task<void> BatchImportState::loadConfigData() {
  auto self = shared_from_this();
  // Both lists are collected here and assigned together at the end, so a failure of the second
  // call leaves the page's groups unchanged as well.
  std::vector<BatchChip> groups, halls;
  try {
    const auto answer = co_await _d.getAllDictGroups();
    if (answer.success && answer.data) {
      for (const auto& g : *answer.data) groups.push_back({g.id, g.name});
    }
    const auto hallData = co_await _d.getGameHallData();
    for (const auto& group : hallData.hallGroups) {
      for (const auto& hall : group.gameHalls) {
        // A hall listed under several groups gets one chip, from its first occurrence. Selection
        // goes by id, so two chips of one hall would toggle together.
        if (std::none_of(halls.begin(), halls.end(), [&](const BatchChip& c) { return c.id == hall.id; }))
          halls.push_back({hall.id, hall.hallName});
      }
    }
  } catch (...) {
    _d.logError("加载分组与大厅失败: " + describe(std::current_exception()));
    co_return;
  }
  if (!_shown) co_return;
  _groups = std::move(groups);
  _halls = std::move(halls);
  changed();
}

Task<void> BatchImportState::pickDirectory() {
  auto self = shared_from_this();
  // Calling an empty std::function throws, so a page without a chooser ends quietly here.
  if (!_d.pickDirectory) co_return;
  try {
    auto path = co_await _d.pickDirectory();
    // A dismissed chooser gives no path and leaves the folder as it was.
    if (path && _shown) setFolder(*path);
  } catch (...) {
    const auto error = describe(std::current_exception());
    _d.logError("选取文件夹异常: " + error);
    _d.toastError("选取文件夹异常: " + error);
  }
}

Task<void> BatchImportState::submitBatch() {
  if (_submitting) co_return;
  auto self = shared_from_this();
  const std::string folder = text::trim(_folder);
  if (folder.empty()) {
    _d.toastInfo("请先选择需要导入的词书目录");
    co_return;
  }
  // With an error code, is_directory returns false instead of throwing, so a missing path and an
  // unreadable one share one message.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    _d.toastError("目录不存在或无权访问: " + folder);
    co_return;
  }
  _submitting = true;
  _skippedNote.clear();
  changed();
  // Declared outside the try block because the removal after it needs the path whichever step
  // failed.
  const std::string archive = batchArchivePath(_d.temporaryDirectory(), _d.nowMs());
  try {
    // Stored before the entries are checked, so the note is kept even when nothing could be
    // packed.
    _skippedNote = batchSkippedNote(co_await packBatchFolder(_d.runProcess, folder, archive));
    // Also false when no archive was written, as for a folder with nothing to pack.
    if (!batchArchiveHasEntries(archive)) {
      _d.toastError("未在目录下发现有效的 TXT 或 meta.json 文件");
    } else {
      // An empty selection is passed as no value rather than as an empty list.
      const auto groups = _selectedGroups.empty() ? std::nullopt : std::optional(_selectedGroups);
      const auto halls = _selectedHalls.empty() ? std::nullopt : std::optional(_selectedHalls);
      const auto result = co_await _d.submitBatchImportTask(archive, groups, halls);
      if (result.success) {
        _d.toastSuccess(result.data.value_or("任务提交成功"));
        // The folder is cleared on success alone, so a failed upload can be repeated without
        // choosing it again. The chip selections stay either way.
        if (_shown) {
          _folder.clear();
          start(loadBatches(false));
        }
      } else {
        _d.toastError(result.msg.value_or("未知错误"));
      }
    }
  } catch (...) {
    const auto error = describe(std::current_exception());
    _d.logError("打包上传失败: " + error);
    _d.toastError("打包上传失败: " + error);
  }
  // The archive goes in every case, also when zip failed half-way through writing it.
  std::filesystem::remove(archive, ec);
  // The removal above reports through ec and does not throw for a missing file, so this reset is
  // still reached.
  _submitting = false;
  if (_shown) changed();
}

void BatchImportState::blockedDelete() {
  _d.toastInfo("该批次内仍有进行中的任务，请先中止任务后再执行粉碎操作。");
}

// The arguments are taken by value because the coroutine uses them after its first suspension,
// when a caller's temporaries may be gone. A refused id returns without invoking closeProgress.
Task<void> BatchImportState::cancelBatch(std::string batchId, std::function<void()> closeProgress) {
  if (batchId == kUnbatched) {
    _d.toastInfo("无法操作未批次任务");
    co_return;
  }
  auto self = shared_from_this();
  // Called on the answer and the exception path, before the toast. Its reference captures stay
  // valid because it lives in the same coroutine frame as what it names.
  auto close = [&] {
    if (closeProgress && _shown) closeProgress();
  };
  try {
    const auto result = co_await _d.cancelBatch(batchId);
    close();
    if (result.success) {
      _d.toastSuccess("该批次任务已彻底终止退出！");
      if (_shown) start(loadBatches(false));
    } else {
      _d.toastError(result.msg.value_or("未知错误"));
    }
  } catch (...) {
    close();
    const auto error = describe(std::current_exception());
    _d.logError("操作失败: " + error);
    _d.toastError("操作失败: " + error);
  }
}

// A deleted batch is not taken out of _batches here; it stays listed until a reload brings a list
// without it.
Task<void> BatchImportState::deleteBatch(std::string batchId) {
  if (batchId == kUnbatched) {
    _d.toastInfo("无法删除未批次任务");
    co_return;
  }
  auto self = shared_from_this();
  try {
    const auto result = co_await _d.deleteBatch(batchId);
    if (result.success) {
      _d.toastSuccess(result.data.value_or("删除成功"));
      if (_shown) start(loadBatches(false));
    } else {
      _d.toastError(result.msg.value_or("未知错误"));
    }
  } catch (...) {
    const auto error = describe(std::current_exception());
    _d.logError("删除异常: " + error);
    _d.toastError("删除异常: " + error);
  }
}

}  // namespace vokra
