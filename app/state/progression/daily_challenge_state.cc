/*
 * Judges taps on the day's question and has a right pick stored. tap() handles a wrong pick on the
 * spot and hands a right one to the detached submit(), which publishes the result before it shows
 * the toast and runs the callback.
 */
#include "app/state/progression/daily_challenge_state.h"

#include "app/services/toast_util.h"

namespace vokra {

std::shared_ptr<DailyChallengeState> DailyChallengeState::create(Deps deps, std::function<void()> onAnswered) {
  return std::shared_ptr<DailyChallengeState>(new DailyChallengeState(std::move(deps), std::move(onAnswered)));
}

DailyChallengeState::DailyChallengeState(Deps deps, std::function<void()> onAnswered)
    : _deps(std::move(deps)), _onAnswered(std::move(onAnswered)) {
  _answered = _deps.service.hasAnsweredToday();
  _challenge = &_deps.service.getTodayChallenge();
  // A day answered earlier opens directly on the tip, with the correct option selected and a
  // result built locally instead of through submitAnswer().
  if (_answered) {
    _selected = _challenge->correctIndex;
    _result = ChallengeResult{true, 1, std::string(_challenge->explanation)};
  }
}

std::string DailyChallengeState::successText(std::int64_t fruits) {
  return "回答正确！获得 " + std::to_string(fruits) + " 颗智慧果 🍒";
}

void DailyChallengeState::tap(int index) {
  if (_answered || _submitting) return;
  if (index != _challenge->correctIndex) {
    _wrong = index;
    _changed.emit();
    if (_deps.toastInfo) _deps.toastInfo(kWrongText);
    return;
  }
  // Set before submit() starts, so a second tap during the wait is dropped by the guard above.
  _submitting = true;
  _wrong.reset();
  _selected = index;
  _changed.emit();
  engine::detach(submit(shared_from_this(), index));
}

Task<void> DailyChallengeState::submit(std::shared_ptr<DailyChallengeState> self, int index) {
  auto result = co_await self->_deps.service.submitAnswer(std::string(self->_challenge->id), index);
  if (!self->_shown) co_return;
  self->_submitting = false;
  self->_answered = true;
  self->_result = result;
  self->_changed.emit();
  if (self->_deps.toastSuccess) self->_deps.toastSuccess(successText(result.fruits));
  if (self->_onAnswered) self->_onAnswered();
}

}  // namespace vokra
