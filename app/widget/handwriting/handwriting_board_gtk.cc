/*
 * Puts the board state and the canvas state on screen as a GTK overlay, with one drawing surface
 * below and five buttons above it. Pointer events go from the surface to _canvas; changes come
 * back through three subscriptions, which refresh the buttons, repaint the ink or restyle for the
 * theme. Geometry is worked out lazily by ensureLayout(), which placing, drawing and pressing call
 * first, so all three use the same layout. The buttons are all built once, and refresh() then
 * shows those the current config asks for.
 */
#include "app/widget/handwriting/handwriting_board_gtk.h"

#include <algorithm>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/handwriting/handwriting_painters.h"

namespace vokra {

namespace {

constexpr HandwritingButton kAllButtons[] = {HandwritingButton::rewrite, HandwritingButton::undo,
                                              HandwritingButton::submit, HandwritingButton::close,
                                              HandwritingButton::hint};

// GLib gives microseconds; the canvas is handed milliseconds.
std::int64_t wallClockMs() { return g_get_real_time() / 1000; }

// The enumerator's value is the slot in _buttons, so the values must stay within 0 to 4.
int indexOf(HandwritingButton b) { return static_cast<int>(b); }

}  // namespace

const char* HandwritingBoardGtk::widgetName(HandwritingButton button) {
  switch (button) {
    case HandwritingButton::rewrite: return "e2e_handwriting_rewrite";
    case HandwritingButton::undo: return "e2e_handwriting_undo";
    case HandwritingButton::submit: return "e2e_handwriting_submit";
    case HandwritingButton::close: return "e2e_handwriting_close";
    case HandwritingButton::hint: return "e2e_handwriting_hint";
  }
  return "";
}

// _state is declared before _canvas because the canvas is built on it. The buttons must be built
// before restyle() and refresh() run, since both dereference each entry of _buttons.
HandwritingBoardGtk::HandwritingBoardGtk(HandwritingBoardConfig config, HandwritingBoardCallbacks callbacks,
                                         HandwritingRecognizer& recognizer, Scheduler& scheduler)
    : _state(std::move(config), std::move(callbacks), recognizer, scheduler, appLogger()),
      _canvas(_state, scheduler, appLogger()) {
  _root.set_name("e2e_handwriting_board");
  _surface.set_name("e2e_handwriting_surface");
  _surface.set_hexpand(true);
  _surface.set_vexpand(true);
  // A drawing area gets no button or motion events unless it asks for them.
  _surface.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  _surface.signal_draw().connect(sigc::mem_fun(*this, &HandwritingBoardGtk::draw));
  _surface.signal_button_press_event().connect(sigc::mem_fun(*this, &HandwritingBoardGtk::onPress));
  _surface.signal_motion_notify_event().connect(sigc::mem_fun(*this, &HandwritingBoardGtk::onMotion));
  _surface.signal_button_release_event().connect(sigc::mem_fun(*this, &HandwritingBoardGtk::onRelease));
  // After a broken grab the release may never arrive, so the stroke in progress is cancelled here
  // instead of being left open.
  _surface.signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
    if (auto pointer = _canvas.activePointer()) _canvas.pointerCancel(*pointer);
    return false;
  });
  _root.add(_surface);

  buildButton(HandwritingButton::rewrite, "重写");
  buildButton(HandwritingButton::undo, "回退");
  buildButton(HandwritingButton::submit, "提交");
  buildButton(HandwritingButton::close, "关闭");
  buildButton(HandwritingButton::hint, "提示");

  // The false connects ahead of the overlay's own handler, which would otherwise place the buttons
  // by their alignment.
  _root.signal_get_child_position().connect(sigc::mem_fun(*this, &HandwritingBoardGtk::placeChild), false);
  _stateSub = _state.listen([this] { refresh(); });
  _inkSub = _state.controller().listen([this] { inkChanged(); });
  // The CSS has the colours written into it and must be rebuilt; the surface reads the palette
  // while drawing, so a redraw is enough there.
  _themeSub = DarkMode::instance().listen([this] {
    restyle();
    _surface.queue_draw();
  });
  // This passes over the buttons, which are marked no_show_all; refresh() below makes the right
  // ones visible.
  _root.show_all();
  restyle();
  refresh();
}

// Members go in reverse order of declaration: subscriptions first, then the widgets, then _canvas,
// and last the _state it was given.
HandwritingBoardGtk::~HandwritingBoardGtk() = default;

void HandwritingBoardGtk::configure(const HandwritingBoardConfig& config) {
  // Compared before _state.configure() replaces the old config; afterwards there would be no
  // difference left to see.
  const bool relayout = config.compact != _state.config().compact ||
                        HandwritingLayout::buttonsFor(config) != HandwritingLayout::buttonsFor(_state.config());
  _state.configure(config);
  if (relayout) {
    // The board may keep its size while its buttons change, and ensureLayout() would then skip the
    // work without this flag.
    _layoutStale = true;
    restyle();
    _root.queue_resize();
  }
}

void HandwritingBoardGtk::buildButton(HandwritingButton kind, const char* text) {
  auto view = std::make_unique<ButtonView>();
  view->button.set_name(widgetName(kind));
  view->button.set_relief(Gtk::RELIEF_NONE);
  // A tap leaves the keyboard focus where it was, for example in a text entry.
  view->button.set_focus_on_click(false);
  view->label.set_text(text);
  view->icon.set_halign(Gtk::ALIGN_CENTER);
  // The raw icon pointer stays good because the view lives on the heap: moving its unique_ptr into
  // _buttons does not move the widgets.
  view->icon.signal_draw().connect([kind, icon = &view->icon](const Cairo::RefPtr<Cairo::Context>& cr) {
    paintHandwritingIcon(cr, kind, icon->get_allocated_width(), currentPalette().textSecondary);
    return true;
  });
  view->box.set_valign(Gtk::ALIGN_CENTER);
  view->box.set_halign(Gtk::ALIGN_CENTER);
  view->box.pack_start(view->icon, Gtk::PACK_SHRINK);
  view->box.pack_start(view->spinner, Gtk::PACK_SHRINK);
  view->box.pack_start(view->label, Gtk::PACK_SHRINK);
  // Set before the box's show_all() below, so an idle spinner stays hidden.
  view->spinner.set_no_show_all(true);
  view->button.add(view->box);
  // A tap gives the haptic pulse (none on this desktop) and runs the action; a busy button takes none.
  view->button.signal_clicked().connect([this, kind] {
    if (kind == HandwritingButton::submit && _state.submitBusy()) return;
    _canvas.press(kind);
  });
  // Which buttons show is the board's choice, not a show_all of the page around it.
  view->box.show_all();
  view->button.set_no_show_all(true);
  _root.add_overlay(view->button);
  _buttons[indexOf(kind)] = std::move(view);
}

void HandwritingBoardGtk::restyle() {
  const auto palette = currentPalette();
  const bool compact = _state.config().compact;
  // The height is used here only for the corner radius: 30, 56 and 65 give 15, 28 and 32 px, the
  // last cut down from 32.5.
  const double h = compact ? 30 : (_root.get_allocated_width() > 0 && _root.get_allocated_width() < 500 ? 56 : 65);
  const Color fill = palette.isDark ? Color(0xFF2A2F3A).withOpacity(0.72) : Color(0xFFFFFFFF).withOpacity(0.72);
  const Color border = palette.isDark ? Color(0xFFFFFFFF).withOpacity(0.16) : Color(0xFF000000).withOpacity(0.10);
  // Zero padding and minimum sizes let a button shrink to the slot the layout gives it instead of
  // the theme's larger minimum.
  std::string css = "padding: 0; margin: 0; min-width: 0; min-height: 0; background-image: none; "
                    "background-color: " + cssColor(fill) + "; border: 0.8px solid " + cssColor(border) +
                    "; border-radius: " + std::to_string(static_cast<int>(h / 2)) + "px; ";
  css += compact ? "box-shadow: none;" : "box-shadow: 0 2px 6px " + cssColor(Color(0xFF000000).withOpacity(0.10)) + ";";
  for (auto& view : _buttons) {
    setWidgetCss(view->button, css);
    setWidgetCss(view->label, "color: " + cssColor(palette.textSecondary) + "; " + fontSizeCss(11.5) +
                                  " font-weight: 500;");
    const int iconSize = compact ? 16 : 20;
    view->icon.set_size_request(iconSize, iconSize);
    view->spinner.set_size_request(compact ? 14 : 20, compact ? 14 : 20);
    view->label.set_no_show_all(true);
    // Compact buttons show the icon alone; their short height has no room set aside for text.
    view->label.set_visible(!compact);
    view->icon.queue_draw();
  }
}

// Brings the buttons in line with the config and the busy flag. While a submit is busy the spinner
// takes the icon's place on that button, and it is stopped when idle so that it asks for no
// frames.
void HandwritingBoardGtk::refresh() {
  const auto shown = HandwritingLayout::buttonsFor(_state.config());
  for (HandwritingButton kind : kAllButtons) {
    auto& view = *_buttons[indexOf(kind)];
    const bool visible = std::find(shown.begin(), shown.end(), kind) != shown.end();
    view.button.set_visible(visible);
    const bool busy = kind == HandwritingButton::submit && _state.submitBusy();
    view.icon.set_no_show_all(true);
    view.icon.set_visible(!busy);
    view.spinner.set_visible(busy);
    if (busy) view.spinner.start(); else view.spinner.stop();
  }
  _surface.queue_draw();  // the active cell
}

// Whichever of placeChild(), draw() and onPress() comes first after a change does the work; the
// others return at once because the size matches and the flag is clear.
void HandwritingBoardGtk::ensureLayout() {
  const int w = _root.get_allocated_width(), h = _root.get_allocated_height();
  if (!_layoutStale && w == _laidOutWidth && h == _laidOutHeight) return;
  // The corner radius depends on which side of 500 the width lies. The initial -1 counts as
  // narrow, so a first layout at 800 restyles, while going from 800 to 900 does not.
  const bool narrowChanged = (w < 500) != (_laidOutWidth < 500);
  _laidOutWidth = w;
  _laidOutHeight = h;
  _layoutStale = false;
  _canvas.layout(w, h);
  if (narrowChanged) restyle();
}

// Gives each button the rectangle of its slot. One without a slot gets an empty rectangle but
// still returns true, so the overlay does not fall back to its default placement; false is for
// children that are not these buttons.
bool HandwritingBoardGtk::placeChild(Gtk::Widget* child, Gdk::Rectangle& rect) {
  ensureLayout();
  const auto& layout = _canvas.currentLayout();
  for (HandwritingButton kind : kAllButtons) {
    if (child != &_buttons[indexOf(kind)]->button) continue;
    rect = Gdk::Rectangle(0, 0, 0, 0);
    // Adding 0.5 before the cast rounds to the nearest pixel: 12.6 becomes 13 and 12.4 becomes 12.
    for (const auto& slot : layout.buttons)
      if (slot.button == kind)
        rect = Gdk::Rectangle(static_cast<int>(slot.rect.x + 0.5), static_cast<int>(slot.rect.y + 0.5),
                              static_cast<int>(slot.rect.width + 0.5), static_cast<int>(slot.rect.height + 0.5));
    return true;
  }
  return false;
}

bool HandwritingBoardGtk::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  ensureLayout();
  const auto palette = currentPalette();
  const auto& layout = _canvas.currentLayout();
  // The guides go down first so that the ink covers them.
  HandwritingGuidePainter::paint(cr, _surface.get_allocated_width(), _surface.get_allocated_height(),
                                 _state.cellCount(), _state.activeCell(), layout.guideInset, palette.isDark,
                                 palette.primary);
  _ink.paint(cr, _state.controller(), palette.primary, _surface.get_allocated_width(),
             _surface.get_allocated_height());
  if (layout.barHeight > 0) paintBar(cr, palette, layout.barHeight);
  return true;
}

// Over the ink and under the buttons; it takes no input of its own, so a stroke may start on it
// anywhere outside the buttons.
void HandwritingBoardGtk::paintBar(const Cairo::RefPtr<Cairo::Context>& cr, const AppThemeConfig& palette,
                                   double height) {
  const double w = _surface.get_allocated_width();
  const double top = _surface.get_allocated_height() - height;
  // An 8 px shade fades in from nothing down to the bar's top edge.
  auto shade = Cairo::LinearGradient::create(0, top - 8, 0, top);
  shade->add_color_stop_rgba(0, 0, 0, 0, 0);
  shade->add_color_stop_rgba(1, 0, 0, 0, palette.isDark ? 0.18 : 0.05);
  cr->set_source(shade);
  cr->rectangle(0, top - 8, w, 8);
  cr->fill();
  setSourceColor(cr, palette.isDark ? Color(0xFF1F2430) : Color(0xFFFFFFFF), 0.62);
  cr->rectangle(0, top, w, height);
  cr->fill();
  setSourceColor(cr, palette.isDark ? Color(0x33FFFFFF) : Color(0x1A000000));
  cr->set_line_width(0.8);
  // Half the line width of 0.8, so the hairline lies wholly inside the bar.
  cr->move_to(0, top + 0.4);
  cr->line_to(w, top + 0.4);
  cr->stroke();
}

// A move repaints only the box around the newest segment; a finished, undone or cleared stroke all.
void HandwritingBoardGtk::inkChanged() {
  const auto& controller = _state.controller();
  const HandwritingRect box = HandwritingInkPainter::liveBox(controller);
  // In these cases the whole set of finished strokes may differ, so a small box would leave stale
  // ink behind.
  if (controller.finishedRevision() != _finishedRevision || !controller.drawing()) {
    _finishedRevision = controller.finishedRevision();
    _surface.queue_draw();
  } else {
    // The old box is repainted too, because the tail drawn ahead of the last point has moved and
    // must be erased. An empty box has no width and is skipped.
    for (const auto& r : {_liveBox, box})
      if (r.width > 0)
        _surface.queue_draw_area(static_cast<int>(r.x) - 1, static_cast<int>(r.y) - 1,
                                 static_cast<int>(r.width) + 3, static_cast<int>(r.height) + 3);
  }
  // Stored after a full redraw as well, so the next move starts from the right box.
  _liveBox = box;
}

bool HandwritingBoardGtk::onPress(GdkEventButton* e) {
  if (e->type != GDK_BUTTON_PRESS) return true;  // the double- and triple-press echoes
  // The stroke must start against the current cells, even if the size changed since the last draw.
  ensureLayout();
  _lastRaw = {e->x, e->y};
  // onRelease() passes the same button number to pointerUp(), which lets a release be matched with
  // its press.
  _canvas.pointerDown(static_cast<int>(e->button), {e->x, e->y}, wallClockMs());
  return true;
}

// Motion without an active pointer is plain hovering and is left to others. The movement is
// measured from the last raw position: from (10, 10) to (13, 14) it is (3, 4).
bool HandwritingBoardGtk::onMotion(GdkEventMotion* e) {
  const auto pointer = _canvas.activePointer();
  if (!pointer) return false;
  const InkPoint position{e->x, e->y};
  const InkPoint movement{position.x - _lastRaw.x, position.y - _lastRaw.y};
  _lastRaw = position;
  _canvas.pointerMove(*pointer, position, movement, wallClockMs());
  return true;
}

bool HandwritingBoardGtk::onRelease(GdkEventButton* e) {
  _canvas.pointerUp(static_cast<int>(e->button));
  return true;
}

// Must run before the first makeHandwritingBoard(), which returns null while no factory is
// installed.
void installHandwritingBoard() {
  installHandwritingBoardFactory([](HandwritingBoardConfig config, HandwritingBoardCallbacks callbacks) {
    return std::make_unique<HandwritingBoardGtk>(std::move(config), std::move(callbacks),
                                                 HandwritingRecognizer::platform(), Scheduler::mainLoop());
  });
}

}  // namespace vokra
