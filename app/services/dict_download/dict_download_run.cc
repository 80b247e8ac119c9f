/*
 * Fetches a list of books one at a time and keeps each book's status, progress and local name
 * under its id; the texts, the counter and the overall figure are computed from those maps on
 * demand. start() drives a run: names first, then the downloads, with changed() telling the
 * listeners after each step. Once the run is detached, what still arrives is dropped. A map shared
 * by the runs of the process remembers when a failed book's dialog was closed; rememberFailures()
 * fills it and withoutRecentFailures() reads and prunes it.
 */
#include "app/services/dict_download/dict_download_run.h"

#include <cmath>
#include <cstdio>

#include "app/db/dao/dicts_dao.h"
#include "app/db/ext/catalogue.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/dict_download/dict_download.h"
#include "app/util/date_time.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

// The bounds are the stage limits of downloadADict's figure. Exactly 0.2 already reads "解析中...
// 20.0%", and 0.25 still reads "解析中... 25.0%". That stage spans five points, so it shows one
// decimal; whole numbers would hardly move.
std::string dictDownloadProgressText(DownloadStatus status, double fraction) {
  if (status == DownloadStatus::failure) return "下载失败";
  if (status == DownloadStatus::success) return "导入完成";
  const auto whole = [](double f) { return std::to_string(static_cast<long long>(std::round(f * 100))); };
  if (fraction < 0.2) return "下载中... " + whole(fraction) + "%";
  if (fraction <= 0.25) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", fraction * 100);
    return std::string("解析中... ") + buf + "%";
  }
  return "导入中... " + whole(fraction) + "%";
}

DictDownloadRun::Collaborators DictDownloadRun::appCollaborators() {
  return {
      .downloadADict = [](DictVo d, std::function<void(double)> p) { return downloadADict(std::move(d), std::move(p)); },
      .localName = [](std::string id) -> Task<std::optional<std::string>> {
        auto row = co_await MyDatabase::instance()->dao<DictsDao>().findById(std::move(id));
        co_return row ? std::optional<std::string>(row->name) : std::nullopt;
      },
  };
}

namespace {
// Outlives the runs, since a failure has to be known after its dialog and run are gone.
std::map<std::string, DateTime>& failedDownloadsClosedAt() {
  static std::map<std::string, DateTime> at;
  return at;
}
}  // namespace

void DictDownloadRun::rememberFailures(DateTime closedAt) const {
  for (const DictVo& d : _dicts)
    if (status(d.id) == DownloadStatus::failure) failedDownloadsClosedAt().insert_or_assign(d.id, closedAt);
}

std::vector<DictVo> DictDownloadRun::withoutRecentFailures(std::vector<DictVo> dicts, DateTime now) {
  std::erase_if(dicts, [&](const DictVo& d) {
    const auto it = failedDownloadsClosedAt().find(d.id);
    if (it == failedDownloadsClosedAt().end()) return false;
    // Closed at 12:00:00, a book is dropped at 12:00:29; at 12:00:30 the difference is no longer
    // below the pause, so its entry is erased and the book offered again.
    if (now.difference(it->second) < kFailedPause) return true;
    failedDownloadsClosedAt().erase(it);
    return false;
  });
  return dicts;
}

void DictDownloadRun::forgetFailuresForTesting() { failedDownloadsClosedAt().clear(); }

std::shared_ptr<DictDownloadRun> DictDownloadRun::create(std::vector<DictVo> dicts, Collaborators c) {
  return std::shared_ptr<DictDownloadRun>(new DictDownloadRun(std::move(dicts), std::move(c)));
}

DownloadStatus DictDownloadRun::status(const std::string& id) const {
  auto it = _statuses.find(id);
  return it == _statuses.end() ? DownloadStatus::pending : it->second;
}

double DictDownloadRun::progress(const std::string& id) const {
  auto it = _progress.find(id);
  return it == _progress.end() ? 0.0 : it->second;
}

std::string DictDownloadRun::displayName(const DictVo& dict) const {
  if (auto it = _names.find(dict.id); it != _names.end()) return dictShortName(it->second);
  if (dict.name) return dictShortName(*dict.name);
  // The common dictionary has no row before its first import, but a name of its own, not "0".
  if (dict.id == kCommonDictId) return kCommonDictName;
  return dictShortName(dict.id);
}

// Failures count as ended, so the title still reaches the full number: one success, one failure
// and one running download of three give "(2/3)".
int DictDownloadRun::ended() const {
  int n = 0;
  for (const DictVo& d : _dicts) {
    const auto s = status(d.id);
    n += s == DownloadStatus::success || s == DownloadStatus::failure;
  }
  return n;
}

std::string DictDownloadRun::title() const {
  return "导入词书 (" + std::to_string(ended()) + "/" + std::to_string(_dicts.size()) + ")";
}

// A failed book contributes 0, so one success and one failure end at 0.5, not 1.
double DictDownloadRun::overallProgress() const {
  if (_dicts.empty()) return 0;
  double sum = 0;
  for (const DictVo& d : _dicts) sum += progress(d.id);
  return sum / static_cast<double>(_dicts.size());
}

Task<void> DictDownloadRun::start() {
  // Held by the coroutine, so the run survives its awaits even if the dialog lets go of it.
  auto keep = shared_from_this();
  auto& log = Global::logger();
  for (const DictVo& d : _dicts) {
    _progress[d.id] = 0.0;
    _statuses[d.id] = DownloadStatus::pending;
    if (auto name = co_await _c.localName(d.id)) _names[d.id] = *name;
  }
  _downloading = true;
  changed();
  for (const DictVo& d : _dicts) {
    // A detach does not cancel the download in progress; its outcome is awaited, and the loop ends
    // here before the next book.
    if (_detached) break;
    _statuses[d.id] = DownloadStatus::downloading;
    changed();
    const std::string name = d.name.value_or("");
    log.i("开始下载词书, ID: " + d.id + ", 名称: " + name);
    std::exception_ptr failure;
    bool finished = false;
    try {
      // Weak, so a progress callback that is still held somewhere does not keep the run alive.
      std::weak_ptr<DictDownloadRun> weak = keep;
      finished = co_await _c.downloadADict(d, [weak, id = d.id](double p) {
        auto self = weak.lock();
        if (!self || self->_detached) return;
        self->_progress[id] = p;
        self->changed();
      });
    } catch (...) {
      failure = std::current_exception();
    }
    // An import whose replies ended without "done" did not finish: it counts as failed.
    if (!failure && !finished) failure = std::make_exception_ptr(std::runtime_error("导入未完成"));
    if (failure) {
      log.e("下载词书失败: " + d.id, failure);
      if (_detached) continue;
      _statuses[d.id] = DownloadStatus::failure;
      _progress[d.id] = 0.0;
      changed();
      continue;
    }
    if (_detached) continue;
    _statuses[d.id] = DownloadStatus::success;
    _progress[d.id] = 1.0;
    changed();
    // No local row was found at the start, but the import may have written one, so the name is
    // looked up again. This runs detached, so the next book does not wait for it. The lambda takes
    // its values as parameters because they are kept in the coroutine's frame, while captures
    // would die with the temporary lambda.
    if (!_names.contains(d.id)) {
      engine::detach([](std::weak_ptr<DictDownloadRun> weak, std::string id,
                        std::function<Task<std::optional<std::string>>(std::string)> lookUp) -> Task<void> {
        auto name = co_await lookUp(id);
        auto self = weak.lock();
        if (!name || !self || self->_detached) co_return;
        self->_names[id] = *name;
        self->changed();
      }(keep, d.id, _c.localName));
    }
    log.i("词书下载完成, ID: " + d.id + ", 名称: " + name);
  }
  if (_detached) co_return;
  _downloading = false;
  changed();
}

}  // namespace vokra
