#pragma once
// What the study session engine reaches outside itself, each through a narrow interface so that
// tests drive it with recording fakes: the step engine, navigation, toasts, the study audio session
// and the speech recogniser. kivo_app_ports.h adapts the app's own objects to them.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "app/services/audio/asr.h"
#include "app/services/study/study_bo.h"
#include "engine/async/task.h"

namespace vokra {

// The step engine's side of a session.
class KivoStudySource {
 public:
  virtual ~KivoStudySource() = default;
  virtual Task<Result<GetWordResult>> getWord(GetWordArgs args) = 0;
  virtual Task<std::optional<BatchPhaseProgress>> getBatchPhaseProgress(std::string step, std::string wordId) = 0;
  virtual Task<Result<void>> completeListStepForCurrentBatch() = 0;
  virtual Task<void> markWordAsMastered(LearningWordVo word) = 0;
  virtual Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool addNewWordsIfNotEnough) = 0;
  // Re-grades the step graded earlier today (a grade changed after it was stored).
  virtual Task<void> saveHistoryFSRSUpdate(LearningWordVo word, FsrsRating rating, FSRSItem replayed,
                                           FSRSItem targetStep) = 0;
};

class KivoNavigator {
 public:
  virtual ~KivoNavigator() = default;
  virtual void push(std::string_view location, std::any extra = {}) = 0;
  // The location alone replaces the whole stack.
  virtual void go(std::string_view location, std::any extra = {}) = 0;
  // The location replaces the top page.
  virtual void replace(std::string_view location, std::any extra = {}) = 0;
};

class KivoToasts {
 public:
  virtual ~KivoToasts() = default;
  virtual void info(const std::string& text) = 0;
  virtual void error(const std::string& text) = 0;
  // An info toast shown for `shown` instead of the usual time.
  virtual void infoFor(const std::string& text, std::chrono::milliseconds shown) = 0;
};

// The study audio session as the engine drives it.
class KivoAudio {
 public:
  virtual ~KivoAudio() = default;
  virtual void registerNotifier(const void* notifier, std::string name) = 0;
  virtual void setKeepMicWarm(bool warm) = 0;
  virtual Task<void> configureSession() = 0;
  virtual Task<void> cancelPlayback() = 0;
  virtual Task<void> syncHardwareIntent(const void* notifier, bool answeringActive, bool inSpeakTab,
                                        AsrLanguage language, std::vector<std::string> phrases,
                                        bool bypassStartDebounce = false) = 0;
  // The pronunciation first (when `playWord`), then the sentence audio of `digest` (when `playSentence`).
  virtual Task<void> playWordAndSentence(const WordVo& word, bool playSentence, bool playWord,
                                         std::optional<std::string> digest) = 0;
  // The word's pronunciation in the learner's accent.
  virtual Task<void> playWordSound(const WordVo& word) = 0;
  // An effect from "assets/audio/", not waited for.
  virtual void playAssetSoundConcurrent(std::string name, double speed, double volume) = 0;
  // The next playback waits for `cleanup`.
  virtual void scheduleCleanupBeforeNextPlayback(Task<void> cleanup) = 0;
  // The session's audio mode is record: recognition is running.
  virtual bool isRecording() const = 0;
};

class KivoRecognizer {
 public:
  virtual ~KivoRecognizer() = default;
  virtual void addStateListener(const void* owner, std::function<void(AsrState)> listener) = 0;
  virtual void removeStateListener(const void* owner) = 0;
  virtual Task<void> initAsr(std::function<void(const std::string&)> onResult) = 0;
  // The recogniser's final text, none when nothing was recognised (always none without speech).
  virtual Task<std::optional<std::string>> stopAsr() = 0;
  // Prepares the recogniser's language and models; ends at once where speech is not recognised.
  virtual Task<void> updateLanguage(AsrLanguage language) = 0;
  virtual bool modelsLoaded() const = 0;
};

}  // namespace vokra
