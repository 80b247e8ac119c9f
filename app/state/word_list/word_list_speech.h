#pragma once
// The voice drill's recognition on the word-list screen: starting it for the current word (the result
// handler installed on every start, since the recogniser is shared with the study screen; one start at
// a time; the model-loading card for a new language; the phrases the recogniser is primed with),
// restarting it where the mode needs it, following the app's lifecycle, and judging what comes back.
// An attempt counter drops a judgement that completes after the attempt was cleared. One per page,
// owned by WordListPageState.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/word_list/word_list_asr_controller.h"
#include "app/state/word_list/word_list_page_types.h"
#include "app/util/scheduler.h"

namespace vokra {

class WordListPageState;

class WordListSpeech {
 public:
  // The pause after a passed answer before the next word.
  static constexpr std::chrono::milliseconds kPassedPause{800};

  explicit WordListSpeech(WordListPageState& page);
  WordListSpeech(const WordListSpeech&) = delete;
  WordListSpeech& operator=(const WordListSpeech&) = delete;

  Task<void> startAsr(AsrLanguage language);
  void restoreAsrIfNeeded(const std::string& reason);
  void didChangeAppLifecycleState(AppLifecycleState state);
  Task<std::vector<SentenceVo>> loadSentences(WordRow row);
  void setAsrModelLoading(bool loading);
  WordListAsrController& asrController() { return *_asr; }
  const WordListAsrController& asrController() const { return *_asr; }
  // A fresh attempt: the recogniser's texts emptied, judgements in flight dropped.
  void newAttempt();
  // Stops the wait between a passed answer and the next word.
  void cancelPassedPause() { _asrTimer.cancel(); }
  // The end-of-load callback of a load: restores recognition in the voice modes.
  std::function<void(const std::string&)> asrRestore();
  void dispose();

 private:
  // Installs the result handler and starts (not awaited) in the mode's language.
  void _initializeAndStartAsr();
  // Ignored once the page is gone and while a menu, dialog, sheet or the guide is open.
  void _unifiedOnAsrResult(const std::string& result);
  Task<void> judgeRecognition(std::string result);
  // The phrases the recogniser is primed with for the current word.
  std::vector<std::string> contextPhrases() const;

  WordListPageState& _page;
  std::unique_ptr<WordListAsrController> _asr;
  ScheduledCall _asrTimer;
  // Counts attempts: a judgement that completes in a later attempt is dropped.
  std::uint64_t _attempt = 0;
};

}  // namespace vokra
