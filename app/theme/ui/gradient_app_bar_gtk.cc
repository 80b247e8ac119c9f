// AppTheme::createGradientAppBar, the GTK half of the theme's gradient app bar.
#include <gtkmm.h>

#include "app/theme/theme_css.h"
#include "app/widget/frame/app_app_bar.h"

namespace vokra {

Gtk::Widget* AppTheme::createGradientAppBar(const std::string& title, const DarkMode* holder,
                                            std::vector<Gtk::Widget*> actions, Gtk::Widget* leading) {
  // The colours are looked up whenever this function is called, so a later palette change in the
  // holder can show. It keeps the raw holder pointer, which must outlive the bar's calls; a null
  // holder gives the fixed pair.
  auto look = [holder] { return GradientBar::Look{gradientAppBarColors(holder), std::nullopt}; };
  auto* bar = Gtk::make_managed<GradientBar>(title, look, const_cast<DarkMode*>(holder), leading, std::move(actions),
                                             nullptr, 17);
  bar->set_name("e2e_gradient_app_bar");
  bar->get_style_context()->add_class("gradient-app-bar");
  return bar;
}

}  // namespace vokra
