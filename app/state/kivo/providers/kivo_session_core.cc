// The shared core of a study session: its state, clock, lifetime and the handles on its jobs.

#include "app/state/kivo/providers/kivo_session_core.h"

#include "app/services/word/word_meanings.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_referee_client.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/util/logger.h"

namespace vokra {

// Holds the session's state and collaborators and gives the jobs one place to publish changes,
// log, read the clock and stop waiting work. Jobs build a new state and pass it to setState, which
// stores it and informs the listeners. The owner is reached through a weak handle, so the core
// does not extend its life.
KivoSessionCore::KivoSessionCore(KivoCollaborators collaborators, const void* owner,
                                 std::function<std::weak_ptr<void>()> ownerHandle)
    : _c(std::move(collaborators)), _owner(owner), _ownerHandle(std::move(ownerHandle)) {}

// Coroutines hold the result across their awaits; once the owner is gone this throws instead of
// returning null.
std::shared_ptr<void> KivoSessionCore::keepAlive() const {
  auto self = _ownerHandle().lock();
  if (!self) throw std::bad_weak_ptr();
  return self;
}

void KivoSessionCore::setState(KivoState next) {
  // Stored before the signal, so a listener that reads the state sees the new one.
  _state = std::move(next);
  _changed.emit(_state);
}

void KivoSessionCore::updateState(KivoState next, std::string_view tag) {
  ++_stateSeq;
  setState(std::move(next));
  if (!tag.empty()) log().d("⚡ [PERF] KivoNotifier.state #" + std::to_string(_stateSeq) + " tag=" + std::string(tag));
}

Logger& KivoSessionCore::log() const { return _c.logger ? *_c.logger : appLogger(); }
AudioClock KivoSessionCore::clock() const { return AudioClock{_c.scheduler, AudioClock::appClockMs()}; }

// Requires n of at least 1, since n - 1 on zero wraps around.
std::size_t KivoSessionCore::randomBelow(std::size_t n) {
  if (_c.random) return _c.random(n);
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(_rng);
}

void KivoSessionCore::cancelPendingWordTimers() {
  _jobs.grader->cancelWordTimers();
  _jobs.judge->cancelWordTimers();
  _jobs.referee->cancelWordTimers();
  _jobs.speech->cancelHeardNothingHint();
}

std::optional<SentenceVo> KivoJob::referenceSentence() const {
  if (!state().word) return std::nullopt;
  auto sentences = loadedSentences(*state().word);
  if (sentences.empty()) return std::nullopt;
  return sentences.front();
}

}  // namespace vokra
