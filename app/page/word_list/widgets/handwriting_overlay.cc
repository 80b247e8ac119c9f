/*
 * Lays a writing board and a warning panel over each other and ties both to one shared state
 * object. Board events go into the state; the state notifies back, and refresh() then updates the
 * warning and asks the parent for a new placement when the free strip has changed. The state can
 * also reach the board, through a clearer that the constructor installs and the destructor
 * removes. Presses that close the board, drop the warning or open the word are put off with
 * runBeforeNextFrame, so the widgets involved are not changed inside their own event handler.
 */
#include "app/page/word_list/widgets/handwriting_overlay.h"

#include "app/page/word_list/widgets/mode_row_kit.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

constexpr Color kOrangeAccent{0xFFFFAB40};

// The warning's dark panel: black at 80 %, radius 10, an orange border at 50 %, a soft shadow.
class WarningPanel : public Gtk::Box {
 public:
  WarningPanel() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4) { set_app_paintable(true); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The shadow has the panel's size but sits 1.5 px further right and 2.5 px lower, so just
    // those edges show beyond the panel. Both shapes are 4 px smaller than the allocation to leave
    // room for it.
    frame::roundedRect(cr, 2, 3, w - 4, h - 4, 10);
    frame::setSource(cr, Color(0xFF000000).withOpacity(0.25));
    cr->fill();
    // The half-pixel origin centres the 1 px border on a pixel column and row, which keeps its top
    // and left lines sharp. fill_preserve keeps this path for the stroke below.
    frame::roundedRect(cr, 0.5, 0.5, w - 4, h - 4, 10);
    frame::setSource(cr, Color(0xFF000000).withOpacity(0.8));
    cr->fill_preserve();
    frame::setSource(cr, kOrangeAccent.withOpacity(0.5));
    cr->set_line_width(1);
    cr->stroke();
    return Gtk::Box::on_draw(cr);
  }
};

// The pixel size set here overrides the menu icon size. The image is managed, so the container it
// is packed into takes ownership of it.
Gtk::Image& icon(const char* name, const std::string& widgetName) {
  auto* i = Gtk::make_managed<Gtk::Image>();
  i->set_from_icon_name(name, Gtk::ICON_SIZE_MENU);
  i->set_pixel_size(14);
  i->set_name(widgetName);
  i->override_color(Gdk::RGBA("#FFAB40"));
  return *i;
}

}  // namespace

// The state must not be null: it is used throughout without a check. The order matters at the end:
// the widgets are built and the board clearer is set before the state is listened to, and a first
// refresh() then shows what the state already holds.
HandwritingOverlay::HandwritingOverlay(bool isDark, double top, std::shared_ptr<HandwritingOverlayState> state)
    : _state(std::move(state)), _isDark(isDark), _top(top) {
  set_name("e2e_handwriting_overlay");
  set_app_paintable(true);
  add(_base);

  HandwritingBoardConfig config;
  config.language = "en-US";
  config.cellCount = 1;
  config.chineseDictation = false;
  config.busy = false;
  config.showCloseButton = true;
  config.compact = false;
  // Board and warning handlers hold the state weakly, so they neither keep it alive nor touch it
  // once it is gone; a late call simply does nothing. While a handler runs, the locked pointer
  // keeps the state alive.
  std::weak_ptr<HandwritingOverlayState> weak = _state;
  config.hintAction = [weak] {
    if (auto s = weak.lock()) s->onHintPressed();
  };
  HandwritingBoardCallbacks callbacks;
  callbacks.recognized = [weak](const std::string& text) {
    if (auto s = weak.lock()) s->onRecognized(text);
  };
  callbacks.writingStarted = [weak] {
    if (auto s = weak.lock()) s->onStartWriting();
  };
  callbacks.penUp = [weak] {
    if (auto s = weak.lock()) s->onPenUp();
  };
  callbacks.undone = [weak] {
    if (auto s = weak.lock()) s->clearHints();
  };
  callbacks.cleared = [weak] {
    if (auto s = weak.lock()) s->clearHints();
  };
  // The board runs its own close; the page then hides the overlay once the press is over.
  callbacks.closePressed = [weak] {
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) s->onClosePressed();
    });
  };
  _board = makeHandwritingBoard(std::move(config), std::move(callbacks));
  if (_board) {
    _board->widget().set_vexpand(true);
    _base.pack_start(_board->widget(), true, true);
  }
  // This captures the overlay itself, not a weak pointer, so the destructor has to take the
  // clearer back before the overlay goes.
  _state->setBoardClearer([this] {
    if (_board) _board->clearBoardSilently();
  });

  // The warning: a tap on the close icon drops it, a tap anywhere else opens the word.
  auto* panel = Gtk::make_managed<WarningPanel>();
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  first->pack_start(icon("dialog-information-symbolic", "e2e_handwriting_warning_icon"), false, false);
  _warningTitle.set_name("e2e_handwriting_warning_title");
  _warningTitle.set_xalign(0);
  _warningTitle.set_ellipsize(Pango::ELLIPSIZE_END);
  auto title = mode_row::looks(kOrangeAccent, 13, Pango::WEIGHT_BOLD);
  _warningTitle.set_attributes(title);
  first->pack_start(_warningTitle, true, true);
  first->pack_start(icon("go-next-symbolic", "e2e_handwriting_warning_open"), false, false);
  auto* close = Gtk::make_managed<Gtk::EventBox>();
  close->set_name("e2e_handwriting_warning_close");
  close->set_visible_window(false);
  close->add(icon("window-close-symbolic", "e2e_handwriting_warning_close_icon"));
  close->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  close->signal_button_release_event().connect([weak](GdkEventButton* e) {
    if (e->button != 1) return false;
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) s->dismissWarning();
    });
    // Returning true stops the release here. Without it the event would travel up to the warning's
    // own handler, and closing the warning would also open the word.
    return true;
  });
  first->pack_start(*close, false, false);
  first->set_margin_start(12);
  first->set_margin_end(12);
  first->set_margin_top(12);
  panel->pack_start(*first, false, false);
  _warningMeaning.set_name("e2e_handwriting_warning_meaning");
  _warningMeaning.set_xalign(0);
  _warningMeaning.set_margin_start(12 + 22);
  _warningMeaning.set_margin_end(12);
  _warningMeaning.set_margin_bottom(12);
  _warningMeaning.set_line_wrap(true);
  _warningMeaning.set_lines(2);
  _warningMeaning.set_ellipsize(Pango::ELLIPSIZE_END);
  auto meaning = mode_row::looks(Color(0xFFFFFFFF).withOpacity(0.9), 12, Pango::WEIGHT_NORMAL);
  _warningMeaning.set_attributes(meaning);
  panel->pack_start(_warningMeaning, false, false);
  _warning.set_name("e2e_handwriting_warning");
  _warning.set_visible_window(false);
  _warning.add(*panel);
  _warning.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  _warning.signal_button_release_event().connect([weak](GdkEventButton* e) {
    if (e->button != 1) return false;
    runBeforeNextFrame([weak] {
      if (auto s = weak.lock()) s->openSimilarWord();
    });
    return true;
  });
  _warning.set_valign(Gtk::ALIGN_START);
  _warning.set_halign(Gtk::ALIGN_FILL);
  _warning.set_margin_start(12);
  _warning.set_margin_top(10);
  _warning.set_margin_end(12);
  // Keeps a show_all() on a parent from revealing an empty warning; refresh() alone decides on its
  // visibility. Since show() does not reach into children, the panel's contents are shown once
  // here beforehand.
  _warning.set_no_show_all(true);
  panel->show_all();
  add_overlay(_warning);

  _stateSubscription = _state->listen([this] { refresh(); });
  _base.show_all();
  refresh();
}

HandwritingOverlay::~HandwritingOverlay() {
  // Unsubscribing comes first, so that a notification raised by the calls below cannot run
  // refresh() on an overlay being destroyed. The state is disposed here even if others still share
  // it, so one state serves one overlay.
  _stateSubscription.reset();
  _state->setBoardClearer({});
  _state->dispose();
}

// Top and inset are cut to whole pixels, and both sizes stay at 1 or more even when the parent is
// smaller than the inset or top. For example, a 400 × 700 parent with top 100.5 and inset 64 gives
// x 0, y 100, 336 wide and 600 high.
Gdk::Rectangle HandwritingOverlay::area(int width, int height) const {
  const int top = static_cast<int>(_top);
  const int inset = static_cast<int>(_state->rightInset());
  return Gdk::Rectangle(0, top, std::max(1, width - inset), std::max(1, height - top));
}

void HandwritingOverlay::refresh() {
  const auto& similar = _state->similarWord();
  if (similar) {
    _warningTitle.set_text(_state->warningTitle());
    _warningMeaning.set_text(_state->warningMeaning());
    _warning.show();
  } else {
    _warning.hide();
  }
  // During construction there is no parent yet, so the inset is just recorded. Later notifications
  // that leave it unchanged cost a redraw but no new layout of the parent.
  if (_shownInset != _state->rightInset()) {
    _shownInset = _state->rightInset();
    // The parent places this overlay by its area; a new strip asks it to place it again.
    if (auto* parent = get_parent()) parent->queue_resize();
  }
  queue_draw();
}

bool HandwritingOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The children are drawn first so that the hairline lies on top of them, in the last pixel
  // column. With no strip there is no edge to mark.
  const bool ok = Gtk::Overlay::on_draw(cr);
  if (_state->rightInset() > 0) {
    const double w = get_allocated_width(), h = get_allocated_height();
    frame::setSource(cr, (_isDark ? Color(0xFFFFFFFF) : Color(0xFF000000)).withOpacity(0.06));
    cr->rectangle(w - 1, 0, 1, h);
    cr->fill();
  }
  return ok;
}

}  // namespace vokra
