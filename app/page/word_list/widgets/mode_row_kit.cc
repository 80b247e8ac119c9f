/*
 * Builds the small widgets and text attributes that word rows are put together from, and turns a
 * widget into a target for a tap or a long press. The long press works through one hold record
 * shared by the press, timer, release and unmap handlers: the press arms it, the timer marks it as
 * fired, and the release reads that mark to decide whether the event goes on to the tap handling.
 */
#include "app/page/word_list/widgets/mode_row_kit.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "app/widget/before_next_frame.h"
#include "app/widget/tap_area.h"

namespace vokra::mode_row {

// Colour channels run from 0 to 255 and Pango wants 0 to 65535, hence the factor 257 (255 * 257 =
// 65535). Sizes and spacing are given in Pango units, so a size of 11 becomes 11 * 1024 = 11264.
Pango::AttrList looks(Color color, double size, Pango::Weight weight, double spacing) {
  Pango::AttrList list;
  auto fg = Pango::Attribute::create_attr_foreground(color.red() * 257, color.green() * 257, color.blue() * 257);
  list.insert(fg);
  if (color.alpha() < 255) {
    auto a = Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(color.alpha() * 257));
    list.insert(a);
  }
  auto sz = Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
  list.insert(sz);
  auto w = Pango::Attribute::create_attr_weight(weight);
  list.insert(w);
  if (spacing != 0) {
    auto ls = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(spacing * PANGO_SCALE));
    list.insert(ls);
  }
  return list;
}

Gtk::Label& textLabel(const std::string& text, Pango::AttrList attrs, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_attributes(attrs);
  l->set_name(name);
  l->set_xalign(0);
  return *l;
}

namespace {

// How long a press is held, unmoved, before it is a long press.
constexpr auto kLongPressDelay = std::chrono::milliseconds(500);

struct HoldState {
  double x = 0, y = 0;
  bool fired = false;
  sigc::connection timer;
};

// Whether button 1 is still down within the tap slop of (x, y), as the pointer is now: a slide that a
// gesture above took never shows its motion to the area.
bool stillHeldAt(Gtk::Widget& area, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(area.gobj()));
  if (!window) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  int rootX = 0, rootY = 0;
  GdkModifierType mask{};
  // The press is compared in root coordinates as well, so a row that scrolls under a still pointer
  // does not count as movement.
  gdk_device_get_position(pointer, nullptr, &rootX, &rootY);
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0 && std::hypot(rootX - x, rootY - y) <= kTapSlop;
}

}  // namespace

Gtk::EventBox& tapTarget(Gtk::Widget& child, std::function<void()> onTap, std::function<void()> onLong,
                       const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->add(child);
  if (onLong) {
    // Connected before the tap's own handlers, so that the release of a long press is not a tap too.
    auto hold = std::make_shared<HoldState>();
    box->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    box->signal_button_press_event().connect([box, hold, onLong](GdkEventButton* e) {
      if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return false;
      // A press whose release never came here may have left a timer running; it is dropped first,
      // because overwriting the record would lose its connection.
      hold->timer.disconnect();
      *hold = {e->x_root, e->y_root, false, {}};
      hold->timer = Glib::signal_timeout().connect(
          [box, hold, onLong] {
            if (!stillHeldAt(*box, hold->x, hold->y)) return false;
            hold->fired = true;
            runBeforeNextFrame(onLong);
            return false;
          },
          static_cast<unsigned>(kLongPressDelay.count()));
      return false;
    });
    box->signal_button_release_event().connect([hold](GdkEventButton* e) {
      if (e->button != 1) return false;
      hold->timer.disconnect();
      // Reads the mark and clears it in one step: true after a long press ends the release here,
      // and false lets an ordinary one go on.
      return std::exchange(hold->fired, false);
    });
    // The timer holds a bare pointer to the box, so it must not go on once the row leaves the
    // screen.
    box->signal_unmap().connect([hold] { hold->timer.disconnect(); });
  }
  makeCardTappable(*box, [fn = std::move(onTap)] {
    if (fn) fn();
  });
  return *box;
}

Gtk::Widget& aiJudgingBadge() {
  auto* badge = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  badge->set_name("e2e_word_ai_judging");
  badge->set_halign(Gtk::ALIGN_START);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(10, 10);
  spinner->start();
  badge->pack_start(*spinner, false, false);
  badge->pack_start(textLabel("AI判定中...", looks(kAiPurple, 11), "e2e_word_ai_judging_text"), false, false);
  return *badge;
}

}  // namespace vokra::mode_row
