#pragma once
// What an owner hands the handwriting board: its settings and the callbacks through which the board
// reports. Toolkit-free, so the board's state reads them without a display.

#include <functional>
#include <string>

namespace vokra {

struct HandwritingBoardConfig {
  std::string language = "en-US";  // "zh-Hani" in Chinese dictation
  bool chineseDictation = false;   // shows 提交; nothing is recognised by itself after the pen is lifted
  bool busy = false;               // the owner is judging the answer: 提交 shows busy
  int cellCount = 1;
  bool showCloseButton = true;
  bool compact = false;
  std::function<void()> hintAction;  // none: no hint button on the board
};

struct HandwritingBoardCallbacks {
  // One cell: each recognition ("" when no ink is left or the board was cleared). Several cells: the
  // whole answer when 提交 completes.
  std::function<void(const std::string& text)> recognized;
  // Several cells: the answer so far; "" after clearing.
  std::function<void(const std::string& text)> previewChanged;
  std::function<void()> writingStarted;
  std::function<void()> penUp;
  std::function<std::string()> initialText;  // the answer's current text
  // Each returns whether the page handled the press; false leaves it to the board.
  std::function<bool()> submitPressed;
  std::function<bool()> undoPressed;
  std::function<void()> undone;   // after each undo step of the board
  std::function<void()> cleared;  // after 重写, and after undo took the last stroke outside dictation
  std::function<void()> closePressed;
  std::function<void()> recognitionFailed;
};

}  // namespace vokra
