#pragma once
// Spoken answers: the recogniser's results cleaned, merged and handed to the judge, push-to-talk on
// sentence steps, the recogniser's state on screen, and the heard-nothing hint.
//
// Results are awaited in several places (candidate selection, auto-correction, scores), so several can
// be in flight; after each wait the word id and the press generation noted at the start are compared
// with the current ones and a result that lost the race is dropped.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "app/state/kivo/providers/kivo_session_core.h"

namespace vokra {

class KivoSpeech : private KivoJob {
 public:
  static constexpr std::chrono::milliseconds kHeardNothingDelay{1500};

  explicit KivoSpeech(KivoSessionCore& core) : KivoJob(core) {}

  // Appends to `previous` only what `incoming` does not repeat of its end.
  static std::string mergeAsrText(std::string_view previous, std::string_view incoming, bool isEnglish);
  static std::string stitchTexts(std::string_view previous, std::string_view incoming, bool isEnglish);

  // The recogniser's state changes reach the state; stopListening ends that.
  void listenToRecognizer();
  void stopListening();
  // The recogniser's callback: a JSON object or plain text.
  Task<void> onAsrResult(std::string result);

  // Push-to-talk on sentence steps.
  Task<void> startPttAsr();
  Task<void> stopPttAsr();
  bool pttPressed() const { return _isPttPressed; }
  // The press ends without a judgement (another mode, a cleared answer).
  void releasePtt(bool stopRecognizer);
  // A passing sentence while the key is held: judged on release.
  void notePttPass() { _pttPassPending = true; }
  void clearPttText();
  void clearMergedAsrText();

  void scheduleHeardNothingHint();
  void cancelHeardNothingHint() { _heardNothingTimer.cancel(); }
  // A new word: nothing heard, merged or held yet.
  void resetForWord();

 private:
  void _onAsrStateChanged(AsrState state);
  bool _isSentenceStepActive() const;
  Task<std::string> _selectBestText(std::string current, std::string flush);

  bool _isPttPressed = false;
  std::string _pttAccumulatedText;
  std::string _lastFinalAsrText;
  std::string _mergedAsrText;
  std::string _lastFinalWordAsrText;
  std::uint64_t _pttGeneration = 0;
  std::string _pttPrefix;
  std::string _pttSuffix;
  bool _pttPassPending = false;
  std::deque<ScheduledCall> _asrStateCalls;
  ScheduledCall _heardNothingTimer;
};

}  // namespace vokra
