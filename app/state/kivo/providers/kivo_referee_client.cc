// The AI referee: a second opinion from the app server when local matching rejected an answer. Three
// referees (a word's meaning, a spoken English word, a sentence translation), each waiting for the
// learner to pause, at most five calls per word (the meaning and English-word referees share theirs),
// one call at a time, a rejected answer never judged twice, and a verdict that arrives after the
// word or its answer moved on dropped.

#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_referee_client.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/db/tables/users.h"
#include "app/services/word/word_meanings.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Turns an answer that local matching rejected into a server request and writes the verdict back
// into the session state. A schedule method reduces the answer to a key and starts the pause
// timer; an evaluate coroutine then takes the running flag, spends one call, awaits the referee
// and asks verdictOutlived before it applies anything. Acceptance closes the microphone and grades
// the word, while rejection stores the key. The meaning and English-word paths share one timer,
// flag, counter and map of judged answers; the sentence path has its own set.
bool isAsciiAlnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Punctuation and spaces drop out, so "苹果, Apple!" becomes "苹果Apple". Case is kept, so "Apple" and
// "apple" are two different keys.
std::string KivoRefereeClient::meaningAnswerKey(std::string_view answer) {
  std::string out;
  for (char32_t c : text::toCodePoints(answer))
    if ((c >= 0x4E00 && c <= 0x9FA5) || isAsciiAlnum(c)) text::appendUtf8(out, c);
  return out;
}

// Spaces and apostrophes drop out too: "Don't Stop" becomes "dontstop". The result is pure ASCII,
// which is why its caller may measure it in bytes.
std::string KivoRefereeClient::englishAnswerKey(std::string_view answer) {
  std::string out;
  for (char c : text::asciiLower(text::trim(answer)))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

// Stops only calls still waiting for the pause. A request already sent runs on, and
// verdictOutlived decides its fate when it returns.
void KivoRefereeClient::cancelWordTimers() {
  _aiRefereeTimer.cancel();
  _sentenceAiRefereeTimer.cancel();
}

// Clears the flag without aborting a request in flight. The call count stays, so a call already
// made still counts toward the word's limit.
void KivoRefereeClient::cancelWordCall() {
  _aiRefereeTimer.cancel();
  _isAiRefereeRunning = false;
}

// Clearing the running flags lets the new word start a call while the old word's request is still
// in flight. The judged speech must go as well, or stripJudgedCh2EnAsrPrefix would cut the old
// word's text out of the new answers. Timers are left to cancelWordTimers.
void KivoRefereeClient::resetForWord() {
  _judgedAnswers.clear();
  _aiRefereeCallCount = 0;
  _isAiRefereeRunning = false;
  _rejectedSentenceAnswers.clear();
  _sentenceAiRefereeCallCount = 0;
  _isSentenceAiRefereeRunning = false;
  _latestCh2EnAsrText.clear();
  _judgedCh2EnAsrText.clear();
}

// The first candidate wins, even when it is an empty string; the text field is read only when the
// list itself is empty.
std::string KivoRefereeClient::rawAnswer(const std::vector<std::string>& candidates, bool sentence) const {
  if (!candidates.empty()) return candidates.front();
  return sentence ? core().judge().sentenceAnswerController().text() : core().judge().meaningController().text();
}

// Answers a repeated key from the stored explanation, or a general text when that is empty, so the
// repeat costs no call.
bool KivoRefereeClient::_remindAlreadyJudgedAnswer(const std::string& key) {
  const auto judged = _judgedAnswers.find(key);
  if (judged == _judgedAnswers.end()) return false;
  c().toasts.infoFor(judged->second.empty() ? std::string("这个答案刚刚已经判过了，换一个试试") : judged->second,
                    kRefereeToast);
  return true;
}

void KivoRefereeClient::finishRefereeCall(bool sentence) {
  (sentence ? _isSentenceAiRefereeRunning : _isAiRefereeRunning) = false;
  // Runs before the disposed check, so the loading mark closes even when the session ended during
  // the call.
  if (c().dismissLoading) {
    try {
      c().dismissLoading();
    } catch (...) {
      logDropped("a loading mark that cannot close does not stop the referee's result");
    }
  }
  if (disposed()) return;
  if (state().wordWrapper) state().wordWrapper->aiJudging = false;
  setState(state().copyWith({.isAiEvaluating = false}));
}

// Compares pointers, not spellings: the same word loaded again as a new object counts as another
// word. Needed after the await, because the learner can go on answering while the request runs.
bool KivoRefereeClient::verdictOutlived(const std::shared_ptr<WordVo>& word) const {
  return disposed() || state().word != word || state().hasFinishedAnswering || core().judge().handlingCorrectAnswer();
}

// Checks and claims in one go, with no suspension between them, so two calls cannot both pass the
// running test. The count is spent here, before the request, so a failed or unavailable call uses
// one up too. The limit itself is tested by the schedule methods.
std::shared_ptr<User> KivoRefereeClient::startWordRefereeCall() {
  const auto user = c().currentUser ? c().currentUser() : nullptr;
  if (disposed() || _isAiRefereeRunning || state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() || !state().word ||
      !state().wordWrapper || !user || !c().referee)
    return nullptr;
  _isAiRefereeRunning = true;
  ++_aiRefereeCallCount;
  state().wordWrapper->aiJudging = true;
  setState(state().copyWith({.isAiEvaluating = true}));
  return user;
}

// ---- the meaning referee ---------------------------------------------------------------------------

bool KivoRefereeClient::scheduleWordAiRefereeCheck(std::vector<std::string> candidates, bool immediate, bool spoken) {
  // Each new answer restarts the pause: with answers at 0 ms and 1000 ms, only the second is sent,
  // at 2500 ms.
  _aiRefereeTimer.cancel();
  if (!c().referee || state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() || _isAiRefereeRunning ||
      state().studyStep != "En2Ch")
    return false;
  const std::string raw = rawAnswer(candidates, false);
  const std::string key = meaningAnswerKey(raw);
  // Counts code points, not bytes: a single "果" is three bytes in UTF-8 and would otherwise pass
  // as long enough.
  if (text::codePointCount(key) < 2) {
    if (spoken && !immediate && !state().isChineseDictation) core().speech().scheduleHeardNothingHint();
    return false;
  }
  core().speech().cancelHeardNothingHint();
  if (_aiRefereeCallCount >= kAiRefereeCallLimit) return false;
  // Remembers how many meaning parts were matched locally at this moment; the evaluation compares
  // it with the count when the verdict arrives.
  const std::size_t matched = state().wordWrapper ? state().wordWrapper->matchedMeaningParts.size() : 0;
  if (immediate) {
    engine::detach(_runWordAiReferee(key, raw, std::move(candidates), matched));
  } else {
    // The timer holds only a weak handle, so a waiting call does not keep a closed session alive.
    // The coroutine takes its own strong handle once it starts.
    std::weak_ptr<void> weak = weakSelf();
    _aiRefereeTimer = c().scheduler.callAfter(kAiRefereeDebounce, [this, weak, key, raw, candidates, matched] {
      if (auto s = weak.lock(); s && !disposed()) engine::detach(_runWordAiReferee(key, raw, candidates, matched));
    });
  }
  return true;
}

// Parameters are taken by value because the detached coroutine outlives its caller's variables.
// The reminder comes before the evaluation, so a known answer neither raises the count nor sets
// the running flag.
Task<void> KivoRefereeClient::_runWordAiReferee(std::string key, std::string raw, std::vector<std::string> candidates,
                                           std::size_t matchedAtSchedule) {
  auto self = keepAlive();
  if (_remindAlreadyJudgedAnswer(key)) co_return;
  co_await _evaluateWordWithAiReferee(std::move(key), std::move(candidates), matchedAtSchedule, std::move(raw));
}

Task<void> KivoRefereeClient::_evaluateWordWithAiReferee(std::string key, std::vector<std::string> candidates,
                                                    std::size_t matchedAtSchedule, std::string raw) {
  auto self = keepAlive();
  // Read before the await, since the state may belong to another mode or word by the time the
  // answer is recorded.
  const bool dictation = state().isChineseDictation;
  const auto user = startWordRefereeCall();
  if (!user) co_return;
  // Both are non-null once startWordRefereeCall returned a user. The local copies keep this word
  // and its wrapper alive across the awaits, even after the session shows the next word.
  const auto word = state().word;
  const auto wrapper = state().wordWrapper;
  const std::string meanings = getMeaningStr(*word);
  log().i("~~~~~[AI裁判-单词] 启动大模型裁判(第" + std::to_string(_aiRefereeCallCount) + "次): word=" + word->spell +
          ", meanings=" + meanings + ", answer=" + raw);
  try {
    const auto verdict = co_await c().referee->judgeWordMeaning(meanings, word->spell, user->id, raw, candidates);
    // A match count that grew, say from 1 at scheduling to 2 now, means the learner matched more
    // locally, so this verdict concerns an older answer.
    const bool dropped = verdictOutlived(word) || wrapper->matchedMeaningParts.size() > matchedAtSchedule;
    if (dropped) {
      // The word or its answer moved on meanwhile.
    } else if (verdict.unavailableReason) {
      c().toasts.infoFor(*verdict.unavailableReason, kRefereeToast);
    } else if (verdict.isCorrect) {
      wrapper->aiJudging = false;
      // Without an intended meaning from the referee, the learner's own normalised answer is
      // recorded as the matched meaning.
      const std::string intended = text::trim(verdict.intendedMeaning.value_or(""));
      wrapper->markAllMeaningsAsAiMatched(intended.empty() ? key : intended);
      setState(state().copyWith(
          {.wordWrapper = wrapper, .canLeaveCurrWord = true, .isScorePassed = true, .isAiEvaluating = false}));
      co_await core().playback().endRecording(isSpeaking(), AsrLanguage::english);
      co_await core().judge().recordAccepted(core().grader().calculateRating(KivoGrader::kAiSource), dictation);
    } else {
      // Stored even when the explanation is empty, because the key alone is what stops a second
      // call.
      _judgedAnswers[key] = verdict.explanation;
      wrapper->aiJudging = false;
      setState(state().copyWith({.isAiEvaluating = false}));
      // A confusable-word hint takes precedence over the general dictation error; outside
      // dictation a rejection without a hint shows no toast.
      if (auto hint = AiRefereeUtil::confusableWordHint(verdict.confusedWord, word->spell, key)) {
        c().toasts.infoFor(*hint, kRefereeToast);
      } else if (dictation) {
        c().toasts.error("答案不正确或未写完整");
      }
    }
  } catch (...) {
    // Failures in closing the microphone or recording the answer land here too, not only those of
    // the request. The key is not stored, so the same answer may be sent again while calls remain.
    log().e("[AI裁判-单词] 裁判失败", std::current_exception());
    if (dictation && !disposed()) c().toasts.error("AI 裁判开小差了，请重试");
  }
  // Cleared on this call's own wrapper, because finishRefereeCall reaches only the wrapper now in
  // the state.
  wrapper->aiJudging = false;
  // A call that outlived its word leaves the next word's referee state alone.
  if (state().wordWrapper == wrapper) finishRefereeCall(false);
}

// ---- the English-word referee (spoken Ch2En answers) -----------------------------------------------

void KivoRefereeClient::scheduleCh2EnAiRefereeCheck(std::vector<std::string> candidates, bool wrongWordForm) {
  // Unlike the meaning path, the running flag, the repeat and the limit are tested when the timer
  // fires, not when it is set.
  _aiRefereeTimer.cancel();
  if (state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() || !state().word || !state().wordWrapper) return;
  const std::string raw = rawAnswer(candidates, false);
  const std::string key = englishAnswerKey(raw);
  if (key.size() < 2) {
    core().speech().scheduleHeardNothingHint();
    return;
  }
  core().speech().cancelHeardNothingHint();
  std::weak_ptr<void> weak = weakSelf();
  // The word and the latest speech are captured now, so the callback can tell whether the word
  // changed and marks exactly the speech this check was about.
  _aiRefereeTimer = c().scheduler.callAfter(
      kAiRefereeDebounce,
      [this, weak, word = state().word, latest = _latestCh2EnAsrText, key, raw, candidates, wrongWordForm] {
        auto s = weak.lock();
        if (!s || disposed() || state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() ||
            _isAiRefereeRunning || state().word != word)
          return;
        // Set before the tests below, so speech that ends in a wrong word form, a reminder or a
        // spent limit is also stripped from later candidates.
        _judgedCh2EnAsrText = latest;
        if (wrongWordForm || _remindAlreadyJudgedAnswer(key)) return;
        if (_aiRefereeCallCount < kAiRefereeCallLimit)
          engine::detach(_evaluateCh2EnWithAiReferee(key, candidates, raw));
      });
}

Task<void> KivoRefereeClient::_evaluateCh2EnWithAiReferee(std::string key, std::vector<std::string> candidates,
                                                     std::string raw) {
  auto self = keepAlive();
  const auto user = startWordRefereeCall();
  if (!user) co_return;
  const auto word = state().word;
  const auto wrapper = state().wordWrapper;
  const std::string meanings = getMeaningStr(*word);
  log().i("~~~~~[AI裁判-中英单词] 启动大模型裁判(第" + std::to_string(_aiRefereeCallCount) + "次): word=" +
          word->spell + ", meanings=" + meanings + ", answer=" + raw);
  try {
    const auto verdict = co_await c().referee->judgeWordEnglish(candidates, meanings, word->spell, user->id, raw);
    // The empty branch drops the verdict but still falls through to the clean-up after the try
    // block.
    if (verdictOutlived(word)) {
    } else if (verdict.unavailableReason) {
      c().toasts.infoFor(*verdict.unavailableReason, kRefereeToast);
    } else if (verdict.isCorrect) {
      wrapper->aiJudging = false;
      core().judge().updateMeaningTextWithoutCheck(word->spell);
      setState(state().copyWith(
          {.wordWrapper = wrapper, .canLeaveCurrWord = true, .isScorePassed = true, .isAiEvaluating = false}));
      co_await core().playback().endRecording(isSpeaking(), AsrLanguage::english);
      co_await core().grader().gradeAccepted(KivoGrader::kAiSource);
    } else {
      _judgedAnswers[key] = verdict.explanation;
      wrapper->aiJudging = false;
      setState(state().copyWith({.isAiEvaluating = false}));
      if (verdict.isSynonym && !verdict.explanation.empty()) c().toasts.infoFor(verdict.explanation, kRefereeToast);
      // Sends the microphone intent again after a rejection, so the learner can try once more.
      if (!disposed()) core().playback().handleTabChangeForAsr();
    }
  } catch (...) {
    log().e("[AI裁判-中英单词] 裁判失败", std::current_exception());
  }
  wrapper->aiJudging = false;
  if (state().wordWrapper == wrapper) finishRefereeCall(false);
}

// ---- the sentence referee --------------------------------------------------------------------------

void KivoRefereeClient::scheduleSentenceAiRefereeCheck(std::vector<std::string> answers) {
  // Works like the English-word check, but an already rejected sentence ends silently, and the
  // limit is tested before the timer is set.
  _sentenceAiRefereeTimer.cancel();
  if (state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() || !state().word || !state().wordWrapper ||
      loadedSentences(*state().word).empty())
    return;
  const std::string raw = rawAnswer(answers, true);
  const std::string key = meaningAnswerKey(raw);
  if (text::codePointCount(key) < 2) return;
  if (_rejectedSentenceAnswers.count(key) || _sentenceAiRefereeCallCount >= kAiRefereeCallLimit) return;
  std::weak_ptr<void> weak = weakSelf();
  _sentenceAiRefereeTimer = c().scheduler.callAfter(kAiRefereeDebounce, [this, weak, word = state().word, key, raw] {
    auto s = weak.lock();
    if (!s || disposed() || state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() ||
        _isSentenceAiRefereeRunning || state().word != word)
      return;
    engine::detach(_evaluateSentenceWithAiReferee(key, raw));
  });
}

Task<void> KivoRefereeClient::_evaluateSentenceWithAiReferee(std::string key, std::string raw) {
  auto self = keepAlive();
  const auto user = c().currentUser ? c().currentUser() : nullptr;
  // Repeats the start checks here because startWordRefereeCall guards the word referees' flag and
  // counter, not the sentence's.
  if (_isSentenceAiRefereeRunning || !state().word || !state().wordWrapper || !user || !c().referee) co_return;
  const auto sentences = loadedSentences(*state().word);
  if (sentences.empty()) co_return;
  const auto word = state().word;
  const auto wrapper = state().wordWrapper;
  const std::string step = state().studyStep.value_or("");
  // For "EnSentence2Ch" the English sentence is the source and the Chinese one the reference;
  // every other step swaps them.
  const bool toChinese = step == "EnSentence2Ch";
  const std::string english = sentences.front().english.value_or("");
  const std::string chinese = sentences.front().chinese.value_or("");
  const std::string source = toChinese ? english : chinese;
  const std::string reference = toChinese ? chinese : english;
  _isSentenceAiRefereeRunning = true;
  ++_sentenceAiRefereeCallCount;
  wrapper->aiJudging = true;
  setState(state().copyWith({.isAiEvaluating = true}));
  log().i("~~~~~[AI裁判-例句] 启动大模型裁判(第" + std::to_string(_sentenceAiRefereeCallCount) + "次): source=" +
          source + ", reference=" + reference + ", answer=" + raw);
  try {
    const auto verdict = co_await c().referee->judgeSentenceTranslation(step, reference, source, user->id, raw);
    if (verdictOutlived(word)) {
    } else if (verdict.unavailableReason) {
      c().toasts.infoFor(*verdict.unavailableReason, kRefereeToast);
    } else if (verdict.isCorrect) {
      wrapper->aiJudging = false;
      wrapper->sentencePassed = true;
      wrapper->passedByAi = true;
      setState(state().copyWith(
          {.wordWrapper = wrapper, .canLeaveCurrWord = true, .isScorePassed = true, .isAiEvaluating = false}));
      co_await core().playback().endRecording(isSpeaking(), AsrLanguage::english);
      co_await core().grader().gradeAccepted(KivoGrader::kAiSource);
    } else {
      // Only the key is kept, without the explanation, since a repeated sentence shows no
      // reminder.
      _rejectedSentenceAnswers.insert(key);
      wrapper->aiJudging = false;
      setState(state().copyWith({.isAiEvaluating = false}));
    }
  } catch (...) {
    log().e("[AI裁判-例句] 裁判失败", std::current_exception());
  }
  wrapper->aiJudging = false;
  if (state().wordWrapper == wrapper) finishRefereeCall(true);
}

// ---- what the English-word referee judged already ------------------------------------------------

std::vector<std::string> KivoRefereeClient::_asrWordTokens(std::string_view s) {
  // Apostrophes stay inside words, so "Don't stop!" gives "don't" and "stop". Every other
  // character that is not a letter or digit ends a word.
  std::vector<std::string> out;
  std::string cur;
  for (char c : text::asciiLower(s)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Cuts the leading words a candidate shares with the judged speech. With "red apple" judged, "red
// apple pear" becomes "pear", "red pear" also becomes "pear", and "red apple" disappears, so the
// result may be empty. What remains is lower-cased and without punctuation.
std::vector<std::string> KivoRefereeClient::stripJudgedCh2EnAsrPrefix(const std::vector<std::string>& candidates) const {
  const auto judged = _asrWordTokens(_judgedCh2EnAsrText);
  // With no judged words the candidates go back untouched, keeping their case and punctuation.
  if (_judgedCh2EnAsrText.empty() || judged.empty()) return candidates;
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    const auto tokens = _asrWordTokens(c);
    std::size_t skip = 0;
    while (skip < tokens.size() && skip < judged.size() && tokens[skip] == judged[skip]) ++skip;
    if (skip < tokens.size())
      out.push_back(text::join(std::vector<std::string>(tokens.begin() + static_cast<std::ptrdiff_t>(skip), tokens.end()), " "));
  }
  return out;
}

}  // namespace vokra
