/*
 * Runs the health check and the repairs behind the page, and keeps the state the page draws. A
 * diagnostic clears the last result, lets the checker's step reports mark items live, then settles
 * the statuses and the result together. Both repairs hand issues to the same checker; the one for
 * a single item can lead back into a new diagnostic. The work is done in coroutines, so after an
 * await the code looks at `_shown` again before touching state or showing messages. `_running`
 * keeps a diagnostic or a full repair from starting while either is at work.
 */
#include "app/state/health_check/health_check_state.h"

#include <algorithm>
#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr std::uint32_t kHealthSnackBlue = 0xFF2196F3;
constexpr const char* kNotLoggedIn = "用户未登录";

// Holds no state of its own: both calls go to the one process-wide checker, so separate adapters
// are interchangeable.
class AppHealthChecker final : public HealthChecker {
 public:
  Task<IntegrityCheckResult> performUserCheck(std::string userId, DataIntegrityChecker::Progress onProgress) override {
    co_return co_await DataIntegrityChecker::instance().performUserCheck(std::move(userId), std::move(onProgress));
  }
  Task<IntegrityFixResult> autoFix(IntegrityCheckResult result, std::string userId) override {
    co_return co_await DataIntegrityChecker::instance().autoFix(std::move(result), std::move(userId));
  }
};

// Compares by content, since the item's category is a C string. It decides both what counts as a
// problem and what is only logged as uncategorised.
bool isItemCategory(const std::string& category) {
  const auto& items = healthCheckItems();
  return std::any_of(items.begin(), items.end(), [&](const HealthCheckItem& i) { return category == i.category; });
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

void reportError(std::exception_ptr error, const char* scene, const char* userMessage) {
  ErrorHandler::handleError(error, engine::currentStackTrace(), scene, {.userMessage = userMessage});
}

// Builds the exception without throwing it, so a missing login reaches the error handler in the
// same form as a caught failure.
std::exception_ptr notLoggedIn() { return std::make_exception_ptr(std::runtime_error(kNotLoggedIn)); }

// The speech hint goes out as an info toast; the rest counts as repaired.
int announceRepairs(const IntegrityFixResult& fix) {
  // The advice travels in the same `fixed` list as real repairs. With two repairs and the advice
  // in the list, the toast appears once and 2 is returned.
  const bool advised =
      std::find(fix.fixed.begin(), fix.fixed.end(), DataIntegrityChecker::kTtsAdvice) != fix.fixed.end();
  if (advised) ToastUtil::info(DataIntegrityChecker::kTtsAdvice);
  return healthRepairCount(fix);
}

}  // namespace

std::shared_ptr<HealthChecker> appHealthChecker() { return std::make_shared<AppHealthChecker>(); }

// The order matters: `onProgress` finds the item for a step at index step - 1, so ids must run
// from 1 without gaps and match their positions. A new item also needs the array size changed here
// and in the header.
const std::array<HealthCheckItem, 15>& healthCheckItems() {
  namespace c = integrity_category;
  static const std::array<HealthCheckItem, 15> items{{
      {1, "您的词典单词序号连续性", c::dictWordSequence},
      {2, "您的词典单词数量一致性", c::dictWordCount},
      {3, "您的学习步骤完整性", c::userStudySteps},
      {4, "您的数据库版本一致性", c::userDbVersion},
      {5, "通用词典完整性", c::commonDictIntegrity},
      {6, "您的词书完整性", c::missingUserDict},
      {7, "书桌系统词库底层托底", c::sysDictMissingFallback},
      {8, "正在学习单词的释义完整性", c::learningWordMissingMeaning},
      {9, "网络连接", c::networkConnectivity},
      {10, "后端服务器连通性", c::backendServer},
      {11, "游戏服务器连通性", c::gameServer},
      {12, "本地TTS功能", c::localTts},
      {13, "词书重复单词检查", c::duplicateDictWord},
      {14, "学习进度越界检查", c::studyProgressInconsistent},
      {15, "学习数据认知难度指标", c::learningWordDifficulty},
  }};
  return items;
}

std::string healthFixedText(int n) {
  return n > 0 ? "已修复 " + std::to_string(n) + " 个问题" : std::string("没有需要修复的问题");
}

int healthRepairCount(const IntegrityFixResult& fix) {
  return static_cast<int>(std::count_if(fix.fixed.begin(), fix.fixed.end(),
                                        [](const std::string& m) { return m != DataIntegrityChecker::kTtsAdvice; }));
}

// The constructor is private, so `make_shared` can't be used. The object has to be owned by a
// `shared_ptr` because the coroutines call `shared_from_this()`.
std::shared_ptr<HealthCheckState> HealthCheckState::create(Deps deps) {
  return std::shared_ptr<HealthCheckState>(new HealthCheckState(std::move(deps)));
}

HealthCheckState::HealthCheckState(Deps deps) : _d(std::move(deps)) {}

// Looks up without inserting. An item with no entry is pending, which is why clearing the map is
// enough to reset the whole list.
HealthItemStatus HealthCheckState::status(int itemId) const {
  const auto it = _statuses.find(itemId);
  return it == _statuses.end() ? HealthItemStatus::pending : it->second;
}

// Returns copies, so the caller's issues stay valid when a new diagnostic empties `_last`.
std::vector<IntegrityIssue> HealthCheckState::issuesOf(const std::string& category) const {
  std::vector<IntegrityIssue> out;
  if (!_last) return out;
  for (const auto& issue : _last->issues) {
    if (issue.category == category) out.push_back(issue);
  }
  return out;
}

// Issues with a category outside the list are left out of the count. Two issues of listed
// categories, one of an unlisted category and one error message give 3.
int HealthCheckState::problemCount() const {
  if (!_last) return 0;
  // A run that failed before checking has only its "general_error" issue: it is a problem too.
  const auto counted = std::count_if(_last->issues.begin(), _last->issues.end(), [](const IntegrityIssue& i) {
    return isItemCategory(i.category) || i.category == integrity_category::generalError;
  });
  return static_cast<int>(counted + _last->errors.size());
}

// False while a diagnostic runs, because `_last` is emptied at its start. No result therefore
// never reads as a good result.
bool HealthCheckState::healthy() const {
  if (!_last) return false;
  const bool anyFailed = std::any_of(_statuses.begin(), _statuses.end(),
                                     [](const auto& s) { return s.second == HealthItemStatus::failed; });
  return !anyFailed && problemCount() == 0;
}

// One way only: nothing sets `_shown` back to true, so a page that opens again needs a new state
// object.
void HealthCheckState::pageGone() { _shown = false; }

// A null result means the step has started, a non-null one that it can be judged. Step 3 updates
// the third item; steps outside 1 to 15 are ignored, which also keeps the index within the array.
void HealthCheckState::onProgress(int step, const IntegrityCheckResult* result) {
  if (!_shown || step < 1 || step > static_cast<int>(healthCheckItems().size())) return;
  const HealthCheckItem& item = healthCheckItems()[static_cast<std::size_t>(step - 1)];
  if (!result) {
    _statuses[item.id] = HealthItemStatus::running;
  } else {
    _statuses[item.id] = result->hasIssue(item.category) ? HealthItemStatus::failed : HealthItemStatus::passed;
  }
  changed();
}

// Goes over the whole list, so items that had no step report get a status too, and the live ones
// are replaced by what the finished result says.
void HealthCheckState::setFinalStatuses(const IntegrityCheckResult& result) {
  for (const auto& item : healthCheckItems()) {
    _statuses[item.id] = result.hasIssue(item.category) ? HealthItemStatus::failed : HealthItemStatus::passed;
  }
}

// Turns the failure into a result with a single general issue, so the summary has something to
// count. The state is complete and `_running` is down before listeners are told; the report and
// the snack bar follow.
void HealthCheckState::failBeforeCheck(std::exception_ptr error) {
  const std::string text = ErrorHandler::userMessageOf(error);
  IntegrityCheckResult failed;
  failed.addIssue("健康检查异常", "诊断过程中出现错误: " + text, integrity_category::generalError,
                  "健康检查: " + engine::describeError(error));
  _last = std::move(failed);
  _running = false;
  changed();
  reportError(error, "健康检查", "诊断过程中出现错误");
  SnackBars::show("诊断过程中出现错误: " + text, SnackBars::kDefaultDuration, SnackBars::kFailureColour);
}

Task<void> HealthCheckState::runDiagnostic() {
  // Keeps this object alive until the coroutine ends, even if the page drops its own reference
  // during an await.
  auto self = shared_from_this();
  if (_running || !_shown) co_return;
  _running = true;
  _last.reset();
  _statuses.clear();
  changed();

  // The exception is kept and handled after the try block, so that the `_shown` test below comes
  // first and a page that has gone shows no error.
  std::exception_ptr failure;
  IntegrityCheckResult result;
  try {
    const auto userId = _d.userId ? _d.userId() : std::nullopt;
    // Thrown inside the try, so a missing login takes the same path as a check that failed.
    if (!userId) throw std::runtime_error(kNotLoggedIn);
    // The checker holds this callback, so it captures a weak pointer: the callback alone does not
    // keep the state alive, and a late report finds nothing to update.
    std::weak_ptr<HealthCheckState> weak = self;
    result = co_await _d.checker->performUserCheck(
        *userId, [weak](int step, const std::string&, const IntegrityCheckResult* r) {
          if (auto s = weak.lock()) s->onProgress(step, r);
        });
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_shown) co_return;
  if (failure) {
    failBeforeCheck(failure);
    co_return;
  }

  // These categories have no row on the page, so the log names them.
  std::vector<std::string> unsorted;
  for (const auto& issue : result.issues) {
    if (!isItemCategory(issue.category)) unsorted.push_back(issue.category);
  }
  if (!unsorted.empty()) {
    Global::logger().w("发现 " + std::to_string(unsorted.size()) + " 个未分类的问题: " + joined(unsorted));
  }
  if (!result.errors.empty()) {
    Global::logger().w("发现 " + std::to_string(result.errors.size()) + " 个错误: " + joined(result.errors));
  }
  // Has to come before the move on the next line, which leaves `result` without dependable
  // contents.
  setFinalStatuses(result);
  _last = std::move(result);
  _running = false;
  changed();
}

// Needs a last result and does nothing while a check or another full repair is running.
Task<void> HealthCheckState::runAutoFix() {
  auto self = shared_from_this();
  if (!_last || _running || !_shown) co_return;
  const auto userId = _d.userId ? _d.userId() : std::nullopt;
  if (!userId) {
    ErrorHandler::handleError(notLoggedIn(), engine::currentStackTrace(), "自动修复", {.userMessage = "请先登录"});
    co_return;
  }
  _running = true;
  changed();
  // Issues with study progress need the user's consent first. `_running` is false while the
  // question is open, so a new diagnostic can start and empty `_last`; that is why `_last` is
  // tested again before it is read below.
  if (_last->hasIssue(integrity_category::studyProgressInconsistent)) {
    _running = false;
    changed();
    // Without a callback the answer counts as no, and nothing is repaired.
    const bool yes = _d.confirmProgressFix ? co_await _d.confirmProgressFix() : false;
    if (!yes || !_shown || !_last) co_return;
    _running = true;
    changed();
  }

  std::exception_ptr failure;
  IntegrityFixResult fix;
  try {
    // Passes a copy, so `_last` and the item statuses keep showing the findings from before the
    // repair until the next diagnostic.
    fix = co_await _d.checker->autoFix(*_last, *userId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_shown) co_return;
  _running = false;
  changed();
  if (failure) {
    reportError(failure, "自动修复", "修复过程中出现错误");
    SnackBars::show("修复过程中出现错误：" + ErrorHandler::userMessageOf(failure), SnackBars::kDefaultDuration,
                    SnackBars::kFailureColour);
    co_return;
  }
  const int repaired = announceRepairs(fix);
  SnackBars::show(healthFixedText(repaired), SnackBars::kDefaultDuration,
                  repaired > 0 ? SnackBars::kSuccessColour : kHealthSnackBlue);
}

// Takes the issues by value because they must outlive the confirmation dialog. It works from this
// list alone and doesn't read `_last`.
Task<void> HealthCheckState::fixIssues(std::vector<IntegrityIssue> issues) {
  auto self = shared_from_this();
  if (!_shown) co_return;
  const bool yes = _d.confirmItemFix ? co_await _d.confirmItemFix(static_cast<int>(issues.size())) : false;
  if (!yes || !_shown) co_return;
  const auto userId = _d.userId ? _d.userId() : std::nullopt;
  if (!userId) {
    ErrorHandler::handleError(notLoggedIn(), engine::currentStackTrace(), "修复问题", {.userMessage = "请先登录"});
    co_return;
  }
  if (_d.showFixProgress) _d.showFixProgress();
  IntegrityCheckResult only;
  // The checker receives a result holding just the chosen issues, with no error messages, so the
  // request covers nothing else that was found.
  only.issues = std::move(issues);
  std::exception_ptr failure;
  IntegrityFixResult fix;
  try {
    fix = co_await _d.checker->autoFix(std::move(only), *userId);
  } catch (...) {
    failure = std::current_exception();
  }
  // The progress dialog is modal and outside the page: it is closed whatever became of the page.
  if (_d.hideFixProgress) _d.hideFixProgress();
  if (!_shown) co_return;
  if (failure) {
    reportError(failure, "修复问题", "修复过程中出现错误");
    SnackBars::show("修复过程中出现错误: " + ErrorHandler::userMessageOf(failure), SnackBars::kDefaultDuration,
                    SnackBars::kFailureColour);
    co_return;
  }
  const int repaired = announceRepairs(fix);
  // The result on the page changes only if the user asks for a new check, which this coroutine
  // then awaits.
  const bool again = _d.showFixDone ? co_await _d.showFixDone(healthFixedText(repaired)) : false;
  if (again && _shown) co_await runDiagnostic();
}

}  // namespace vokra
