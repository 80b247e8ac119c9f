#pragma once
// The word-list screen's side of speech recognition: the shared recogniser, the state of a start (a new
// language's model loading, a start under way), the last recognised texts, and the microphone level
// with the 16 newest levels. One per page, disposed with it; it notifies nothing once disposed.
//
// How the page starts, restarts and judges recognition is WordListSpeech's (word_list_speech.h); the
// judging rules of one recognised text are WordListRecognitionJudge (word_list_recognition.h).

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "app/services/audio/asr.h"
#include "engine/observable.h"

namespace vokra {

class WordListAsrController {
 public:
  static constexpr std::size_t kWaveLevels = 16;

  // `meter`: the audio session's microphone level, none where the process has no audio session.
  WordListAsrController(Asr& asr, engine::Observable<double>* meter);
  ~WordListAsrController();
  WordListAsrController(const WordListAsrController&) = delete;
  WordListAsrController& operator=(const WordListAsrController&) = delete;

  Asr& recogniser() { return _asr; }
  // A start of recognition in a new language is under way.
  bool isAsrModelLoading() const { return _isAsrModelLoading; }
  void setAsrModelLoading(bool loading) { _isAsrModelLoading = loading; }
  // A start is being processed: another start is dropped.
  bool isAsrProcessing() const { return _isAsrProcessing; }
  void setAsrProcessing(bool processing) { _isAsrProcessing = processing; }
  // The language of the last start, none before the first.
  std::optional<AsrLanguage> lastAsrLanguage() const { return _lastAsrLanguage; }
  void setLastAsrLanguage(AsrLanguage language) { _lastAsrLanguage = language; }
  // The best recognised text, and the one being judged as Chinese meanings.
  const std::string& asrResult() const { return _asrResult; }
  const std::string& handlingAsrChinese() const { return _handlingAsrChinese; }
  // Keeps a recognised text; `asChinese`: it is judged against the Chinese meanings too.
  void setResult(const std::string& best, bool asChinese);
  engine::Observable<double>& meterLevelNotifier() { return _meterLevelNotifier; }
  const std::deque<double>& waveLevels() const { return _waveLevels; }

  void resetResult();
  void notifyListeners();
  void dispose();
  bool disposed() const { return _disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void _onMeterLevelChanged(double level);

  Asr& _asr;
  bool _isAsrModelLoading = false;
  bool _isAsrProcessing = false;
  std::string _asrResult;
  std::string _handlingAsrChinese;
  std::string _spareResult;
  std::optional<AsrLanguage> _lastAsrLanguage;
  engine::Observable<double> _meterLevelNotifier{0.0};
  std::deque<double> _waveLevels;
  engine::Subscription _meterSubscription;
  engine::Signal<> _changed;
  bool _disposed = false;
};

}  // namespace vokra
