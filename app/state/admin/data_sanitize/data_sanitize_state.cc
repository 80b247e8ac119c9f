/*
 * Runs the server's data sanitizing jobs for one page: it picks up jobs already running, starts
 * others after a confirmation, polls them to their end, and offers a separate check. A job's slot
 * holds its view, its poll token and two counters: `issued` numbers the status requests and
 * `shown` marks the newest accepted one, so a late answer cannot overwrite a newer one.
 * checkInitialStatus and runJob both lead to startPolling, whose callbacks update the slot, while
 * follow handles the end. busy() keeps a new job or check from starting while another runs.
 */
#include "app/state/admin/data_sanitize/data_sanitize_state.h"

#include <exception>
#include <stdexcept>

#include "app/api/api.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"

namespace vokra {

// The methods call shared_from_this and weak_from_this, so the object must be owned by a
// shared_ptr.
std::shared_ptr<DataSanitizeState> DataSanitizeState::create(Deps deps) {
  return std::shared_ptr<DataSanitizeState>(new DataSanitizeState(std::move(deps)));
}

DataSanitizeState::DataSanitizeState(Deps deps) : _d(std::move(deps)) {}

// The detached follow tasks hold the object weakly and may outlive it; cancelling their tokens
// stops them.
DataSanitizeState::~DataSanitizeState() {
  for (auto& slot : _jobs) stopPolling(slot);
}

bool DataSanitizeState::busy() const {
  if (_isChecking) return true;
  for (const auto& slot : _jobs)
    if (slot.view.running) return true;
  return false;
}

void DataSanitizeState::detach(Task<void> task) {
  engine::startTask(std::move(task), [](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

// With `shown` at 3, ticket 2 is refused while 3 and 4 are taken.
bool DataSanitizeState::takeAnswer(Slot& slot, std::uint64_t ticket) {
  if (ticket < slot.shown) return false;
  slot.shown = ticket;
  return true;
}

void DataSanitizeState::open() {
  // The checks are started without waiting for one another, so answers may come in any order; each
  // works on its own slot.
  for (const ContentJob job : sanitizeResumeOrder()) detach(checkInitialStatus(job));
}

Task<void> DataSanitizeState::checkInitialStatus(ContentJob job) {
  auto self = shared_from_this();
  auto& slot = _jobs[index(job)];
  // Numbered before the wait, so the ticket tells when the request was made. If runJob starts this
  // job meanwhile, it raises `shown` past the ticket and the answer is refused below.
  const std::uint64_t ticket = ++slot.issued;
  std::optional<FixResult> answer;
  try {
    answer.emplace(co_await _d.status(job));
  } catch (...) {
    co_return;  // the job shows as idle
  }
  if (!_shown || !answer->success || !answer->data || !isContentJobRunning(*answer->data)) co_return;
  if (!takeAnswer(slot, ticket)) co_return;
  slot.view.running = true;
  slot.view.result = std::move(answer->data);
  startPolling(job);
  changed();
}

Task<void> DataSanitizeState::runJob(ContentJob job) {
  auto self = shared_from_this();
  if (busy() || !_shown) co_return;
  const SanitizeJob& row = sanitizeJob(job);
  if (!_d.confirmStart) co_return;
  const bool confirmed = co_await _d.confirmStart(row);
  // Asked again after the dialog, because another job may have started or been found running while
  // it was open.
  if (!confirmed || !_shown || busy()) co_return;
  auto& slot = _jobs[index(job)];
  slot.shown = ++slot.issued;  // every status answer asked for before the start is out of date
  // Set before the request goes out, so busy() blocks a second start during the wait. The failure
  // paths below set it back.
  slot.view.running = true;
  slot.view.result.reset();
  if (job == ContentJob::sanitizeData) _checkResult.reset();
  changed();
  try {
    FixResult answer = co_await _d.withLoadingFix(_d.start(job));
    if (!_shown) co_return;
    if (answer.success) {
      slot.view.result = std::move(answer.data);
      _d.toastSuccess(row.startedToast);
      startPolling(job);
    } else {
      _d.toastError("启动失败: " + answer.msg.value_or(""));
      slot.view.running = false;
    }
  } catch (...) {
    if (!_shown) co_return;
    _d.toastError("发生错误: " + engine::describeError(std::current_exception()));
    slot.view.running = false;
  }
  changed();
}

// The poll and its callbacks hold copies of the token, so it must be cancelled before the reset,
// which merely drops the slot's copy.
void DataSanitizeState::stopPolling(Slot& slot) {
  if (slot.poll) slot.poll->cancel();
  slot.poll.reset();
  slot.view.polling = false;
}

void DataSanitizeState::startPolling(ContentJob job) {
  auto& slot = _jobs[index(job)];
  stopPolling(slot);
  slot.poll.emplace();
  slot.view.polling = true;
  const CancelToken token = *slot.poll;
  JobPoll<SystemHealthFixResult> poll = _d.jobPoll(job);
  poll.cancel = token;
  poll.firstAfterInterval = true;
  if (_d.pollWait) poll.wait = _d.pollWait;
  std::weak_ptr<DataSanitizeState> weak = weak_from_this();
  // Polls of one poller never overlap, so the answer in hand is always that of the last request sent.
  auto ticket = std::make_shared<std::uint64_t>(0);
  // Wraps the job's own status call to number each request as it is sent; onProgress reads the
  // number through the shared pointer. The capture moves the old function out before the
  // assignment replaces it.
  poll.status = [weak, job, ticket, inner = std::move(poll.status)] {
    if (auto self = weak.lock()) *ticket = ++self->_jobs[index(job)].issued;
    return inner();
  };
  // Tells follow whether the answer that ended the job was accepted by onProgress; without that
  // there is no finished toast.
  auto finalTaken = std::make_shared<bool>(false);
  poll.onProgress = [weak, job, ticket, token, finalTaken](const SystemHealthFixResult& data) {
    const auto self = weak.lock();
    // An answer in flight may still arrive after cancellation; the token check keeps it out of a
    // slot that a newer poll may own.
    if (!self || !self->_shown || token.isCancelled()) return;
    auto& s = self->_jobs[index(job)];
    if (!self->takeAnswer(s, *ticket)) return;
    s.view.result = data;
    s.view.running = isContentJobRunning(data);
    *finalTaken = !s.view.running;
    self->changed();
  };
  detach(follow(std::move(weak), job, std::move(poll), std::move(finalTaken)));
}

// The object is locked after the wait and not before, so this task does not keep it alive while
// polling.
Task<void> DataSanitizeState::follow(std::weak_ptr<DataSanitizeState> weak, ContentJob job,
                                     JobPoll<SystemHealthFixResult> poll, std::shared_ptr<bool> finalTaken) {
  // Copied first, because the poll is moved away on the next line and the token is needed after
  // the wait.
  const CancelToken token = *poll.cancel;
  const std::optional<SystemHealthFixResult> final = co_await pollJob(std::move(poll));
  const auto self = weak.lock();
  if (!self || token.isCancelled() || !self->_shown) co_return;
  auto& slot = self->_jobs[index(job)];
  slot.poll.reset();  // still this poll's token: a new one cancels the old first
  slot.view.polling = false;
  if (final && *finalTaken) self->_d.toastSuccess(sanitizeJob(job).finishedToast);
  self->changed();
}

Task<void> DataSanitizeState::runCheck() {
  auto self = shared_from_this();
  if (busy() || !_shown) co_return;
  _isChecking = true;
  _checkResult.reset();
  // Counterpart of the reset in runJob: starting the check clears the sanitize job's result, and
  // starting that job clears the check's.
  _jobs[index(ContentJob::sanitizeData)].view.result.reset();
  changed();
  try {
    CheckResult answer = co_await _d.withLoadingCheck(_d.checkDataSanitization());
    if (!_shown) co_return;
    if (!answer.success) {
      _d.toastError("检查失败: " + answer.msg.value_or(""));
    } else {
      // Thrown into the catch below, so an answer without data gets the same toast as a failed
      // call.
      if (!answer.data) throw std::runtime_error("检查结果为空");
      _checkResult = std::move(answer.data);
      if (!_checkResult->issues.empty()) {
        _d.toastInfo("扫描完成，发现一些格式不规范的数据。");
      } else {
        _d.toastSuccess("全库数据非常整洁，未发现格式问题！");
      }
    }
  } catch (...) {
    if (_shown) _d.toastError("发生错误: " + engine::describeError(std::current_exception()));
  }
  if (!_shown) co_return;
  // Reached after success and failure alike while the page is shown; left set, it would make
  // busy() refuse every later start.
  _isChecking = false;
  changed();
}

// Ends the following of the jobs, not the jobs themselves: no stop request is sent, and a page
// opened later can pick up a running one through checkInitialStatus.
void DataSanitizeState::pageGone() {
  _shown = false;
  for (auto& slot : _jobs) stopPolling(slot);
}

}  // namespace vokra
