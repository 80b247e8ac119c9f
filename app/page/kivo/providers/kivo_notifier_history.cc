// The session history: per-word snapshots of the answer area, looking back at words already left and
// returning to the live word, and the two remembered values that resume a session after a restart.

#include "app/page/kivo/providers/kivo_notifier.h"

namespace vokra {

Task<void> KivoNotifier::goToPreviousWord() { co_return; }
Task<void> KivoNotifier::exitReviewMode() { co_return; }
Task<std::optional<BatchPhaseProgress>> KivoNotifier::_computeGroupStepProgress(std::string step, std::string wordId) {
  co_return co_await _c.study.getBatchPhaseProgress(std::move(step), std::move(wordId));
}
std::optional<WordUIState> KivoNotifier::_buildCurrentWordUiState() const { return std::nullopt; }
std::optional<WordUIState> KivoNotifier::_saveCurrentWordState() { return std::nullopt; }
std::optional<std::string> KivoNotifier::_currentStudyWordId() const { return std::nullopt; }
void KivoNotifier::_rememberCurrentStudyWord(const std::string&) {}
void KivoNotifier::_executePersistLastWordHistoryItem() {}
void KivoNotifier::_persistLastWordHistoryItemWith(const GetWordResult&, const WordUIState&) {}
Task<void> KivoNotifier::_restoreLastWordHistory() { co_return; }
void KivoNotifier::_restoreWordState(const GetWordResult&, std::optional<WordUIState>) {}
Task<bool> KivoNotifier::leaveForNext(bool, std::optional<FsrsRating>) { co_return false; }
Task<void> KivoNotifier::showHistoryEntry(std::size_t) { co_return; }
Task<void> KivoNotifier::returnToLive() { co_return; }

}  // namespace vokra
