#pragma once
// The handwriting input that study screens embed. The board itself (ink, cells, recognition) is built by
// the handwriting subsystem, which installs its factory at start-up (installHandwritingBoard); without
// one, makeHandwritingBoard returns null and screens leave the board area empty, so typing still works.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/state/handwriting/handwriting_board_inputs.h"

namespace Gtk {
class Widget;
}

namespace vokra {

class HandwritingBoard {
 public:
  virtual ~HandwritingBoard() = default;
  virtual Gtk::Widget& widget() = 0;
  // New inputs for a board already on screen (busy flag, language, cells); its ink is kept.
  virtual void configure(const HandwritingBoardConfig& config) = 0;
  // Cancels the preview timer and empties the recognised-text preview (several cells: the ink too).
  virtual void clearHandwritingPreview() = 0;
  // 重写's reset: ink, texts and cell; then the owner hears "" (one cell) or an empty preview.
  virtual void clearBoard() {}
  // Drops the ink and any recognition in flight without telling the owner.
  virtual void clearBoardSilently() {}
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
