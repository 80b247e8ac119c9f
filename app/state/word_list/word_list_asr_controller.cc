#include "app/state/word_list/word_list_asr_controller.h"

namespace vokra {

WordListAsrController::WordListAsrController(Asr& asr, engine::Observable<double>* meter) : asr(asr) {
  if (meter) _meterSubscription = meter->listen([this](const double& level) { _onMeterLevelChanged(level); });
}

WordListAsrController::~WordListAsrController() { dispose(); }

void WordListAsrController::_onMeterLevelChanged(double level) {
  if (_disposed) return;
  waveLevels.push_back(level);
  while (waveLevels.size() > kWaveLevels) waveLevels.pop_front();
  meterLevelNotifier.set(level);
}

void WordListAsrController::resetResult() {
  asrResult.clear();
  handlingAsrChinese.clear();
  spareResult.clear();
  notifyListeners();
}

void WordListAsrController::notifyListeners() {
  if (!_disposed) _changed.emit();
}

void WordListAsrController::dispose() {
  if (_disposed) return;
  _disposed = true;
  _meterSubscription.reset();
}

}  // namespace vokra
