/*
 * Draws a chevron on a flat button and ties its visibility to the navigator. A stack notification
 * runs update(), and a click asks again whether a page is left before it pops.
 */
#include "app/widget/frame/page_back_button.h"

#include "app/widget/frame/frame_paint.h"

namespace vokra {

PageBackButton::PageBackButton(Color color, double size, PageNavigator* navigator)
    : _color(color), _size(size), _navigator(navigator) {
  set_name("e2e_page_back");
  set_relief(Gtk::RELIEF_NONE);
  // Keeps a show_all() on the surrounding page from revealing the arrow; update() alone decides
  // that.
  set_no_show_all(true);
  set_size_request(static_cast<int>(size) + 8, static_cast<int>(size) + 8);  // padded by 4
  set_tooltip_text("返回");
  get_style_context()->add_class("page-back-button");
  // The arrow's own 4 of padding is all the room it takes.
  static const auto css = [] {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data("button.page-back-button { padding: 0; min-width: 0; min-height: 0; border: none; }");
    return provider;
  }();
  get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  signal_clicked().connect([this] {
    if (_navigator && _navigator->hasPreviousPage()) _navigator->pop();
  });
  if (_navigator) _subscription = _navigator->listen([this] { update(); });
  // The listener covers later changes; this call sets the visibility for the stack as it stands
  // now. With a null navigator the button stays hidden.
  update();
}

void PageBackButton::update() { set_visible(_navigator && _navigator->hasPreviousPage()); }

bool PageBackButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Button::on_draw(cr);  // the hover and press feedback
  const double w = get_allocated_width(), h = get_allocated_height();
  // The rounded narrow chevron.
  const double s = _size;
  cr->save();
  cr->translate((w - s) / 2, (h - s) / 2);
  cr->move_to(s * 0.62, s * 0.18);
  cr->line_to(s * 0.30, s * 0.5);
  cr->line_to(s * 0.62, s * 0.82);
  frame::setSource(cr, _color);
  // A size of 20 gives a 2 px line; below 15 the floor of 1.5 holds.
  cr->set_line_width(std::max(1.5, s * 0.1));
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->stroke();
  cr->restore();
  return true;
}

}  // namespace vokra
