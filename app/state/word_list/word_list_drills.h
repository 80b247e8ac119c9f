#pragma once
// The rows' drill handlers of the word-list screen: making a row the current word (revealing the
// answer of the row left, moving and saving the bookmark, focus, sound, recognition), the hide modes'
// answer toggle, a typed spelling, the pen button, hints, moving to the next word and clearing the
// rows' drill state. One per page, owned by WordListPageState; recognition is WordListSpeech's.

#include <functional>
#include <string>
#include <string_view>

#include "app/state/word_list/word_list_page_types.h"
#include "app/util/scheduler.h"

namespace vokra {

class WordListPageState;

class WordListDrills {
 public:
  explicit WordListDrills(WordListPageState& page) : _page(page) {}
  WordListDrills(const WordListDrills&) = delete;
  WordListDrills& operator=(const WordListDrills&) = delete;

  Task<void> onWordPressed(WordRow row, int index, bool play, std::function<void()> done);
  void onToggleAnswer(const WordRow& row, int index);
  void onSpellChanged(const WordRow& row, int index, const std::string& text);
  void onHandwritingPressed(const WordRow& row, int index);
  void giveALittleHint(const WordRow& row);
  void clearHint(const WordRow& row);
  void jumpToNextWord(int index, bool play, std::function<void()> done);
  void clearWordStates();
  void setBoardClearer(std::function<void()> clear) { _clearBoardSilently = std::move(clear); }
  // Clears the handwriting board without callbacks, where the overlay installed a clearer.
  void clearBoard() {
    if (_clearBoardSilently) _clearBoardSilently();
  }
  void dispose() { _hintTimer.cancel(); }

 private:
  enum class LeftWord { none, heard, alreadyHeard };
  // The word being left is heard once more where its spelling was the question.
  Task<LeftWord> replayLeftWord(WordListStudyMode mode, int position);
  // The state of the pressed row and of the row left: the bookmark moves to a new row; pressing the
  // bookmarked row again retries its spoken answer.
  void takePressedRow(WordRow& row, int position, WordListStudyMode mode);
  // The field takes the keys after the rebuilt frame.
  void focusAfterFrame(const WordRow& row);
  // The sound: the question itself is never read out where the learner must produce it.
  Task<bool> playPressedRow(const WordRow& row, WordListStudyMode mode);
  void _revealWordAnswer(WordWrapper& row);
  static bool _isWholeBracketed(std::string_view text);
  Task<void> _prepareSentenceForWord(WordRow row);
  void clearSpokenAnswer(WordWrapper& row);

  WordListPageState& _page;
  ScheduledCall _hintTimer;
  std::function<void()> _clearBoardSilently;
};

}  // namespace vokra
