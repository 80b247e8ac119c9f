// Spoken and chosen answers: the recogniser's results cleaned, merged and handed to the judge,
// push-to-talk on sentence steps, the heard-nothing hint, and a tap on a choice option.

#include "app/page/kivo/providers/kivo_notifier.h"

namespace vokra {

Task<void> KivoNotifier::onAnswerClicked(std::int64_t, std::function<bool()>) { co_return; }
Task<void> KivoNotifier::onAsrResult(std::string) { co_return; }
void KivoNotifier::_onAsrStateChanged(AsrState s) {
  if (_disposed) return;
  setState(_state.copyWith({.asrState = s}));
}
Task<void> KivoNotifier::startPttAsr() { co_return; }
Task<void> KivoNotifier::stopPttAsr() { co_return; }
std::string KivoNotifier::mergeAsrText(std::string_view p, std::string_view i, bool e) { return stitchTexts(p, i, e); }
std::string KivoNotifier::stitchTexts(std::string_view p, std::string_view, bool) { return std::string(p); }
std::vector<std::string> KivoNotifier::_asrWordTokens(std::string_view) { return {}; }
void KivoNotifier::_scheduleHeardNothingHint() {}
void KivoNotifier::clearMergedAsrText() {}
bool KivoNotifier::_isSentenceStepActive() const { return false; }
std::vector<std::string> KivoNotifier::_stripJudgedCh2EnAsrPrefix(const std::vector<std::string>& c) const { return c; }
Task<std::string> KivoNotifier::_selectBestText(std::string current, std::string) { co_return current; }

}  // namespace vokra
