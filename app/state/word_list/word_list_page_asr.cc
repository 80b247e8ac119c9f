// The voice drill of the word-list screen: starting recognition for the current word (the result
// handler installed on every start, since the recogniser is shared with the study screen; one start
// at a time; the model-loading card for a new language; the phrases the recogniser is primed with),
// restarting it where the mode needs it, following the app's lifecycle, and judging what comes back.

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

// Dictation has a language in languageOf but fails this test, so nothing is restarted for it and
// its results are dropped.
bool isVoiceMode(Mode m) { return m == Mode::speakChinese || m == Mode::speakEnglish || m == Mode::translateSentence; }

// Picks the language the learner should speak. translateSentence falls to the default and is heard
// as Chinese.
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

std::function<void(const std::string&)> WordListPageState::asrRestore() {
  // Holds the page weakly, so whoever keeps this callback does not prolong the page's life.
  return [weak = weak_from_this()](const std::string& reason) {
    if (auto self = weak.lock(); self && !self->_disposed) self->_restoreAsrIfNeeded(reason);
  };
}

Task<void> WordListPageState::_startAsr(AsrLanguage language) {
  auto keep = shared_from_this();
  if (_disposed) co_return;
  const auto started = std::chrono::steady_clock::now();
  co_await _deps.installAsrHandler([weak = weak_from_this()](const std::string& result) {
    if (auto self = weak.lock()) self->_unifiedOnAsrResult(result);
  });
  if (_disposed) co_return;
  auto& c = *_asr;
  // Tested after the await and with no suspension before the flag is set, so two starts that both
  // waited for their handler cannot both go on.
  if (c.isAsrProcessing) {
    appLogger().d(std::string("~~~~~WordList: ASR 正在启动，忽略本次启动: ") + asrLanguageCode(language));
    co_return;
  }
  c.isAsrProcessing = true;
  // Compared before lastAsrLanguage is overwritten: Chinese after English gives true and shows the
  // card, a second Chinese start gives false, even if the first one failed.
  const bool newLanguage = c.lastAsrLanguage != language;
  c.lastAsrLanguage = language;
  if (newLanguage) setAsrModelLoading(true);
  // Holding the failure lets the resets below run either way; left set, isAsrProcessing would turn
  // later starts away.
  std::exception_ptr failure;
  try {
    const int u = getBookMarkUiPosition();
    // Without a current word (position -1, or past the loaded rows) the phrases stay empty and
    // recognition starts unprimed.
    const WordVo* word = u >= 0 && u < static_cast<int>(words().size()) ? words()[u]->word.get() : nullptr;
    std::vector<std::string> phrases;
    if (word && studyMode == Mode::speakEnglish) {
      phrases.push_back(word->spell);
      // A spelling that expansion leaves unchanged is given once, not twice.
      if (auto expanded = AsrUtil::expandAbbreviations(word->spell); expanded != word->spell)
        phrases.push_back(std::move(expanded));
    } else if (word && (studyMode == Mode::speakChinese || studyMode == Mode::translateSentence)) {
      phrases = AsrUtil::extractContextualPhrases(getMergedMeaningItems(*word));
    }
    if (!phrases.empty()) appLogger().d("~~~~~WordList: 设置 ASR 上下文热词: " + joined(phrases));
    co_await _deps.startAsr(language, std::move(phrases));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) appLogger().e("WordList: 启动 ASR 失败", failure);
  c.isAsrProcessing = false;
  // The processing flag is reset even on a closed page, the card only on a live one.
  if (newLanguage && !_disposed) setAsrModelLoading(false);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d(std::string("~~~~~WordList: ASR 启动完成 ") + asrLanguageCode(language) + " " +
                std::to_string(ms.count()) + " ms");
}

void WordListPageState::_initializeAndStartAsr() {
  // The lambda captures nothing and takes the page as a parameter: a coroutine's frame keeps its
  // parameters, while captures would die with the lambda object.
  engine::startTask(
      [](std::shared_ptr<WordListPageState> self, AsrLanguage language) -> Task<void> {
        co_await self->_startAsr(language);
      }(shared_from_this(), languageOf(studyMode)),
      [](std::exception_ptr error) {
        if (error) appLogger().e("WordList: 启动 ASR 失败", error);
      });
}

void WordListPageState::_restoreAsrIfNeeded(const std::string& reason) {
  // These tests alone decide the restart; the recogniser's state is only logged.
  if (_disposed || _asr->isAsrProcessing || !isVoiceMode(studyMode)) return;
  appLogger().d(reason + ": 检测到ASR未启动（当前状态: " + asrStateName(_asr->asr.state()) + "），尝试恢复ASR，模式: " +
                std::string(nameOf(studyMode)));
  try {
    _initializeAndStartAsr();
  } catch (...) {
    appLogger().e("WordList: 恢复 ASR 失败", std::current_exception());
  }
}

void WordListPageState::didChangeAppLifecycleState(AppLifecycleState state) {
  if (_disposed) return;
  if (state == AppLifecycleState::resumed) {
    _restoreAsrIfNeeded("didChangeAppLifecycleState");
  } else if (state == AppLifecycleState::paused) {
    // Runs in every study mode, unlike the restart on resume, which needs a voice mode.
    engine::startTask(_deps.stopAudioSession(), [](std::exception_ptr error) {
      if (error) appLogger().w("WordList: 释放麦克风失败", error);
    });
  }
}

Task<std::vector<SentenceVo>> WordListPageState::loadSentences(WordRow row) {
  auto keep = shared_from_this();
  co_return co_await _deps.loadSentences(*row->word);
}

void WordListPageState::_unifiedOnAsrResult(const std::string& result) {
  // Results that arrive under a dialog or the guide are discarded, not kept for later.
  if (_disposed || isDialogOpen || showGuide || !isVoiceMode(studyMode)) return;
  engine::startTask(judgeRecognition(result), [](std::exception_ptr error) {
    if (error) appLogger().e("WordList: 识别结果判定失败", error);
  });
}

Task<void> WordListPageState::judgeRecognition(std::string result) {
  auto keep = shared_from_this();
  const int index = getBookMarkUiPosition();
  if (index < 0 || index >= static_cast<int>(words().size())) co_return;
  // A copy of the shared row, so it stays valid if the list is reloaded during the await below.
  const WordRow row = words()[index];
  const Mode mode = studyMode;
  // A word already answered takes no more answers until it is drilled afresh.
  if ((mode == Mode::speakEnglish && row->pronunciationRevealed) ||
      (mode == Mode::translateSentence && (row->sentencePassed || row->answerVisible)) ||
      (mode == Mode::speakChinese && row->meaningsRevealed))
    co_return;
  const auto said = parseRecognisedSpeech(result);
  _asr->asrResult = said.best;
  if (mode != Mode::speakEnglish) _asr->handlingAsrChinese = said.best;
  _asr->notifyListeners();
  // Remembered together with mode and index, to tell after the await whether the verdict still
  // belongs to what is on screen.
  const auto attempt = _attempt;
  const auto verdict = co_await WordListRecognitionJudge::judge(mode, *row, said, _deps.asrPassRule());
  if (_disposed) co_return;
  // Comes before the staleness test, because the judge may have changed the row's fields and the
  // list must show that even when the learner has moved on.
  notify();
  // Judged while the learner moved on or cleared the attempt: only the row's own fields changed.
  if (attempt != _attempt || studyMode != mode || getBookMarkUiPosition() != index) co_return;
  if (verdict != RecognitionVerdict::passed) co_return;
  // The pause leaves time to move by hand, so the position is compared again: passing row 4 and
  // then tapping row 9 makes no jump.
  asrTimer = _deps.scheduler->callAfter(kPassedPause, [weak = weak_from_this(), index] {
    auto self = weak.lock();
    if (!self || self->_disposed || self->getBookMarkUiPosition() != index) return;
    self->jumpToNextWord(index, true);
  });
}

}  // namespace vokra
