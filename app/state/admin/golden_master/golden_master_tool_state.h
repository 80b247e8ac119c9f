#pragma once
// "制作黄金母版数据库": turns this installation's database into the golden master. After a confirmation
// the run empties the database, points every request at production, fetches the common book through
// the download dialog, pulls the system data, compacts and checks the file, and writes the gzip copy
// with its digest and a summary of the tables. A master without a system-data version or without the
// common book is refused; a refusal or failure switches production off and lets sync run again.
// After success both stay as they are: the installation is spent and only closing the app is left.
//
// Once the page has gone the run goes on without dialogs, toasts or redraws (and so without the
// download, which refuses the master). Collaborators come in through Deps; the page fills the
// confirmation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/services/integrity/data_integrity_checker.h"
#include "app/state/admin/golden_master/golden_master_export.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;

class GoldenMasterToolState : public std::enable_shared_from_this<GoldenMasterToolState> {
 public:
  enum class Phase { idle, processing, done };

  struct Deps {
    // "由于涉及到清空数据，请再次确认": true only for "确定制作".
    std::function<Task<bool>()> confirm;
    std::function<void()> suspendSync, resumeSync;
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<Task<std::string>()> dbFilePath;
    // Deletes the file (kept in the backup folder) and creates the schema afresh.
    std::function<Task<void>()> wipeDatabase;
    // Config's force-production switch, with the shared clients dropped.
    std::function<void(bool on)> setForceProd;
    // Opens the download dialog for the books and completes once it has closed; false, at once, when
    // no dialog could be opened (another one is on screen).
    std::function<Task<bool>(std::vector<DictVo> dicts)> downloadDicts;
    // The pull of the system data; a refused answer is logged, not thrown.
    std::function<Task<void>()> syncSysDb;
    std::function<Task<IntegrityCheckResult>()> performFullCheck;
    std::function<DateTime()> now;
    std::function<void(const std::string&)> errorToast;
    // Closes the database and ends the process with status 0.
    std::function<void()> exitApp;
  };
  static std::shared_ptr<GoldenMasterToolState> create(Deps deps);

  Deps& deps() { return _d; }

  Phase phase() const { return _phase; }
  bool processing() const { return _phase == Phase::processing; }
  bool done() const { return _phase == Phase::done; }
  const std::string& statusText() const { return _status; }
  const std::optional<std::string>& healthStatus() const { return _health; }
  const std::vector<std::string>& problems() const { return _problems; }
  // Present once the run has read it.
  const std::optional<golden_master::DbSummary>& summary() const { return _summary; }
  // Present when the gzip copy was written.
  const std::optional<golden_master::GzipExport>& gzipExport() const { return _gzip; }

  // "立即开始制作". Nothing while a run goes on or after one has succeeded.
  Task<void> startProcessing();
  // "关闭 App".
  void closeApp();

  // The page has gone: later steps show and ask nothing.
  void pageGone() { _shown = false; }
  bool shown() const { return _shown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  static constexpr const char* kRefusedNoSysDbVersion = "缺少 sys_db_version，已拒绝导出母版库";
  static constexpr const char* kRefusedNoCommonDict = "缺少通用词典，已拒绝导出母版库";

  // The common book as the download dialog fetches it.
  static DictVo commonDictVo(const DateTime& now);
  // "不健康 (发现 <n> 个完整性问题)" or "通过 (100% 完整健康)".
  static std::string healthText(std::size_t problemCount);

 private:
  explicit GoldenMasterToolState(Deps deps) : _d(std::move(deps)) {}
  void setStatus(std::string text);
  void changed() { _changed.emit(); }
  void toast(const std::string& text);
  // Back to idle with production off and sync running again.
  void stopRun();

  Deps _d;
  bool _shown = true;
  Phase _phase = Phase::idle;
  std::string _status;
  std::optional<std::string> _health;
  std::vector<std::string> _problems;
  std::optional<golden_master::DbSummary> _summary;
  std::optional<golden_master::GzipExport> _gzip;
  engine::Signal<> _changed;
};

}  // namespace vokra
