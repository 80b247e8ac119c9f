#pragma once
// What the handwriting overlay of the word list does with its board, toolkit-free: the free strip at
// the right edge (60 at rest, 0 while writing, back 500 ms after the last pen-up), judging each
// recognition against the current word, and the warning when the learner wrote another local word.
//
// Judging repairs the board's usual confusion of "cl" and "d": every d (or D) of the recognised text
// is compared with the nearest d or "cl" of the lower-cased target (a tie goes to the d) and becomes
// "cl" ("CL") where that is a "cl". The rebuilt text goes into the row's spelling field; letters only,
// case ignored, decide (a spelling whose every "cl" is read as "d" also counts). A correct answer
// reveals the pronunciation, plays the word (a failure ignored), clears the board silently and moves
// on; a wrong one of two letters or more that is exactly another local word names that word.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/api/vo/word_vo.h"
#include "app/services/word_list_providers/words_provider.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct HandwritingOverlayDeps {
  Scheduler* scheduler = nullptr;  // default: the main loop
  // The local word of that spelling, none when there is none; default: WordBo's local search.
  std::function<Task<std::shared_ptr<WordVo>>(std::string)> lookUpWord;
  // Awaited to the end of playback; default: the process's study audio.
  std::function<Task<void>(const WordVo&)> playWord;
  // Runs after the next frame; default: on the scheduler's next turn.
  std::function<void(std::function<void()>)> afterFrame;
  // Default: "/word_detail" pushed for the word, read again and played on entry.
  std::function<void(std::shared_ptr<WordVo>)> openWordDetail;
};

// What the page hands the overlay at each build.
struct HandwritingOverlayInputs {
  WordRow currentWord;  // none when the current position is outside the loaded rows
  int currentIndex = -1;
  std::function<void(const WordRow&)> onHint;
  std::function<void(const WordRow&)> onClearHint;
  std::function<void()> onClose;
  std::function<void(int)> onNext;
};

class HandwritingOverlayState : public std::enable_shared_from_this<HandwritingOverlayState> {
 public:
  static constexpr double kFreeStrip = 60;
  static constexpr std::chrono::milliseconds kPenUpSettle{500};
  static constexpr double kAppBarHeight = 56;
  static constexpr const char* kWarningPrefix = "注意，你写成了另一个单词: ";

  using Deps = HandwritingOverlayDeps;
  using Inputs = HandwritingOverlayInputs;

  static std::shared_ptr<HandwritingOverlayState> create(Deps deps = {});
  ~HandwritingOverlayState();

  void setInputs(Inputs inputs) { _inputs = std::move(inputs); }
  const Inputs& inputs() const { return _inputs; }
  // How the board is emptied without its callbacks; the view installs it.
  void setBoardClearer(std::function<void()> clear) { _clearBoard = std::move(clear); }

  // ---- the board's callbacks
  void onStartWriting();
  void onPenUp();
  void onRecognized(const std::string& text);
  void onHintPressed();
  void onClosePressed();
  // After each undo step and after the board was cleared.
  void clearHints();

  // Judges one recognition; completes when the verdict's work is done.
  Task<void> judge(std::string recognised);
  // The board emptied without callbacks, and the warning dropped.
  void clearBoardSilently();

  // ---- the warning
  const std::shared_ptr<WordVo>& similarWord() const { return _similarWord; }
  std::string warningTitle() const;    // prefix + spelling
  std::string warningMeaning() const;  // the meanings on one line
  void dismissWarning();
  void openSimilarWord();

  double rightInset() const { return _rightInset; }
  // Stops the timer; later results and timers change nothing.
  void dispose();
  bool disposed() const { return _disposed; }

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  // The recognised text with d / cl repaired against the target.
  static std::string repairDCl(std::string_view target, std::string_view recognised);
  // Lower-cased ASCII letters only.
  static std::string letters(std::string_view text);
  static bool isCorrect(std::string_view spelling, std::string_view rebuilt);

 private:
  explicit HandwritingOverlayState(Deps deps);
  void setSimilarWord(std::shared_ptr<WordVo> word);
  void setRightInset(double inset);

  Deps _deps;
  Inputs _inputs;
  std::function<void()> _clearBoard;
  double _rightInset = kFreeStrip;
  ScheduledCall _penUpTimer;
  std::shared_ptr<WordVo> _similarWord;
  bool _disposed = false;
  engine::Signal<> _changed;
};

}  // namespace vokra
