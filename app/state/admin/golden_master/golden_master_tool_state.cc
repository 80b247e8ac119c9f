/*
 * Runs the making of the master as one coroutine that awaits each step in turn, moving from idle
 * through processing to done. Each step publishes its status text before it starts, and listeners
 * redraw on every change. A refusal or an exception before the packing ends in stopRun, which
 * makes a new run possible; a failed packing doesn't.
 */
#include "app/state/admin/golden_master/golden_master_tool_state.h"

#include <exception>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/platform/process_exit.h"
#include "app/services/sync/sys_db_sync.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/toast_util.h"
#include "app/util/app_clock.h"
#include "engine/async/runtime.h"

namespace vokra {

std::shared_ptr<GoldenMasterToolState> GoldenMasterToolState::create(Deps deps) {
  return std::shared_ptr<GoldenMasterToolState>(new GoldenMasterToolState(std::move(deps)));
}

DictVo GoldenMasterToolState::commonDictVo(const DateTime& now) {
  DictVo d;
  d.id = golden_master::kCommonDictId;
  d.name = "通用词典";
  d.shortName = "通用词典";
  d.isShared = true;
  d.isReady = true;
  d.visible = true;
  d.editable = false;
  d.wordCount = 0;
  d.createTime = now;
  d.updateTime = now;
  return d;
}

std::string GoldenMasterToolState::healthText(std::size_t problemCount) {
  return problemCount > 0 ? "不健康 (发现 " + std::to_string(problemCount) + " 个完整性问题)"
                          : std::string("通过 (100% 完整健康)");
}

void GoldenMasterToolState::setStatus(std::string text) {
  _status = std::move(text);
  changed();
}

void GoldenMasterToolState::toast(const std::string& text) {
  // The run outlives its page, so the page is checked at the moment of each toast.
  if (_shown && _d.errorToast) _d.errorToast(text);
}

// Production goes off before sync resumes, so a resumed sync can't start against the production
// server. The health text and the problems are kept, so the page can still show why a master was
// refused.
void GoldenMasterToolState::stopRun() {
  _phase = Phase::idle;
  _status.clear();
  _d.setForceProd(false);
  _d.resumeSync();
  changed();
}

void GoldenMasterToolState::closeApp() {
  if (_phase == Phase::done && _d.exitApp) _d.exitApp();
}

Task<void> GoldenMasterToolState::startProcessing() {
  // Keeps this object alive across the awaits, even if the page drops its own reference meanwhile.
  auto self = shared_from_this();
  if (_phase != Phase::idle || !_shown) co_return;
  bool confirmed = false;
  try {
    // A missing dialog or one that throws counts as a "no".
    confirmed = _d.confirm && co_await _d.confirm();
  } catch (...) {
    Global::logger().w("确认对话框失败", std::current_exception());
  }
  // Checked again because the dialog was awaited: another call may have started a run, or the page
  // may have gone.
  if (!confirmed || _phase != Phase::idle || !_shown) co_return;

  _phase = Phase::processing;
  _status = "正在初始化...";
  _health.reset();
  _problems.clear();
  _summary.reset();
  _gzip.reset();
  changed();
  // No user-data sync may write while the file is rebuilt.
  _d.suspendSync();

  // The try block ends in one of three ways: `failure` set, `refusal` set, or neither. Only in the
  // last case are dbPath and _summary filled for the packing below.
  std::exception_ptr failure;
  const char* refusal = nullptr;
  std::string dbPath;
  try {
    setStatus("正在清空并重建数据库...");
    co_await _d.wipeDatabase();

    setStatus("正在切换至生产环境...");
    _d.setForceProd(true);

    setStatus("准备下载通用词典...");
    bool opened = false;
    // With the page gone `opened` stays false and the count below is skipped. A dialog that opened
    // but brought no words is caught by the count of 0 instead.
    if (_shown) opened = co_await _d.downloadDicts({commonDictVo(_d.now())});
    // A master without the common book would start every installation without its fallback words.
    if (!opened || co_await golden_master::commonDictWordCount(*_d.database()) == 0) {
      refusal = kRefusedNoCommonDict;
    } else {
      setStatus("正在同步最新系统数据与版本号 (sys_db_version)...");
      co_await _d.syncSysDb();

      setStatus("正在压缩数据库 (VACUUM)...");
      // Comes after the last download and before the check and the summary, so that the digest
      // describes the compacted file.
      co_await golden_master::compact(*_d.database());

      setStatus("正在进行黄金母版健康自检 (Health Check)...");
      const IntegrityCheckResult check = co_await _d.performFullCheck();
      // Errors come first, then issues: one error and two issues make three problems, and the
      // health text says 3.
      _problems = check.errors;
      for (const auto& issue : check.issues) _problems.push_back("[" + issue.title + "] " + issue.description);
      _health = healthText(_problems.size());
      changed();

      // Other problems are shown but don't stop the export. This one does, and it also catches a
      // system-data pull whose refused answer was only logged.
      if (check.hasIssue(integrity_category::sysDbVersionIntegrity)) {
        refusal = kRefusedNoSysDbVersion;
      } else {
        setStatus("正在获取数据库统计信息...");
        dbPath = co_await _d.dbFilePath();
        _summary = co_await golden_master::readSummary(*_d.database(), dbPath);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const std::string text = engine::describeError(failure);
    Global::logger().e("制作黄金母版失败: " + text, failure);
    toast("制作失败: " + text);
    stopRun();
    co_return;
  }
  if (refusal) {
    Global::logger().e(refusal);
    toast(refusal);
    stopRun();
    co_return;
  }

  setStatus("正在自动生成 Gzip 压缩包...");
  try {
    // Packing has its own try block: by now the master is complete, so a failure is logged, _gzip
    // stays empty and the run still ends as done.
    auto written = co_await engine::runInBackground([dbPath] { return golden_master::writeGzipExport(dbPath); });
    Global::logger().i(golden_master::gzipExportLogText(written));
    _gzip = std::move(written);
  } catch (...) {
    Global::logger().e("❌ 自动生成 Gzip 压缩包失败: " + engine::describeError(std::current_exception()),
                       std::current_exception());
  }
  _phase = Phase::done;
  _status.clear();
  changed();
}

}  // namespace vokra
