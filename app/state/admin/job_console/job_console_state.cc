/*
 * Shows and controls one server job. Status arrives in two ways, from the poll that open starts
 * and from single requests made after a successful start, stop or word test; both go through
 * askStatus and end in applyStatus, the only place that writes _status. Commands report by toast
 * and then ask for a fresh status, so what the screen shows as running comes from the server.
 */
#include "app/state/admin/job_console/job_console_state.h"

#include "app/api/json_map_read.h"
#include "app/api/result.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/util/errors.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

std::string answerMsg(const nlohmann::json& answer) { return JsonMapRead::text(answer, "msg"); }

std::string requestErrorText(std::exception_ptr error) { return "请求异常: " + engine::describeError(error); }

}  // namespace

// The tables are static, so the returned reference stays valid for good. The switch has no
// default, which lets the compiler warn when a new job is not listed.
const JobConsoleTexts& textsOf(AdminJob job) {
  static constexpr JobConsoleTexts kCigen{"成功启动全量优化任务", "启动失败: ", "已发送停止指令", "停止失败: "};
  static constexpr JobConsoleTexts kImage{"已启动后台审核任务", "启动失败: ", "已发送停止指令", "停止失败: "};
  static constexpr JobConsoleTexts kPronunciation{"发音补齐任务已启动", "启动失败: ", "已发送停止指令", "停止失败: "};
  static constexpr JobConsoleTexts kCoreImage{"成功启动全量批量提取与生图任务", "启动失败: ", "已发送平滑中止指令",
                                              "中止失败: "};
  switch (job) {
    case AdminJob::cigenOptimize: return kCigen;
    case AdminJob::imageReview: return kImage;
    case AdminJob::pronunciationFix: return kPronunciation;
    case AdminJob::wordCoreImage: break;
  }
  return kCoreImage;
}

std::shared_ptr<JobConsoleState> JobConsoleState::create(AdminJob job, Deps deps) {
  return std::shared_ptr<JobConsoleState>(new JobConsoleState(job, std::move(deps)));
}

JobConsoleState::JobConsoleState(AdminJob job, Deps deps) : _job(job), _d(std::move(deps)) {}

// Without a status this is false, so the main button then means start.
bool JobConsoleState::isRunning() const { return _status && JsonMapRead::isTrue(*_status, "isRunning"); }

// Static, with its arguments taken by value, so a request in flight doesn't depend on the console
// still existing.
Task<Result<nlohmann::json>> JobConsoleState::askStatus(Deps deps, AdminJob job) {
  const auto answer = co_await deps.endpoints().status(job);
  Result<nlohmann::json> r;
  r.success = JsonMapRead::isTrue(answer, "success");
  // Success without data yields JSON null, while an unsuccessful answer leaves r.data unset. The
  // first clears the shown status, the second leaves it alone.
  if (r.success) r.data = answer.value("data", nlohmann::json());  // null stands for "no data"
  co_return r;
}

void JobConsoleState::applyStatus(const nlohmann::json& data) {
  if (!_shown) return;
  // Anything but an object, null included, clears the status, and isRunning turns false with it.
  _status = data.is_object() ? std::optional<nlohmann::json>(data) : std::nullopt;
  changed();
}

void JobConsoleState::open() {
  // The token marks a poll as already started, so a repeated call doesn't start a second one
  // beside it.
  if (_poll) return;
  _shown = true;
  _poll.emplace();
  JobPoll<nlohmann::json> poll;
  // Captures copies rather than `this`, so the poll holds no reference to the console.
  poll.status = [deps = _d, job = _job] { return askStatus(deps, job); };
  poll.isDone = [](const nlohmann::json&) { return false; };  // the console asks for as long as it is open
  poll.interval = kPollInterval;
  poll.cancel = *_poll;
  if (_d.pollWait) poll.wait = _d.pollWait;
  // The weak pointer lets the console be destroyed while the poll is waiting, and the token check
  // drops an answer that arrives after close.
  poll.onProgress = [weak = weak_from_this(), token = *_poll](const nlohmann::json& data) {
    if (auto self = weak.lock(); self && !token.isCancelled()) self->applyStatus(data);
  };
  engine::startTask(pollJob(std::move(poll)), [](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

// Lowering _shown also makes applyStatus ignore a single request that is still under way, which
// the poll's token doesn't cover.
void JobConsoleState::close() {
  _shown = false;
  if (_poll) _poll->cancel();
}

Task<void> JobConsoleState::fetchStatus() {
  auto self = shared_from_this();
  try {
    const auto answer = co_await askStatus(_d, _job);
    if (answer.success && answer.data) applyStatus(*answer.data);
  } catch (...) {
    logDropped("the screen keeps the last status and the next tick asks again");
  }
}

void JobConsoleState::refreshSoon() {
  // Detached so that the command finishes without waiting for the status; the shared pointer keeps
  // the console alive until the answer is in.
  if (_shown) engine::detachKeepingAlive(fetchStatus(), shared_from_this());
}

Task<nlohmann::json> JobConsoleState::underLoading(Task<nlohmann::json> call) {
  if (_d.withLoading) return _d.withLoading(std::move(call));
  return call;
}

Task<void> JobConsoleState::pressMainButton(std::string dictIdInput) {
  // Decides by the last answer, which can lag behind the server: a job that has just ended is
  // still sent a stop until the next status arrives.
  if (isRunning()) {
    co_await stop();
  } else {
    co_await start(std::move(dictIdInput));
  }
}

Task<void> JobConsoleState::start(std::string dictIdInput) {
  auto self = shared_from_this();
  const auto& texts = textsOf(_job);
  const auto userId = _d.userId ? _d.userId() : std::nullopt;
  const std::string dictId = text::trim(dictIdInput);
  // Only the image review needs an id, and an input of blanks counts as empty after trimming. The
  // other jobs ignore the input.
  if (_job == AdminJob::imageReview && dictId.empty()) {
    ToastUtil::info("请输入词典 ID");
    co_return;
  }
  try {
    const auto endpoints = _d.endpoints();
    // The lambda runs at once and only picks the request. What it refers to are locals of this
    // coroutine, so they stay alive while the call is awaited.
    Task<nlohmann::json> call = [&]() {
      switch (_job) {
        case AdminJob::cigenOptimize: return endpoints.startFullOptimize(userId);
        case AdminJob::imageReview: return endpoints.startBatchReview(dictId, userId);
        // UK goes before US here. Both are bools, so swapped arguments would compile unnoticed.
        case AdminJob::pronunciationFix: return endpoints.startFix(userId, _fixUk, _fixUs);
        case AdminJob::wordCoreImage: break;
      }
      return endpoints.startCoreImageBatch(userId);
    }();
    const auto answer = co_await underLoading(std::move(call));
    // Anything but the boolean true is a failure; the server's message follows the job's own
    // prefix.
    if (!JsonMapRead::isTrue(answer, "success")) {
      ToastUtil::error(texts.startFailedPrefix + answerMsg(answer));
      co_return;
    }
    // The image review's server says in its own words what it started.
    ToastUtil::success(_job == AdminJob::imageReview ? JsonMapRead::text(answer, "data", texts.startSucceeded)
                                                     : std::string(texts.startSucceeded));
    refreshSoon();
  } catch (...) {
    ToastUtil::error(requestErrorText(std::current_exception()));
  }
}

Task<void> JobConsoleState::stop() {
  auto self = shared_from_this();
  const auto& texts = textsOf(_job);
  const auto userId = _d.userId ? _d.userId() : std::nullopt;
  try {
    // Unlike a start, a stop runs without the loading overlay.
    const auto answer = co_await _d.endpoints().stop(_job, userId);
    if (!JsonMapRead::isTrue(answer, "success")) {
      ToastUtil::error(texts.stopFailedPrefix + answerMsg(answer));
      co_return;
    }
    ToastUtil::success(texts.stopSucceeded);
    refreshSoon();
  } catch (...) {
    ToastUtil::error(requestErrorText(std::current_exception()));
  }
}

void JobConsoleState::setFixUs(bool on) {
  // Setting the value it already has emits nothing, so listeners don't redraw for no change.
  if (on == _fixUs) return;
  _fixUs = on;
  changed();
}

void JobConsoleState::setFixUk(bool on) {
  if (on == _fixUk) return;
  _fixUk = on;
  changed();
}

Task<void> JobConsoleState::testSingleWord(std::string word) {
  auto self = shared_from_this();
  if (_testing) co_return;
  const std::string spell = text::trim(word);
  // Checked before _testing is raised, so this early return has no flag to lower.
  if (spell.empty()) {
    ToastUtil::error("请输入单词");
    co_return;
  }
  _testing = true;
  changed();
  try {
    const auto answer = co_await _d.endpoints().processSingle(spell, _d.userId ? _d.userId() : std::nullopt);
    if (JsonMapRead::isTrue(answer, "success")) {
      const auto data = answer.value("data", nlohmann::json());
      // Thrown into the catch below, so a malformed result shows as a test exception and not as a
      // verdict on the word.
      if (!data.is_object()) throw JsonDecodeError("单词测试结果应为 JSON 对象, 实为 " + jsonKindName(data));
      // "Not applicable" is a valid result, so it appears as information with its reason, not as
      // an error.
      if (JsonMapRead::isTrue(data, "isApplicable")) {
        ToastUtil::success("[" + spell + "] 适合提取！核心意象: " + JsonMapRead::text(data, "coreImage"));
      } else {
        ToastUtil::info("[" + spell + "] 判定不适合: " + JsonMapRead::text(data, "notApplicableReason"));
      }
      // Runs after either verdict, but not after a refused request.
      refreshSoon();
    } else {
      ToastUtil::error("处理失败: " + answerMsg(answer));
    }
  } catch (...) {
    ToastUtil::error("测试异常: " + engine::describeError(std::current_exception()));
  }
  if (!_shown) co_return;
  _testing = false;
  changed();
}

}  // namespace vokra
