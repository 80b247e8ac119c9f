/*
 * Holds the recognised texts and a sliding window of microphone levels. Levels are announced
 * through their own notifier, other changes through notifyListeners(). Setters are silent, so a
 * caller announces a new result itself, while resetResult() does so on its own.
 */
#include "app/state/word_list/word_list_asr_controller.h"

namespace vokra {

WordListAsrController::WordListAsrController(Asr& asr, engine::Observable<double>* meter) : _asr(asr) {
  if (meter) _meterSubscription = meter->listen([this](const double& level) { _onMeterLevelChanged(level); });
}

WordListAsrController::~WordListAsrController() { dispose(); }

void WordListAsrController::_onMeterLevelChanged(double level) {
  if (_disposed) return;
  _waveLevels.push_back(level);
  while (_waveLevels.size() > kWaveLevels) _waveLevels.pop_front();
  // Set last, so that waveLevels() already includes this level when its listeners run.
  _meterLevelNotifier.set(level);
}

void WordListAsrController::resetResult() {
  _asrResult.clear();
  _handlingAsrChinese.clear();
  _spareResult.clear();
  notifyListeners();
}

void WordListAsrController::setResult(const std::string& best, bool asChinese) {
  _asrResult = best;
  // A text not judged as Chinese leaves the earlier Chinese one in place.
  if (asChinese) _handlingAsrChinese = best;
}

void WordListAsrController::notifyListeners() {
  if (!_disposed) _changed.emit();
}

void WordListAsrController::dispose() {
  // Makes a second call harmless: the destructor calls this again after the page has.
  if (_disposed) return;
  _disposed = true;
  _meterSubscription.reset();
}

}  // namespace vokra
