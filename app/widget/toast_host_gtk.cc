#include "app/widget/toast_host_gtk.h"

#include <gtkmm.h>

#include <cmath>
#include <optional>

#include "app/theme/ui/text_size.h"
#include "app/widget/frame/frame_paint.h"
#include "engine/driver.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

struct TypeLook {
  double r, g, b;  // background
  const char* glyph;
  const char* name;
};

TypeLook lookOf(ToastType t) {
  switch (t) {
    case ToastType::error: return {0.86, 0.24, 0.27, "✕", "error"};
    case ToastType::success: return {0.18, 0.62, 0.38, "✓", "success"};
    case ToastType::info: break;
  }
  return {0.20, 0.45, 0.85, "i", "info"};
}

using frame::roundedRect;

constexpr int kShadowBlur = 24;
constexpr int kShadowOffsetY = 8;
constexpr int kPadX = 16, kPadY = 14, kIcon = 22, kGap = 12;
// The close control: a small round badge on the card's top-left corner, standing out over its edge.
// It is the only part of a toast that takes a press: the rest of it lies over the page's own controls
// (the app bars' buttons sit at the same top end), which keep their clicks.
constexpr int kOverhang = 8;  // of the badge, past the card's top and left edges
constexpr double kBadgeRadius = 10;
constexpr double kBadgeCentre = kOverhang + 3;  // both coordinates, in the toast's own space

// One flat toast, drawn by hand so that the entry animation can slide and scale it. It has no window
// of its own, so it takes no press: they go to what lies under it.
class ToastPainter : public Gtk::Widget {
 public:
  ToastPainter(const Toast& toast, std::function<void()> onClose) : _toast(toast), _onClose(std::move(onClose)) {
    set_has_window(false);
    engine::driver::setDrawnText(gobj(), _toast.text);
    _layout = create_pango_layout(_toast.text);
    Pango::FontDescription font("NotoSansSC");
    font.set_absolute_size(pangoPx(14.5));
    _layout->set_font_description(font);
    Pango::AttrList attrs;
    auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(0.1 * PANGO_SCALE));
    attrs.insert(spacing);
    _layout->set_attributes(attrs);
    _layout->set_wrap(Pango::WRAP_WORD_CHAR);
    _layout->set_width((kToastWidth - 2 * kPadX - kIcon - kGap) * PANGO_SCALE);
    _layout->set_height(-3);  // at most three lines
    _layout->set_ellipsize(Pango::ELLIPSIZE_END);
    int tw = 0, th = 0;
    _layout->get_pixel_size(tw, th);
    _cardHeight = std::max(th, kIcon) + 2 * kPadY;
    set_size_request(kToastWidth + kOverhang, kOverhang + _cardHeight + kShadowBlur / 2 + kShadowOffsetY);
    add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      queue_draw();
      return !_drawn || progress() < 1.0;
    });
  }

  ~ToastPainter() override { _closeTimer.disconnect(); }
  void closeAfterDrawn(unsigned ms) { _closeAfterMs = ms; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (!_drawn) firstDrawn();
    engine::guardFrame("while drawing a toast", [&] { paint(cr); });
    return true;
  }

 private:
  double progress() const {
    if (!_drawn) return 0.0;
    return std::min(1.0, (g_get_monotonic_time() - _start) / 1000.0 / kToastEntryAnimation.count());
  }

  void firstDrawn() {
    _drawn = true;
    _start = g_get_monotonic_time();
    if (!_closeAfterMs) return;
    _closeTimer = Glib::signal_timeout().connect(
        [this] {
          _closeTimer = sigc::connection();  // ending now; nothing to disconnect
          _onClose();
          return false;
        },
        *_closeAfterMs);
  }

  void paint(const Cairo::RefPtr<Cairo::Context>& cr) {
    const auto frame = toastTransition(progress(), true);
    const double w = kToastWidth, h = _cardHeight;
    cr->translate(kOverhang + w / 2, kOverhang + h / 2 + frame.offsetFraction * h);
    cr->scale(frame.scale, frame.scale);
    cr->translate(-w / 2, -h / 2);
    // A soft shadow: black at 12 % spread over the blur in a few layers.
    for (int i = kShadowBlur / 2; i > 0; i -= 3) {
      roundedRect(cr, -i / 2.0, kShadowOffsetY - i / 2.0, w + i, h + i, 16 + i / 2.0);
      cr->set_source_rgba(0, 0, 0, 0.12 / (kShadowBlur / 6.0));
      cr->fill();
    }
    const auto look = lookOf(_toast.type);
    roundedRect(cr, 0, 0, w, h, 16);
    cr->set_source_rgb(look.r, look.g, look.b);
    cr->fill();
    // Icon disc with its glyph.
    cr->set_source_rgba(1, 1, 1, 0.25);
    cr->arc(kPadX + kIcon / 2.0, h / 2, kIcon / 2.0, 0, 2 * M_PI);
    cr->fill();
    auto glyph = create_pango_layout(look.glyph);
    Pango::FontDescription bold("Sans Bold");
    bold.set_absolute_size(pangoPx(13));
    glyph->set_font_description(bold);
    int gw = 0, gh = 0;
    glyph->get_pixel_size(gw, gh);
    cr->set_source_rgb(1, 1, 1);
    cr->move_to(kPadX + (kIcon - gw) / 2.0, (h - gh) / 2.0);
    glyph->show_in_cairo_context(cr);
    int tw = 0, th = 0;
    _layout->get_pixel_size(tw, th);
    cr->move_to(kPadX + kIcon + kGap, (h - th) / 2.0);
    _layout->show_in_cairo_context(cr);
    paintCloseBadge(cr);
  }

  // In the card's space: its top-left corner is the origin.
  static void paintCloseBadge(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double c = kBadgeCentre - kOverhang;
    cr->set_source_rgba(0, 0, 0, 0.18);
    cr->arc(c, c + 1, kBadgeRadius + 0.5, 0, 2 * M_PI);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->arc(c, c, kBadgeRadius, 0, 2 * M_PI);
    cr->fill();
    constexpr double arm = 3.6;
    cr->set_source_rgb(0.27, 0.31, 0.38);
    cr->set_line_width(1.8);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->move_to(c - arm, c - arm);
    cr->line_to(c + arm, c + arm);
    cr->move_to(c + arm, c - arm);
    cr->line_to(c - arm, c + arm);
    cr->stroke();
  }

  Toast _toast;
  std::function<void()> _onClose;
  Glib::RefPtr<Pango::Layout> _layout;
  int _cardHeight = 0;
  bool _drawn = false;
  gint64 _start = 0;
  std::optional<unsigned> _closeAfterMs;
  sigc::connection _closeTimer;
};

// The painted toast with its close badge, the one part that takes a press: an input window of the
// badge's size over its painted place.
class ToastWidget : public Gtk::Fixed {
 public:
  ToastWidget(Toast toast, std::function<void(ToastWidget*)> onClose)
      : _painter(toast, [this] { _onClose(this); }), _onClose(std::move(onClose)) {
    set_name(std::string("e2e_toast_") + lookOf(toast.type).name);
    put(_painter, 0, 0);
    _badge.set_name("e2e_toast_close");
    _badge.set_visible_window(false);
    const int size = static_cast<int>(2 * kBadgeRadius) + 2;
    _badge.set_size_request(size, size);
    _badge.add_events(Gdk::BUTTON_PRESS_MASK);
    _badge.signal_button_press_event().connect([this](GdkEventButton*) {
      _onClose(this);
      return true;
    });
    put(_badge, static_cast<int>(kBadgeCentre) - size / 2, static_cast<int>(kBadgeCentre) - size / 2);
    show_all();
  }
  // The toast closes itself this long after it was first drawn: a loop blocked before it was drawn
  // must not use up its time on screen.
  void closeAfterDrawn(unsigned ms) { _painter.closeAfterDrawn(ms); }

 private:
  ToastPainter _painter;
  Gtk::EventBox _badge;
  std::function<void(ToastWidget*)> _onClose;
};

}  // namespace

ToastHostGtk::ToastHostGtk(Gtk::Overlay& overlay)
    : _column(std::make_shared<Gtk::Box*>(Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8))) {
  Gtk::Box& column = **_column;
  column.set_name("toast_column");
  column.set_halign(Gtk::ALIGN_END);
  column.set_valign(Gtk::ALIGN_START);
  column.set_margin_top(16 - kOverhang);  // the cards themselves stand 16 from the top
  column.set_margin_end(16);
  overlay.add_overlay(column);
  overlay.set_overlay_pass_through(column, true);
  column.show();
  g_signal_connect_data(column.gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer slot) {
                          *static_cast<std::shared_ptr<Gtk::Box*>*>(slot)->get() = nullptr;
                        }),
                        new std::shared_ptr<Gtk::Box*>(_column),
                        +[](gpointer slot, GClosure*) { delete static_cast<std::shared_ptr<Gtk::Box*>*>(slot); },
                        GConnectFlags(0));
}

void ToastHostGtk::show(const Toast& toast) {
  if (!*_column) return;
  auto close = [column = _column](ToastWidget* w) {
    if (*column) (*column)->remove(*w);
    delete w;  // also stops its close timer
  };
  auto* widget = new ToastWidget(toast, close);
  (*_column)->pack_start(*widget, Gtk::PACK_SHRINK);
  widget->show();
  if (toast.displayTime) {
    widget->closeAfterDrawn(static_cast<unsigned>(std::max(1.0, toast.displayTime->count() * _timeScale)));
  }
}

}  // namespace vokra
