/*
 * Guards staff screens by the admin role and builds the plain pages that go with that. A builder
 * registered here is wrapped by adminOnly, so the role is checked whenever the screen is built,
 * not when the route is registered. The placeholder page makes no check of its own and relies on
 * its caller to wrap it.
 */
#include "app/page/admin/admin_gate_page.h"

#include <gtkmm.h>

#include "app/state/admin/admin_gate.h"
#include "app/state/admin/admin_menu.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"

namespace vokra {
namespace {

// Does nothing without a navigator or when no page lies beneath, so the bottom page stays.
void closeAdminPage() {
  if (auto* n = PageNavigator::current(); n && n->hasPreviousPage()) n->pop();
}

}  // namespace

Gtk::Widget* buildNoPermissionPage() {
  // The palette is read once, so the colours are those of the theme at the time the page is built.
  const auto palette = currentPalette();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_name("e2e_admin_no_permission");
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->pack_start(tintedIcon(std::string(gtkIconForMaterial("lock")).c_str(), 80, palette.textSecondary),
                     Gtk::PACK_SHRINK);
  column->pack_start(cssLabel("无权限访问", "color: " + cssOf(palette.textPrimary) + "; font-size: 24px; font-weight: bold;",
                              "e2e_admin_no_permission_title"),
                     Gtk::PACK_SHRINK);
  column->pack_start(cssLabel("请使用管理员账号登录", "color: " + cssOf(palette.textSecondary) + "; font-size: 16px;",
                              "e2e_admin_no_permission_hint"),
                     Gtk::PACK_SHRINK);
  auto* back = Gtk::make_managed<Gtk::Button>("返回");
  back->set_name("e2e_admin_no_permission_back");
  back->set_halign(Gtk::ALIGN_CENTER);
  back->set_margin_top(8);
  // A GTK theme may paint buttons with a background image, which would cover the plain colour;
  // hence the "none".
  setWidgetCss(*back, "background-image: none; background-color: " + cssOf(palette.primary) +
                          "; border: none; border-radius: 8px; padding: 8px 28px; box-shadow: 0 2px 4px rgba(0,0,0,0.25);");
  // A button made from a text holds a label as its child, and the label is styled separately from
  // the button.
  if (auto* text = back->get_child()) setWidgetCss(*text, "color: #ffffff; font-size: 15px;");
  back->signal_clicked().connect(&closeAdminPage);
  column->pack_start(*back, Gtk::PACK_SHRINK);
  auto* page = Gtk::make_managed<AppScaffold>(
      AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>("系统管理"), .body = column});
  // GTK 3 widgets start hidden, so the whole tree is shown before it is handed over.
  page->show_all();
  return page;
}

ScreenBuilder adminOnly(ScreenBuilder builder) {
  // The returned function owns the builder and can be called repeatedly. A login or logout between
  // two openings therefore counts, but a page already built is not checked again.
  return [builder = std::move(builder)](const RoutePage& page) -> Gtk::Widget* {
    if (!AdminGate::loggedInUserIsAdmin()) return buildNoPermissionPage();
    return builder(page);
  };
}

Gtk::Widget* buildAdminPlaceholderPage(const std::string& title) {
  const auto palette = currentPalette();
  auto& label = cssLabel(title, "color: " + cssOf(palette.textSecondary) + "; font-size: 18px;", "e2e_admin_placeholder");
  label.set_halign(Gtk::ALIGN_CENTER);
  label.set_valign(Gtk::ALIGN_CENTER);
  auto* page = Gtk::make_managed<AppScaffold>(
      AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>(title), .body = &label});
  page->show_all();
  return page;
}

void registerAdminRoute(std::string_view location, ScreenBuilder builder) {
  ScreenRegistry::registerScreen(location, adminOnly(std::move(builder)));
}

}  // namespace vokra
