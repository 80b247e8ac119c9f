#pragma once
// The session history: per-word snapshots of the answer area, looking back at words already left and
// returning to the live word, and the two remembered values that resume a session after a restart
// (the word on screen, the last word left), each kept to its learner and business day.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/state/kivo/providers/kivo_session_core.h"

namespace vokra {

struct KivoTestAccess;

class KivoSessionHistory : private KivoJob {
 public:
  static constexpr const char* kCurrentStudyWordKey = "current_study_word";
  static constexpr const char* kLastWordHistoryItemKey = "last_word_history_item";

  explicit KivoSessionHistory(KivoSessionCore& core) : KivoJob(core) {}

  // Shows the previous word of the session; nothing on the oldest one or without history.
  Task<void> goToPreviousWord();
  // Ends the look back and shows the live word again.
  Task<void> exitReviewMode();
  bool isReviewMode() const { return state().historyIndex != -1; }

  // The history side of leaving the live word or a looked-at one: the snapshot of the word left and,
  // when the live word is left for the next one, its history entry.
  Task<void> leaveForNext(bool gotoNext, std::optional<FsrsRating> rating);
  // Going forward from a looked-at word: the next history entry, or back to the live word.
  Task<bool> leaveLookedAtWord();
  // The word's answer area as a snapshot left it (this step) or afresh (another step, a retry).
  void restoreWordState(const GetWordResult& result, std::optional<WordUIState> uiStateOverride);

  // The remembered word on screen of this learner and business day.
  std::optional<std::string> currentStudyWordId() const;
  void rememberCurrentStudyWord(const std::string& wordId);
  // The last word left before a restart becomes the session's first history entry.
  Task<void> restoreLastWordHistory();
  // Up to 5 spellings of today's words, new ones first, for the loading dialog.
  Task<std::vector<std::string>> getDisplayWords();

 private:
  friend struct KivoTestAccess;

  std::optional<WordUIState> _buildCurrentWordUiState() const;
  std::optional<WordUIState> _saveCurrentWordState();
  void _executePersistLastWordHistoryItem();
  void _persistLastWordHistoryItemWith(const GetWordResult& result, const WordUIState& uiState);
  Task<void> showHistoryEntry(std::size_t index);
};

}  // namespace vokra
