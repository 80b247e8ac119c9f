#pragma once
// The handwriting board over the word list in the handwriting drill: from `top` down to the bottom,
// the full width but a free strip at the right (its hairline marks the board's edge) through which the
// list stays touchable, and the warning panel when the learner wrote another local word. The board is
// transparent, so the list shows beneath the ink; it comes from makeHandwritingBoard and may be absent,
// in which case the overlay shows only the warning. The logic is HandwritingOverlayState.

#include <gtkmm.h>

#include <memory>

#include "app/state/word_list/handwriting_overlay_state.h"
#include "app/widget/handwriting/handwriting_board.h"

namespace vokra {

class HandwritingOverlay : public Gtk::Overlay {
 public:
  HandwritingOverlay(bool isDark, double top, std::shared_ptr<HandwritingOverlayState> state);
  ~HandwritingOverlay() override;

  HandwritingOverlayState& state() { return *_state; }
  HandwritingBoard* board() { return _board.get(); }
  double top() const { return _top; }
  // The rectangle it takes in a parent of `width` × `height`: below `top`, without the free strip.
  Gdk::Rectangle area(int width, int height) const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void refresh();

  std::shared_ptr<HandwritingOverlayState> _state;
  bool _isDark;
  double _top;
  std::unique_ptr<HandwritingBoard> _board;
  Gtk::Box _base{Gtk::ORIENTATION_VERTICAL};
  Gtk::EventBox _warning;
  Gtk::Label _warningTitle;
  Gtk::Label _warningMeaning;
  engine::Subscription _stateSubscription;
  double _shownInset = -1;
};

}  // namespace vokra
