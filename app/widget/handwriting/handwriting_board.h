#pragma once
// The handwriting input that study screens embed. The board itself (ink, cells, recognition) is built by
// the handwriting subsystem, which installs its factory at start-up; until one is installed,
// makeHandwritingBoard returns null and screens leave the board area empty, so typing still works.

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Gtk {
class Widget;
}

namespace vokra {

struct HandwritingBoardConfig {
  std::string language = "en-US";  // "zh-Hani" in Chinese dictation
  bool chineseDictation = false;
  bool busy = false;
  int cellCount = 1;
  bool showCloseButton = true;
  bool compact = false;
  std::function<void()> hintAction;  // none: no hint button on the board
};

struct HandwritingBoardCallbacks {
  std::function<void(const std::string& text)> recognized;
  std::function<void(const std::string& text)> previewChanged;
  std::function<void()> writingStarted;
  std::function<std::string()> initialText;  // the answer's current text
  // Each returns whether the page handled the press; false leaves it to the board.
  std::function<bool()> submitPressed;
  std::function<bool()> undoPressed;
  std::function<void()> closePressed;
  std::function<void()> recognitionFailed;
};

class HandwritingBoard {
 public:
  virtual ~HandwritingBoard() = default;
  virtual Gtk::Widget& widget() = 0;
  // New inputs for a board already on screen (busy flag, language, cells); its ink is kept.
  virtual void configure(const HandwritingBoardConfig& config) = 0;
  // Cancels the preview timer and empties the recognised-text preview (several cells: the ink too).
  virtual void clearHandwritingPreview() = 0;
  // True while the board holds strokes or any recognised text.
  virtual bool hasInk() const = 0;
};

using HandwritingBoardFactory =
    std::function<std::unique_ptr<HandwritingBoard>(HandwritingBoardConfig, HandwritingBoardCallbacks)>;

inline HandwritingBoardFactory& handwritingBoardFactory() {
  static HandwritingBoardFactory factory;
  return factory;
}

// Installed once by the handwriting subsystem (and by tests, which reset it to {} when done).
inline void installHandwritingBoardFactory(HandwritingBoardFactory factory) {
  handwritingBoardFactory() = std::move(factory);
}

inline std::unique_ptr<HandwritingBoard> makeHandwritingBoard(HandwritingBoardConfig config,
                                                              HandwritingBoardCallbacks callbacks) {
  auto& factory = handwritingBoardFactory();
  return factory ? factory(std::move(config), std::move(callbacks)) : nullptr;
}

}  // namespace vokra
