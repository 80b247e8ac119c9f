/*
 * Judges text recognised from handwriting against the current row's spelling and steers what the
 * overlay shows. onRecognized starts judge, which repairs the text and writes it to the row's
 * spelling field. A match plays the word, clears the board and calls onNext; a mismatch looks the
 * letters up and may show another word as a warning. Pen events move the right inset through
 * _penUpTimer and clear hints. Services are reached through _deps, which create() completes, and
 * delayed callbacks check _disposed before they act.
 */
#include "app/state/word_list/handwriting_overlay_state.h"

#include <cstdlib>
#include <vector>

#include "app/router/app_router.h"
#include "app/services/audio/study_audio.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/services/study/word_wrapper.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Fills only what the caller left empty. The scheduler comes first because the default afterFrame
// captures it.
HandwritingOverlayDeps withDefaults(HandwritingOverlayDeps deps) {
  if (!deps.scheduler) deps.scheduler = &Scheduler::mainLoop();
  if (!deps.lookUpWord)
    deps.lookUpWord = [](std::string spelling) -> Task<std::shared_ptr<WordVo>> {
      auto found = co_await WordBo::instance().searchWordLocalOnly(std::move(spelling));
      co_return found.word ? std::make_shared<WordVo>(*found.word) : nullptr;
    };
  if (!deps.playWord)
    deps.playWord = [](const WordVo& word) -> Task<void> {
      co_await StudyAudio::instance().playback.playWordSound({word.spell, word.updateTime});
    };
  if (!deps.afterFrame)
    deps.afterFrame = [scheduler = deps.scheduler](std::function<void()> fn) {
      // The call keeps itself until it has run.
      auto call = std::make_shared<ScheduledCall>();
      *call = scheduler->callAfter(std::chrono::milliseconds(0), [call, fn = std::move(fn)]() mutable {
        // The call and its callback own each other through `call`. Moving it out breaks that
        // cycle, and `keep` holds the call until fn has returned.
        auto keep = std::move(call);
        fn();
      });
    };
  if (!deps.openWordDetail)
    deps.openWordDetail = [](std::shared_ptr<WordVo> word) {
      goRouter().push("/word_detail", WordDetailPageArgs{.word = std::move(word),
                                                         .needReQueryWord = true,
                                                         .isThisAnswerWrong = false,
                                                         .showNextWordButton = false,
                                                         .autoPlayWordOnEnter = true});
    };
  return deps;
}

}  // namespace

std::shared_ptr<HandwritingOverlayState> HandwritingOverlayState::create(Deps deps) {
  // The object has to live in a shared_ptr from the start, since judge and the callbacks use
  // shared_from_this and weak_from_this.
  return std::shared_ptr<HandwritingOverlayState>(new HandwritingOverlayState(withDefaults(std::move(deps))));
}

HandwritingOverlayState::HandwritingOverlayState(Deps deps) : _deps(std::move(deps)) {}

HandwritingOverlayState::~HandwritingOverlayState() { dispose(); }

void HandwritingOverlayState::dispose() {
  // A judge waiting on a lookup or on playback sees this flag when it resumes and stops. The
  // destructor calls dispose() again, which changes nothing more.
  _disposed = true;
  _penUpTimer.cancel();
}

// ---- judging

std::string HandwritingOverlayState::repairDCl(std::string_view target, std::string_view recognised) {
  // Collects where the target holds "d" or "cl", then gives each recognised d the reading of the
  // nearest such place. For target "cloud" and "doud", the d at 0 is nearest to the "cl" at 0 and
  // becomes "cl"; the d at 3 is nearest to the "d" at 4 and stays, giving "cloud".
  const auto t = text::toCodePoints(text::asciiLower(target));
  struct Position {
    long index;
    bool cl;
  };
  std::vector<Position> positions;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == U'd') positions.push_back({static_cast<long>(i), false});
    if (t[i] == U'c' && i + 1 < t.size() && t[i + 1] == U'l') positions.push_back({static_cast<long>(i), true});
  }
  std::string out;
  const auto r = text::toCodePoints(recognised);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const char32_t c = r[i];
    if ((c != U'd' && c != U'D') || positions.empty()) {
      text::appendUtf8(out, c);
      continue;
    }
    const Position* nearest = nullptr;
    long best = 0;
    for (const auto& p : positions) {
      const long distance = std::labs(p.index - static_cast<long>(i));
      // On equal distance a plain "d" wins over "cl", so a doubtful letter stays as recognised.
      if (!nearest || distance < best || (distance == best && nearest->cl && !p.cl)) {
        nearest = &p;
        best = distance;
      }
    }
    if (nearest->cl)
      out += c == U'D' ? "CL" : "cl";
    else
      text::appendUtf8(out, c);
  }
  return out;
}

std::string HandwritingOverlayState::letters(std::string_view s) {
  std::string out;
  // Works on bytes, which is enough because no byte of a multi-byte UTF-8 character falls in the
  // ASCII letters. "Ice-cream" becomes "icecream".
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z') out += c;
  }
  return out;
}

bool HandwritingOverlayState::isCorrect(std::string_view spelling, std::string_view rebuilt) {
  const std::string target = letters(spelling);
  const std::string written = letters(rebuilt);
  if (written == target) return true;
  // The second accepted form has every "cl" of the target read as "d": "cloud" also matches
  // "doud". A mix of both readings does not match this form.
  std::string readAsD;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == 'c' && i + 1 < target.size() && target[i + 1] == 'l') {
      readAsD += 'd';
      ++i;
    } else {
      readAsD += target[i];
    }
  }
  return written == readAsD;
}

void HandwritingOverlayState::onRecognized(const std::string& text) {
  engine::startTask(judge(text), [](std::exception_ptr error) {
    if (error) appLogger().e("手写判定失败", error);
  });
}

Task<void> HandwritingOverlayState::judge(std::string recognised) {
  auto keep = shared_from_this();
  // Row and index are copied now, so later changes of _inputs cannot make this judgement act on
  // another row.
  const WordRow word = _inputs.currentWord;
  const int index = _inputs.currentIndex;
  if (!word || _disposed) co_return;
  const std::string rebuilt = repairDCl(word->word->spell, recognised);
  // The field is set before the judgement, so a wrong attempt is shown in the row as well.
  word->spellController().setText(rebuilt);
  if (isCorrect(word->word->spell, rebuilt)) {
    setSimilarWord(nullptr);
    // The queued callback holds a weak pointer, so waiting for the frame does not keep a released
    // overlay alive.
    _deps.afterFrame([weak = weak_from_this(), word, index] {
      auto self = weak.lock();
      if (!self || self->_disposed) return;
      word->pronunciationRevealed = true;
      // The coroutine lambda takes its values as parameters, which are copied into its frame.
      // Captures would be gone after the first suspension, because the lambda object is a
      // temporary.
      engine::startTask(
          [](std::shared_ptr<HandwritingOverlayState> self, WordRow word, int index) -> Task<void> {
            try {
              co_await self->_deps.playWord(*word->word);
            } catch (...) {
              // A failed sound is only logged, so the learner still moves on to the next word.
              appLogger().w("手写正确后播放单词失败", std::current_exception());
            }
            // The overlay may have been disposed during playback; onNext must not run then.
            if (self->_disposed) co_return;
            self->clearBoardSilently();
            if (self->_inputs.onNext) self->_inputs.onNext(index);
          }(self, word, index),
          [](std::exception_ptr error) {
            if (error) appLogger().e("手写正确后切换单词失败", error);
          });
    });
    co_return;
  }
  const std::string written = letters(rebuilt);
  // Fewer than two letters are not looked up, and an earlier warning is taken away.
  if (written.size() < 2) {
    setSimilarWord(nullptr);
    co_return;
  }
  std::shared_ptr<WordVo> found;
  try {
    found = co_await _deps.lookUpWord(written);
  } catch (...) {
    appLogger().w("手写查词失败", std::current_exception());
  }
  if (_disposed) co_return;
  // The found word counts only when its lower-cased spelling equals the written letters. A
  // spelling with a blank or hyphen never does, as letters() has dropped those. A failed lookup
  // leaves `found` null and clears the warning.
  setSimilarWord(found && text::asciiLower(found->spell) == written ? found : nullptr);
}

// ---- writing

void HandwritingOverlayState::onStartWriting() {
  // A new stroke stops the pending timer, which would otherwise bring the free strip back during
  // writing.
  _penUpTimer.cancel();
  clearHints();
  setRightInset(0);
}

void HandwritingOverlayState::onPenUp() {
  // Each pen-up restarts the wait, so the strip opens kPenUpSettle after the last one.
  _penUpTimer.cancel();
  _penUpTimer = _deps.scheduler->callAfter(kPenUpSettle, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && !self->_disposed) self->setRightInset(kFreeStrip);
  });
}

void HandwritingOverlayState::setRightInset(double inset) {
  if (_rightInset == inset) return;
  _rightInset = inset;
  _changed.emit();
}

void HandwritingOverlayState::onHintPressed() {
  if (_inputs.currentWord && _inputs.onHint) _inputs.onHint(_inputs.currentWord);
}

void HandwritingOverlayState::onClosePressed() {
  if (_inputs.onClose) _inputs.onClose();
}

void HandwritingOverlayState::clearHints() {
  const WordRow& word = _inputs.currentWord;
  // With neither a warning nor hint letters there is nothing to clear, so starting a stroke does
  // not call onClearHint needlessly.
  if (!_similarWord && (!word || word->hintLetterCount == 0)) return;
  setSimilarWord(nullptr);
  if (word && _inputs.onClearHint) _inputs.onClearHint(word);
}

void HandwritingOverlayState::clearBoardSilently() {
  if (_clearBoard) _clearBoard();
  setSimilarWord(nullptr);
}

// ---- the warning

void HandwritingOverlayState::setSimilarWord(std::shared_ptr<WordVo> word) {
  // Compares pointers, not spellings: the same word in a new object still replaces the old one and
  // emits.
  if (word == _similarWord) return;
  _similarWord = std::move(word);
  if (!_disposed) _changed.emit();
}

std::string HandwritingOverlayState::warningTitle() const {
  return _similarWord ? std::string(kWarningPrefix) + _similarWord->spell : std::string();
}

std::string HandwritingOverlayState::warningMeaning() const {
  if (!_similarWord) return {};
  // Line feeds become blanks so that the meaning comes out as one line.
  std::string meaning = getMeaningStr(*_similarWord);
  for (auto& c : meaning)
    if (c == '\n') c = ' ';
  return meaning;
}

void HandwritingOverlayState::dismissWarning() { setSimilarWord(nullptr); }

void HandwritingOverlayState::openSimilarWord() {
  if (_similarWord && _deps.openWordDetail) _deps.openWordDetail(_similarWord);
}

}  // namespace vokra
