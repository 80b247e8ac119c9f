#include "app/page/word_list/widgets/mode_row_kit.h"

#include <memory>

#include "app/widget/before_next_frame.h"

namespace vokra::mode_row {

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

Gtk::Widget& tapTarget(Gtk::Widget& child, std::function<void()> onTap, std::function<void()> onLong,
                       const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->set_visible_window(false);
  box->add(child);
  box->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  auto press = std::make_shared<guint32>(0);
  box->signal_button_press_event().connect([press](GdkEventButton* e) {
    if (e->button == 1 && e->type == GDK_BUTTON_PRESS) *press = e->time;
    return false;
  });
  box->signal_button_release_event().connect([press, onTap, onLong](GdkEventButton* e) {
    if (e->button != 1) return false;
    const bool longPress = *press != 0 && e->time != GDK_CURRENT_TIME && e->time - *press >= 500;
    runBeforeNextFrame([onTap, onLong, longPress] {
      if (longPress && onLong)
        onLong();
      else if (!longPress && onTap)
        onTap();
    });
    return true;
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
