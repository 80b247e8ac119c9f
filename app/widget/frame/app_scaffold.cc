/*
 * Builds a page as nested layers: the scaffold is an overlay whose main child is the background,
 * which holds a vertical box with the app bar, body and bottom bar. Each part may be null and is
 * then left out.
 */
#include "app/widget/frame/app_scaffold.h"

#include "app/theme/background_plan.h"
#include "app/widget/frame/app_theme_background.h"

namespace vokra {

AppScaffold::AppScaffold(AppScaffoldParts parts, DarkMode& holder) {
  get_style_context()->add_class("app-scaffold");
  _page.get_style_context()->add_class("page");
  // The background resolves the page's vibrancy (tablet copy when wide) and gets it as four reals,
  // so the tablet copy is not applied twice.
  _background = Gtk::make_managed<AppThemeBackground>(
      holder, [vibrancy = parts.pageVibrancy](AppThemeStyle style, bool narrow) {
        return scaffoldBackground(style, vibrancy, narrow);
      });
  add(*_background);
  _background->add(_page);

  Gtk::Widget* content = parts.body;
  // Here the bar lies over the top of the body and takes no height from it. Without a body the
  // layer still holds the bar.
  if (parts.appBar && parts.extendBodyBehindAppBar) {
    if (parts.body) _bodyLayer.add(*parts.body);
    parts.appBar->set_valign(Gtk::ALIGN_START);
    _bodyLayer.add_overlay(*parts.appBar);
    content = &_bodyLayer;
  } else if (parts.appBar) {
    _page.pack_start(*parts.appBar, false, false);
  }
  if (content) {
    // The content takes all the height that the bars leave.
    content->set_vexpand(true);
    _page.pack_start(*content, true, true);
  }
  if (parts.bottomNavigationBar) _page.pack_end(*parts.bottomNavigationBar, false, false);
  if (parts.floatingActionButton) {
    parts.floatingActionButton->set_halign(Gtk::ALIGN_END);
    parts.floatingActionButton->set_valign(Gtk::ALIGN_END);
    parts.floatingActionButton->set_margin_end(16);
    parts.floatingActionButton->set_margin_bottom(16);
    // Laid over the scaffold itself, not the body, so the button's 16 pixel margins count from the
    // page's corner and it can cover the bottom bar.
    add_overlay(*parts.floatingActionButton);
  }
  show_all();
}

}  // namespace vokra
