/*
 * Runs speech recognition for the current word and moves the page on when an answer passes.
 * `startAsr` installs a result handler, primes the recogniser with phrases and starts it; results
 * then pass through `_unifiedOnAsrResult` to `judgeRecognition`, which sets the timer for the next
 * word. Work that outlasts a call holds the page by shared or weak pointer, since this object
 * belongs to the page, and checks `_disposed` after waiting. The processing flag keeps starts from
 * overlapping, and `_attempt` tells a late judgement that its attempt is over.
 */
#include "app/state/word_list/word_list_speech.h"

#include <chrono>

#include "app/services/word/word_meanings.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/state/word_list/word_list_recognition.h"
#include "app/util/logger.h"
#include "app/util/matching/asr_util.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using Mode = WordListStudyMode;

bool isVoiceMode(Mode m) { return m == Mode::speakChinese || m == Mode::speakEnglish || m == Mode::translateSentence; }

// The dictation modes map to English here although `isVoiceMode` excludes them;
// `translateSentence` falls to the default, Chinese.
AsrLanguage languageOf(Mode m) {
  switch (m) {
    case Mode::dictation:
    case Mode::dictationHandwriting:
    case Mode::speakEnglish: return AsrLanguage::english;
    default: return AsrLanguage::chinese;
  }
}

std::string joined(const std::vector<std::string>& phrases) {
  std::string out;
  for (const auto& p : phrases) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

WordListSpeech::WordListSpeech(WordListPageState& page)
    : _page(page), _asr(std::make_unique<WordListAsrController>(*page._deps.asr, page._deps.meterLevel)) {}

void WordListSpeech::newAttempt() {
  // A judgement in flight compares this number with the one it started with, so raising it stops
  // that judgement from advancing the page.
  ++_attempt;
  _asr->resetResult();
}

void WordListSpeech::setAsrModelLoading(bool loading) {
  // The loading state is never turned on where speech is not recognised, and an unchanged state
  // returns without notifying the page.
  const bool next = loading && _page._deps.recognizesSpeech();
  if (next == _asr->isAsrModelLoading()) return;
  _asr->setAsrModelLoading(next);
  _page.notify();
}

std::function<void(const std::string&)> WordListSpeech::asrRestore() {
  // The page owns this object, so `this` is used only once the weak pointer has been locked.
  return [weak = _page.weak_from_this(), this](const std::string& reason) {
    if (auto self = weak.lock(); self && !self->_disposed) restoreAsrIfNeeded(reason);
  };
}

std::vector<std::string> WordListSpeech::contextPhrases() const {
  const int u = _page.getBookMarkUiPosition();
  const auto& rows = _page.words();
  // The bookmark may be absent or lie outside the loaded rows; the word is then null and no
  // phrases are given.
  const WordVo* word = u >= 0 && u < static_cast<int>(rows.size()) ? rows[u]->word.get() : nullptr;
  std::vector<std::string> phrases;
  if (word && _page.studyMode == Mode::speakEnglish) {
    phrases.push_back(word->spell);
    // The expanded form is added only when it differs from the spelling, so a word without
    // abbreviations gives one phrase.
    if (auto expanded = AsrUtil::expandAbbreviations(word->spell); expanded != word->spell)
      phrases.push_back(std::move(expanded));
  } else if (word && (_page.studyMode == Mode::speakChinese || _page.studyMode == Mode::translateSentence)) {
    phrases = AsrUtil::extractContextualPhrases(getMergedMeaningItems(*word));
  }
  return phrases;
}

Task<void> WordListSpeech::startAsr(AsrLanguage language) {
  auto keep = _page.shared_from_this();
  if (_page._disposed) co_return;
  const auto started = std::chrono::steady_clock::now();
  // Installed before the check for a running start, so a call that is then ignored has still
  // renewed the handler.
  co_await _page._deps.installAsrHandler([weak = _page.weak_from_this(), this](const std::string& result) {
    if (auto self = weak.lock()) _unifiedOnAsrResult(result);
  });
  // The page may have been disposed during the await above.
  if (_page._disposed) co_return;
  auto& c = *_asr;
  if (c.isAsrProcessing()) {
    appLogger().d(std::string("~~~~~WordList: ASR 正在启动，忽略本次启动: ") + asrLanguageCode(language));
    co_return;
  }
  // Nothing is awaited between the check and this line, so a second start cannot slip in between
  // them.
  c.setAsrProcessing(true);
  // Compared before the new language is stored, otherwise it would never differ.
  const bool newLanguage = c.lastAsrLanguage() != language;
  c.setLastAsrLanguage(language);
  if (newLanguage) setAsrModelLoading(true);
  std::exception_ptr failure;
  try {
    std::vector<std::string> phrases = contextPhrases();
    if (!phrases.empty()) appLogger().d("~~~~~WordList: 设置 ASR 上下文热词: " + joined(phrases));
    co_await _page._deps.startAsr(language, std::move(phrases));
  } catch (...) {
    // A failed start is logged and not passed on, so the lines below still run. If the processing
    // flag stayed set, later starts and restores would be ignored.
    failure = std::current_exception();
  }
  if (failure) appLogger().e("WordList: 启动 ASR 失败", failure);
  c.setAsrProcessing(false);
  if (newLanguage && !_page._disposed) setAsrModelLoading(false);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d(std::string("~~~~~WordList: ASR 启动完成 ") + asrLanguageCode(language) + " " +
                std::to_string(ms.count()) + " ms");
}

void WordListSpeech::_initializeAndStartAsr() {
  // The page and language are passed as parameters, not captured: the coroutine keeps its
  // parameters, while the temporary lambda's captures would be gone after its first suspension.
  engine::startTask(
      [](std::shared_ptr<WordListPageState> self, AsrLanguage language) -> Task<void> {
        co_await self->startAsr(language);
      }(_page.shared_from_this(), languageOf(_page.studyMode)),
      [](std::exception_ptr error) {
        if (error) appLogger().e("WordList: 启动 ASR 失败", error);
      });
}

void WordListSpeech::restoreAsrIfNeeded(const std::string& reason) {
  // The recogniser's state is logged below but does not decide anything; these three conditions
  // do.
  if (_page._disposed || _asr->isAsrProcessing() || !isVoiceMode(_page.studyMode)) return;
  appLogger().d(reason + ": 检测到ASR未启动（当前状态: " + asrStateName(_asr->recogniser().state()) + "），尝试恢复ASR，模式: " +
                std::string(nameOf(_page.studyMode)));
  try {
    _initializeAndStartAsr();
  } catch (...) {
    appLogger().e("WordList: 恢复 ASR 失败", std::current_exception());
  }
}

void WordListSpeech::didChangeAppLifecycleState(AppLifecycleState state) {
  if (_page._disposed) return;
  if (state == AppLifecycleState::resumed) {
    restoreAsrIfNeeded("didChangeAppLifecycleState");
  } else if (state == AppLifecycleState::paused) {
    // Pausing releases the audio session in any study mode, while resuming starts recognition
    // again in the voice modes only.
    engine::startTask(_page._deps.stopAudioSession(), [](std::exception_ptr error) {
      if (error) appLogger().w("WordList: 释放麦克风失败", error);
    });
  }
}

Task<std::vector<SentenceVo>> WordListSpeech::loadSentences(WordRow row) {
  auto keep = _page.shared_from_this();
  co_return co_await _page._deps.loadSentences(*row->word);
}

void WordListSpeech::_unifiedOnAsrResult(const std::string& result) {
  // A result arriving in one of these states is dropped, not kept for later.
  if (_page._disposed || _page.isDialogOpen || _page.showGuide || !isVoiceMode(_page.studyMode)) return;
  engine::startTask(judgeRecognition(result), [](std::exception_ptr error) {
    if (error) appLogger().e("WordList: 识别结果判定失败", error);
  });
}

// Takes the text by value because the judgement outlives the handler's reference.
Task<void> WordListSpeech::judgeRecognition(std::string result) {
  auto keep = _page.shared_from_this();
  const int index = _page.getBookMarkUiPosition();
  if (index < 0 || index >= static_cast<int>(_page.words().size())) co_return;
  const WordRow row = _page.words()[index];
  const Mode mode = _page.studyMode;
  // A word already answered takes no more answers until it is drilled afresh.
  if ((mode == Mode::speakEnglish && row->pronunciationRevealed) ||
      (mode == Mode::translateSentence && (row->sentencePassed || row->answerVisible)) ||
      (mode == Mode::speakChinese && row->meaningsRevealed))
    co_return;
  const auto said = parseRecognisedSpeech(result);
  _asr->setResult(said.best, mode != Mode::speakEnglish);
  _asr->notifyListeners();
  // Attempt, mode and index are noted before the await so that they can be compared with the
  // page's state after it.
  const auto attempt = _attempt;
  const auto verdict = co_await WordListRecognitionJudge::judge(mode, *row, said, _page._deps.asrPassRule());
  if (_page._disposed) co_return;
  // Notifies before the checks for a stale attempt, because the judge may have changed the row
  // even when the page must not advance.
  _page.notify();
  // Judged while the learner moved on or cleared the attempt: only the row's own fields changed.
  if (attempt != _attempt || _page.studyMode != mode || _page.getBookMarkUiPosition() != index) co_return;
  if (verdict != RecognitionVerdict::passed) co_return;
  // The position is checked again when the timer fires: if row 4 passed and the learner went to
  // row 5 within the 800 ms, nothing jumps.
  _asrTimer = _page._deps.scheduler->callAfter(kPassedPause, [weak = _page.weak_from_this(), index] {
    auto self = weak.lock();
    if (!self || self->_disposed || self->getBookMarkUiPosition() != index) return;
    self->jumpToNextWord(index, true);
  });
}

void WordListSpeech::dispose() {
  // Cancelled first, so that no jump to the next word is left waiting.
  _asrTimer.cancel();
  _asr->dispose();
}

}  // namespace vokra
