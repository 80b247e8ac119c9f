#pragma once
// The handwriting board on screen: a drawing surface for the cell guides, the ink and a frosted bar,
// and a centred row of pill buttons over it. The surface forwards its pointer events to the canvas
// state; the board's logic lives in HandwritingBoardState.

#include <gtkmm.h>

#include <array>
#include <memory>

#include "app/state/handwriting/handwriting_board_state.h"
#include "app/state/handwriting/handwriting_canvas_state.h"
#include "app/widget/handwriting/handwriting_board.h"
#include "app/widget/handwriting/handwriting_painters.h"

namespace vokra {

class HandwritingBoardGtk final : public HandwritingBoard {
 public:
  HandwritingBoardGtk(HandwritingBoardConfig config, HandwritingBoardCallbacks callbacks,
                      HandwritingRecognizer& recognizer, Scheduler& scheduler);
  ~HandwritingBoardGtk() override;

  Gtk::Widget& widget() override { return _root; }
  void configure(const HandwritingBoardConfig& config) override;
  void clearHandwritingPreview() override { _state.clearHandwritingPreview(); }
  void clearBoard() override { _state.clearBoard(); }
  void clearBoardSilently() override { _state.clearBoardSilently(); }
  bool hasInk() const override { return _state.hasInk(); }

  HandwritingBoardState& state() { return _state; }
  HandwritingCanvasState& canvas() { return _canvas; }
  Gtk::DrawingArea& surface() { return _surface; }

  static const char* widgetName(HandwritingButton button);

 private:
  struct ButtonView {
    Gtk::Button button;
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 3};
    Gtk::DrawingArea icon;
    Gtk::Label label;
    Gtk::Spinner spinner;
  };

  void buildButton(HandwritingButton kind, const char* text);
  void restyle();
  void refresh();
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& rect);
  void ensureLayout();
  bool draw(const Cairo::RefPtr<Cairo::Context>& cr);
  void paintBar(const Cairo::RefPtr<Cairo::Context>& cr, const AppThemeConfig& palette, double height);
  void inkChanged();
  bool onPress(GdkEventButton* e);
  bool onMotion(GdkEventMotion* e);
  bool onRelease(GdkEventButton* e);

  HandwritingBoardState _state;
  HandwritingCanvasState _canvas;
  Gtk::Overlay _root;
  Gtk::DrawingArea _surface;
  std::array<std::unique_ptr<ButtonView>, 5> _buttons;
  int _laidOutWidth = -1, _laidOutHeight = -1;
  bool _layoutStale = true;
  InkPoint _lastRaw;
  std::uint64_t _finishedRevision = 0;
  HandwritingInkLayer _ink;
  HandwritingRect _liveBox;
  engine::Subscription _stateSub, _inkSub, _themeSub;
};

// Makes the app's boards: the platform's recognizer on the main loop.
void installHandwritingBoard();

}  // namespace vokra
