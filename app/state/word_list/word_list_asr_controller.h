#pragma once
// The word-list screen's side of speech recognition: the shared recogniser, the state of a start (a new
// language's model loading, a start under way), the last recognised texts, and the microphone level
// with the 16 newest levels. One per page, disposed with it; it notifies nothing once disposed.
//
// How the page starts, restarts and judges recognition is in word_list_page_asr.cc; the judging rules
// of one recognised text are WordListRecognitionJudge (word_list_recognition.h).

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

  Asr& asr;
  bool isAsrModelLoading = false;
  bool isAsrProcessing = false;
  std::string asrResult;
  std::string handlingAsrChinese;
  std::string spareResult;
  std::optional<AsrLanguage> lastAsrLanguage;
  engine::Observable<double> meterLevelNotifier{0.0};
  std::deque<double> waveLevels;

  void resetResult();
  void notifyListeners();
  void dispose();
  bool disposed() const { return _disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void _onMeterLevelChanged(double level);

  engine::Subscription _meterSubscription;
  engine::Signal<> _changed;
  bool _disposed = false;
};

}  // namespace vokra
