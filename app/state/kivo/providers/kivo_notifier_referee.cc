// The AI referee: a second opinion from the app server when local matching rejected an answer. Three
// referees (a word's meaning, a spoken English word, a sentence translation), each waiting for the
// learner to pause, at most five calls per word (the meaning and English-word referees share theirs),
// one call at a time, a rejected answer never judged twice, and a verdict that arrives after the
// word or its answer moved on dropped.

#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/db/tables/users.h"
#include "app/services/word/word_meanings.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

bool isAsciiAlnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Reduces an answer to its Chinese characters (U+4E00 to U+9FA5) and ASCII letters and digits, so
// that punctuation or spacing cannot make a judged answer look new: "苹果, Apple!" and "苹果 Apple"
// both give "苹果Apple". Case is kept, so "Apple" and "apple" are different keys.
std::string KivoNotifier::meaningAnswerKey(std::string_view answer) {
  std::string out;
  for (char32_t c : text::toCodePoints(answer))
    if ((c >= 0x4E00 && c <= 0x9FA5) || isAsciiAlnum(c)) text::appendUtf8(out, c);
  return out;
}

// Lower-cases as well, unlike meaningAnswerKey: "Ice-Cream " gives "icecream". A purely Chinese
// answer gives an empty key, which _scheduleCh2EnAiRefereeCheck treats as too short to judge.
std::string KivoNotifier::englishAnswerKey(std::string_view answer) {
  std::string out;
  for (char c : text::asciiLower(text::trim(answer)))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

// Clearing the running flags does not stop a call still in flight. Such a call compares its own
// wrapper with the current one when it ends, and skips finishRefereeCall if they differ, so it
// cannot clear the flag of a call made for the next word.
void KivoNotifier::resetWordJudging() {
  _judgedAnswers.clear();
  _aiRefereeCallCount = 0;
  _isAiRefereeRunning = false;
  _rejectedSentenceAnswers.clear();
  _sentenceAiRefereeCallCount = 0;
  _isSentenceAiRefereeRunning = false;
  _latestCh2EnAsrText.clear();
  _judgedCh2EnAsrText.clear();
  _pttAccumulatedText.clear();
  _lastFinalAsrText.clear();
}

// The first candidate is taken even when it is an empty string; the text field is read only when
// the list itself is empty.
std::string KivoNotifier::rawAnswer(const std::vector<std::string>& candidates, bool sentence) const {
  if (!candidates.empty()) return candidates.front();
  return sentence ? _sentenceAnswerController.text() : _meaningController.text();
}

// Returns true when the key was rejected before, and the caller must then not spend a call on it.
// The explanation stored with the rejection is shown again, or a stock line when the referee gave
// none.
bool KivoNotifier::_remindAlreadyJudgedAnswer(const std::string& key) {
  const auto judged = _judgedAnswers.find(key);
  if (judged == _judgedAnswers.end()) return false;
  _c.toasts.infoFor(judged->second.empty() ? std::string("这个答案刚刚已经判过了，换一个试试") : judged->second,
                    kRefereeToast);
  return true;
}

// Ends a call whatever its outcome. The running flag and the loading indicator are cleared even
// after disposal, while the state is touched only if the session still lives. An exception from
// dismissLoading is swallowed so that aiJudging and isAiEvaluating are still reset.
void KivoNotifier::finishRefereeCall(bool sentence) {
  (sentence ? _isSentenceAiRefereeRunning : _isAiRefereeRunning) = false;
  if (_c.dismissLoading) {
    try {
      _c.dismissLoading();
    } catch (...) {
    }
  }
  if (_disposed) return;
  if (_state.wordWrapper) _state.wordWrapper->aiJudging = false;
  setState(_state.copyWith({.isAiEvaluating = false}));
}

// To be asked after the wait for a verdict. Words are compared by pointer, so the same word loaded
// again as a new object counts as another word.
bool KivoNotifier::verdictOutlived(const std::shared_ptr<WordVo>& word) const {
  return _disposed || _state.word != word || _state.hasFinishedAnswering || _isHandlingCorrectAnswer;
}

// Claims the single slot for a word call and returns the user to judge for, or null with nothing
// changed when a call may not start. The call limit is not tested here; the two schedulers do
// that.
std::shared_ptr<User> KivoNotifier::startWordRefereeCall() {
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (_disposed || _isAiRefereeRunning || _state.hasFinishedAnswering || _isHandlingCorrectAnswer || !_state.word ||
      !_state.wordWrapper || !user || !_c.referee)
    return nullptr;
  _isAiRefereeRunning = true;
  // Counted at the start, so a call that fails or comes back unavailable also uses up one of the
  // word's calls.
  ++_aiRefereeCallCount;
  _state.wordWrapper->aiJudging = true;
  setState(_state.copyWith({.isAiEvaluating = true}));
  return user;
}

// ---- the meaning referee ---------------------------------------------------------------------------

bool KivoNotifier::_scheduleWordAiRefereeCheck(std::vector<std::string> candidates, bool immediate, bool spoken) {
  // Cancelled before any test, so even an answer that is not worth judging stops the check pending
  // for the older one.
  _aiRefereeTimer.cancel();
  if (!_c.referee || _state.hasFinishedAnswering || _isHandlingCorrectAnswer || _isAiRefereeRunning ||
      _state.studyStep != "En2Ch")
    return false;
  const std::string raw = rawAnswer(candidates, false);
  const std::string key = meaningAnswerKey(raw);
  // A key of one character is not worth a call: "苹果" has two code points and goes on, "a" stops
  // here. Counting bytes would let a single Chinese character through, since it takes three in
  // UTF-8.
  if (text::codePointCount(key) < 2) {
    if (spoken && !immediate && !_state.isChineseDictation) _scheduleHeardNothingHint();
    return false;
  }
  // Enough was heard to judge, so a hint still waiting to say otherwise must not appear.
  _heardNothingTimer.cancel();
  if (_aiRefereeCallCount >= kAiRefereeCallLimit) return false;
  // Noted now so that the verdict can be dropped if local matching accepts further parts of the
  // meaning in the meantime.
  const std::size_t matched = _state.wordWrapper ? _state.wordWrapper->matchedMeaningParts.size() : 0;
  if (immediate) {
    engine::detach(_runWordAiReferee(key, raw, std::move(candidates), matched));
  } else {
    // The timer holds only a weak reference, so a pending check does not keep a finished session
    // alive.
    std::weak_ptr<KivoNotifier> weak = weak_from_this();
    _aiRefereeTimer = _c.scheduler.callAfter(kAiRefereeDebounce, [weak, key, raw, candidates, matched] {
      if (auto s = weak.lock(); s && !s->_disposed) engine::detach(s->_runWordAiReferee(key, raw, candidates, matched));
    });
  }
  return true;
}

Task<void> KivoNotifier::_runWordAiReferee(std::string key, std::string raw, std::vector<std::string> candidates,
                                           std::size_t matchedAtSchedule) {
  // Keeps the notifier alive until the coroutine ends, since its members are used again after the
  // wait.
  auto self = shared_from_this();
  // Comes before startWordRefereeCall, so a repeated answer costs a reminder and not a call.
  if (_remindAlreadyJudgedAnswer(key)) co_return;
  co_await _evaluateWordWithAiReferee(std::move(key), std::move(candidates), matchedAtSchedule, std::move(raw));
}

Task<void> KivoNotifier::_evaluateWordWithAiReferee(std::string key, std::vector<std::string> candidates,
                                                    std::size_t matchedAtSchedule, std::string raw) {
  auto self = shared_from_this();
  // Read before the first wait, because the state may belong to another word by the time the
  // verdict is in.
  const bool dictation = _state.isChineseDictation;
  // The debounce may have passed since the scheduler made its tests, so the conditions are tested
  // again here, with no wait between the test and the claim.
  const auto user = startWordRefereeCall();
  if (!user) co_return;
  const auto word = _state.word;
  const auto wrapper = _state.wordWrapper;
  const std::string meanings = getMeaningStr(*word);
  log().i("~~~~~[AI裁判-单词] 启动大模型裁判(第" + std::to_string(_aiRefereeCallCount) + "次): word=" + word->spell +
          ", meanings=" + meanings + ", answer=" + raw);
  try {
    const auto verdict = co_await _c.referee->judgeWordMeaning(meanings, word->spell, user->id, raw, candidates);
    // With one part matched at scheduling and two now, the learner has gone further by local
    // matching, and a verdict on the older answer no longer counts.
    const bool dropped = verdictOutlived(word) || wrapper->matchedMeaningParts.size() > matchedAtSchedule;
    if (dropped) {
      // The word or its answer moved on meanwhile.
    } else if (verdict.unavailableReason) {
      // Not entered in _judgedAnswers: no judgement was made, so the same answer may be sent again
      // while calls remain.
      _c.toasts.infoFor(*verdict.unavailableReason, kRefereeToast);
    } else if (verdict.isCorrect) {
      wrapper->aiJudging = false;
      const std::string intended = text::trim(verdict.intendedMeaning.value_or(""));
      // The meaning the referee says was intended is marked, or the answer's own key when that is
      // missing or blank.
      wrapper->markAllMeaningsAsAiMatched(intended.empty() ? key : intended);
      setState(_state.copyWith(
          {.wordWrapper = wrapper, .canLeaveCurrWord = true, .isScorePassed = true, .isAiEvaluating = false}));
      co_await endRecording(isSpeaking(), AsrLanguage::english);
      co_await recordAccepted(_calculateRating(kAiSource), dictation);
    } else {
      // Remembered under the key and not the raw text, so the same answer with other punctuation
      // gets the reminder. An empty explanation is stored too, since the entry itself is what
      // marks the rejection.
      _judgedAnswers[key] = verdict.explanation;
      wrapper->aiJudging = false;
      setState(_state.copyWith({.isAiEvaluating = false}));
      if (auto hint = AiRefereeUtil::confusableWordHint(verdict.confusedWord, word->spell, key)) {
        _c.toasts.infoFor(*hint, kRefereeToast);
      } else if (dictation) {
        _c.toasts.error("答案不正确或未写完整");
      }
    }
  } catch (...) {
    log().e("[AI裁判-单词] 裁判失败", std::current_exception());
    if (dictation && !_disposed) _c.toasts.error("AI 裁判开小差了，请重试");
  }
  // Cleared on the wrapper this call was started for, even if another word is now on show and the
  // shared state must be left alone.
  wrapper->aiJudging = false;
  // A call that outlived its word leaves the next word's referee state alone.
  if (_state.wordWrapper == wrapper) finishRefereeCall(false);
}

// ---- the English-word referee (spoken Ch2En answers) -----------------------------------------------

void KivoNotifier::_scheduleCh2EnAiRefereeCheck(std::vector<std::string> candidates, bool wrongWordForm) {
  // As with the meaning referee, each newer answer replaces the pending check, so the debounce
  // runs from the last one heard.
  _aiRefereeTimer.cancel();
  if (_state.hasFinishedAnswering || _isHandlingCorrectAnswer || !_state.word || !_state.wordWrapper) return;
  const std::string raw = rawAnswer(candidates, false);
  const std::string key = englishAnswerKey(raw);
  if (key.size() < 2) {
    _scheduleHeardNothingHint();
    return;
  }
  _heardNothingTimer.cancel();
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  // The word and the transcript are captured as they stand now; when the timer fires, the word is
  // compared with the current one and the transcript marks how far the speech has been dealt with.
  _aiRefereeTimer = _c.scheduler.callAfter(
      kAiRefereeDebounce,
      [weak, word = _state.word, latest = _latestCh2EnAsrText, key, raw, candidates, wrongWordForm] {
        auto s = weak.lock();
        if (!s || s->_disposed || s->_state.hasFinishedAnswering || s->_isHandlingCorrectAnswer ||
            s->_isAiRefereeRunning || s->_state.word != word)
          return;
        // From here on _stripJudgedCh2EnAsrPrefix removes these words from the front of later
        // results. This is set before the tests below, so a wrong word form, a repeated answer or
        // a used-up limit also counts as dealt with, although no call is made.
        s->_judgedCh2EnAsrText = latest;
        if (wrongWordForm || s->_remindAlreadyJudgedAnswer(key)) return;
        if (s->_aiRefereeCallCount < kAiRefereeCallLimit)
          engine::detach(s->_evaluateCh2EnWithAiReferee(key, candidates, raw));
      });
}

Task<void> KivoNotifier::_evaluateCh2EnWithAiReferee(std::string key, std::vector<std::string> candidates,
                                                     std::string raw) {
  auto self = shared_from_this();
  const auto user = startWordRefereeCall();
  if (!user) co_return;
  const auto word = _state.word;
  const auto wrapper = _state.wordWrapper;
  const std::string meanings = getMeaningStr(*word);
  log().i("~~~~~[AI裁判-中英单词] 启动大模型裁判(第" + std::to_string(_aiRefereeCallCount) + "次): word=" +
          word->spell + ", meanings=" + meanings + ", answer=" + raw);
  try {
    const auto verdict = co_await _c.referee->judgeWordEnglish(candidates, meanings, word->spell, user->id, raw);
    // An outlived verdict is neither shown nor remembered; the clean-up after the try block still
    // runs.
    if (verdictOutlived(word)) {
    } else if (verdict.unavailableReason) {
      _c.toasts.infoFor(*verdict.unavailableReason, kRefereeToast);
    } else if (verdict.isCorrect) {
      wrapper->aiJudging = false;
      updateMeaningTextWithoutCheck(word->spell);
      setState(_state.copyWith(
          {.wordWrapper = wrapper, .canLeaveCurrWord = true, .isScorePassed = true, .isAiEvaluating = false}));
      co_await endRecording(isSpeaking(), AsrLanguage::english);
      co_await gradeAccepted(kAiSource);
    } else {
      // Shares the map with the meaning referee, but under keys made by englishAnswerKey.
      _judgedAnswers[key] = verdict.explanation;
      wrapper->aiJudging = false;
      setState(_state.copyWith({.isAiEvaluating = false}));
      if (verdict.isSynonym && !verdict.explanation.empty()) _c.toasts.infoFor(verdict.explanation, kRefereeToast);
      if (!_disposed) _handleTabChangeForAsr();
    }
  } catch (...) {
    log().e("[AI裁判-中英单词] 裁判失败", std::current_exception());
  }
  wrapper->aiJudging = false;
  if (_state.wordWrapper == wrapper) finishRefereeCall(false);
}

// ---- the sentence referee --------------------------------------------------------------------------

void KivoNotifier::_scheduleSentenceAiRefereeCheck(std::vector<std::string> answers) {
  _sentenceAiRefereeTimer.cancel();
  if (_state.hasFinishedAnswering || _isHandlingCorrectAnswer || !_state.word || !_state.wordWrapper ||
      loadedSentences(*_state.word).empty())
    return;
  const std::string raw = rawAnswer(answers, true);
  const std::string key = meaningAnswerKey(raw);
  if (text::codePointCount(key) < 2) return;
  // A sentence rejected before is passed over silently, without the reminder a word answer gets.
  // The counter here is separate from the one for word calls.
  if (_rejectedSentenceAnswers.count(key) || _sentenceAiRefereeCallCount >= kAiRefereeCallLimit) return;
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _sentenceAiRefereeTimer = _c.scheduler.callAfter(kAiRefereeDebounce, [weak, word = _state.word, key, raw] {
    auto s = weak.lock();
    if (!s || s->_disposed || s->_state.hasFinishedAnswering || s->_isHandlingCorrectAnswer ||
        s->_isSentenceAiRefereeRunning || s->_state.word != word)
      return;
    engine::detach(s->_evaluateSentenceWithAiReferee(key, raw));
  });
}

Task<void> KivoNotifier::_evaluateSentenceWithAiReferee(std::string key, std::string raw) {
  auto self = shared_from_this();
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (_isSentenceAiRefereeRunning || !_state.word || !_state.wordWrapper || !user || !_c.referee) co_return;
  const auto sentences = loadedSentences(*_state.word);
  if (sentences.empty()) co_return;
  const auto word = _state.word;
  const auto wrapper = _state.wordWrapper;
  const std::string step = _state.studyStep.value_or("");
  // Decides which side of the first example sentence is the source: for EnSentence2Ch the English
  // is translated and the Chinese is the reference, and for any other step it is the reverse.
  const bool toChinese = step == "EnSentence2Ch";
  const std::string english = sentences.front().english.value_or("");
  const std::string chinese = sentences.front().chinese.value_or("");
  const std::string source = toChinese ? english : chinese;
  const std::string reference = toChinese ? chinese : english;
  // Set before the first wait, so a second check that fires while this one is waiting finds the
  // slot taken.
  _isSentenceAiRefereeRunning = true;
  ++_sentenceAiRefereeCallCount;
  wrapper->aiJudging = true;
  setState(_state.copyWith({.isAiEvaluating = true}));
  log().i("~~~~~[AI裁判-例句] 启动大模型裁判(第" + std::to_string(_sentenceAiRefereeCallCount) + "次): source=" +
          source + ", reference=" + reference + ", answer=" + raw);
  try {
    const auto verdict = co_await _c.referee->judgeSentenceTranslation(step, reference, source, user->id, raw);
    if (verdictOutlived(word)) {
    } else if (verdict.unavailableReason) {
      _c.toasts.infoFor(*verdict.unavailableReason, kRefereeToast);
    } else if (verdict.isCorrect) {
      wrapper->aiJudging = false;
      wrapper->sentencePassed = true;
      wrapper->passedByAi = true;
      setState(_state.copyWith(
          {.wordWrapper = wrapper, .canLeaveCurrWord = true, .isScorePassed = true, .isAiEvaluating = false}));
      co_await endRecording(isSpeaking(), AsrLanguage::english);
      co_await gradeAccepted(kAiSource);
    } else {
      // Only the key is kept, since no explanation is shown for a rejected sentence.
      _rejectedSentenceAnswers.insert(key);
      wrapper->aiJudging = false;
      setState(_state.copyWith({.isAiEvaluating = false}));
    }
  } catch (...) {
    log().e("[AI裁判-例句] 裁判失败", std::current_exception());
  }
  wrapper->aiJudging = false;
  if (_state.wordWrapper == wrapper) finishRefereeCall(true);
}

}  // namespace vokra
