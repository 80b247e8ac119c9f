/*
 * Lays out a title bar and paints its background by hand. The look function supplies gradient and
 * shadow, and its last answer is kept for drawing; a change of the holder asks it again, restyles
 * the title and queues a redraw. Allocation widens the clip so that the shadow can be seen outside
 * the bar, and drawing goes from shadow to gradient to children.
 */
#include "app/widget/frame/app_app_bar.h"

#include <cmath>

#include "app/state/frame/frame_looks.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/frame/page_back_button.h"

namespace vokra {

GradientBar::GradientBar(const std::string& title, std::function<Look()> look, DarkMode* holder,
                         Gtk::Widget* leading, std::vector<Gtk::Widget*> actions, Gtk::Widget* bottom,
                         double titleSize)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _lookSource(std::move(look)), _look(_lookSource()), _titleSize(titleSize) {
  get_style_context()->add_class("app-bar");
  set_app_paintable(true);
  _title.set_text(title);
  _title.set_name("e2e_app_bar_title");
  styleTitle();
  _toolbar.set_size_request(-1, kToolbarHeight);
  // A centre widget is centred on the whole toolbar where there is room, even if the controls on
  // its two sides differ in width.
  _toolbar.set_center_widget(_title);
  if (leading) {
    leading->set_valign(Gtk::ALIGN_CENTER);
    leading->set_margin_start(8);
    _toolbar.pack_start(*leading, false, false);
  }
  // Packed from the start of their own box, the actions keep the given order from left to right
  // while the box sits at the bar's end.
  for (Gtk::Widget* a : actions) {
    a->set_valign(Gtk::ALIGN_CENTER);
    _actions.pack_start(*a, false, false);
  }
  _actions.set_margin_end(8);
  _toolbar.pack_end(_actions, false, false);
  pack_start(_toolbar, false, false);
  if (bottom) pack_start(*bottom, false, false);
  if (holder)
    _holderSubscription = holder->listen([this] {
      _look = _lookSource();
      styleTitle();  // a new text size
      queue_draw();
    });
  show_all();
}

void GradientBar::styleTitle() {
  Pango::AttrList attrs;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
  auto size = Pango::Attribute::create_attr_size_absolute(pangoPx(_titleSize));
  // Pango counts in 1024ths, so 0.3 pixels become 307 units.
  auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(0.3 * PANGO_SCALE));
  auto white = Pango::Attribute::create_attr_foreground(0xFFFF, 0xFFFF, 0xFFFF);
  // The attributes keep their default range, which covers the whole text, so a title set later
  // looks the same.
  for (Pango::Attribute* a : std::initializer_list<Pango::Attribute*>{&weight, &size, &spacing, &white}) attrs.insert(*a);
  _title.set_attributes(attrs);
}

void GradientBar::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  if (!_look.shadow) return;
  const BoxShadow& s = *_look.shadow;
  // The blur is taken to fade out within three sigmas, and the offset moves it further: a sigma of
  // 4 with a dy of 2 gives 14 pixels.
  const int m = static_cast<int>(std::ceil(3 * frame::shadowSigma(s.blurRadius) + std::abs(s.dy)));
  // Grows left, right and down but not up, so no shadow falls above the bar. With a margin of 14,
  // 400 by 56 becomes 428 by 70.
  Gtk::Allocation clip(allocation.get_x() - m, allocation.get_y(), allocation.get_width() + 2 * m,
                       allocation.get_height() + m);
  // Must follow the base class's allocation, which sets a clip of its own.
  set_clip(clip);
}

bool GradientBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int w = get_allocated_width(), h = get_allocated_height();
  if (_look.shadow) _shadow.paint(cr, w, h, 0, *_look.shadow, get_scale_factor());
  auto gradient = Cairo::LinearGradient::create(0, 0, w, h);
  // The index is also the stop's offset: 0 at the top left, 1 at the bottom right.
  for (int i = 0; i < 2; ++i) {
    const Color c = _look.gradient[i];
    gradient->add_color_stop_rgba(i, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
  }
  cr->rectangle(0, 0, w, h);
  cr->set_source(gradient);
  cr->fill();
  // The base class draws the children, so it comes last; otherwise the gradient would cover them.
  return Gtk::Box::on_draw(cr);
}

AppAppBar::AppAppBar(const std::string& title, std::vector<Gtk::Widget*> actions, Gtk::Widget* leading,
                     Gtk::Widget* bottom, DarkMode& holder)
    : GradientBar(
          title,
          [&holder] {
            // The holder is captured by reference and asked again at each change, so it must
            // outlive the bar.
            const AppBarLook look = appBarLook(AppThemeConfig::of(holder.themeStyle()));
            return Look{look.gradient, look.shadow};
          },
          &holder, leading ? leading : Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20), std::move(actions),
          bottom, 17) {
  set_name("e2e_app_app_bar");
}

}  // namespace vokra
