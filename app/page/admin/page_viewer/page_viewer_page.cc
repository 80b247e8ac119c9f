/*
 * Lists the app's routes as tappable rows under a search field, and pushes the tapped route. The
 * constructor builds the search field and an empty list box once; after that, a changed query goes
 * through setQuery to fillList, which empties the box and builds new rows from the filtered
 * routes. A row's tap calls navigateToPage, where an exception from the router becomes a snack
 * bar. registerPageViewerPage ties the screen to its route and to the tile that opens it.
 */
#include "app/page/admin/page_viewer/page_viewer_page.h"

#include <gtkmm.h>

#include <nlohmann/json.hpp>

#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/state/admin/snack_bars.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/page/admin/admin_gate_page.h"
#include "app/widget/admin/search_entry.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/tap_area.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr std::chrono::milliseconds kFailedPushSnack{2000};
// Shared by the route registration and the tile's push, so the two cannot drift apart.
constexpr const char* kViewerLocation = "/page_viewer";

// `extra` is appended right after the colour's semicolon, so it must hold complete declarations,
// such as " font-weight: 600;".
Gtk::Label& viewerText(const std::string& text, double size, Color colour, const std::string& name,
                       const std::string& extra = {}) {
  auto& label = cssLabel(text, fontSizeCss(size) + " color: " + cssColor(colour) + ";" + extra, name);
  label.set_xalign(0);
  return label;
}

}  // namespace

PageViewerPage::PageViewerPage(AppRouter& router) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _router(router) {
  set_name("e2e_page_viewer");
  const auto palette = currentPalette();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  _search = makeAdminSearchEntry("e2e_page_viewer_search", "搜索页面...",
                                 [this](const std::string& text) { setQuery(text); });
  _search->set_margin_start(16);
  _search->set_margin_end(16);
  _search->set_margin_top(12);
  _search->set_margin_bottom(8);
  setWidgetCss(*_search, fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + "; background-color: " +
                             cssColor(palette.isDark ? Color(0x1FFFFFFF) : Color(0xF2FFFFFF)) + ";");
  column->pack_start(*_search, Gtk::PACK_SHRINK);
  _list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _list->set_name("e2e_page_viewer_list");
  _list->set_margin_start(16);
  _list->set_margin_end(16);
  _list->set_margin_bottom(16);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_page_viewer_scroll");
  // No horizontal scrolling: the list asks for the width its rows need, and just the height
  // scrolls.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*_list);
  column->pack_start(*scroll, true, true);
  pack_start(*Gtk::make_managed<AppScaffold>(
                 AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>("页面查看器"), .body = column}),
             true, true);
  // Needs `_list`, so it comes after the box is made; `_routes` is bound by its member initializer
  // before this body starts.
  fillList();
  show_all();
}

void PageViewerPage::setQuery(std::string query) {
  // Unchanged text keeps the present rows instead of destroying and rebuilding them.
  if (query == _query) return;
  // Stored before the refill, because fillList reads `_query` rather than taking an argument.
  _query = std::move(query);
  fillList();
}

// The rows follow the query; the search field keeps its focus and caret.
void PageViewerPage::fillList() {
  clearChildren(*_list);
  const auto shown = filterPageRoutes(_routes, _query);
  if (shown.empty()) {
    auto& none = cssLabel("未找到匹配的页面", fontSizeCss(15) + " color: " + cssColor(currentPalette().textSecondary) + ";",
                          "e2e_page_viewer_empty");
    none.set_halign(Gtk::ALIGN_CENTER);
    none.set_margin_top(48);
    _list->pack_start(none, Gtk::PACK_SHRINK);
  }
  for (const auto& r : shown) _list->pack_start(buildRow(r), Gtk::PACK_SHRINK);
  // GTK 3 widgets start hidden, and the constructor's show_all does not cover rows added by a
  // later query.
  _list->show_all();
}

// Colours are read from the palette while the row is built, so an existing row keeps them until
// the next fillList.
Gtk::Widget& PageViewerPage::buildRow(const PageRouteInfo& route) {
  const auto palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* square = Gtk::make_managed<Gtk::Box>();
  // A 22 px icon centred in the 40 px square leaves 9 px on each side.
  square->set_size_request(40, 40);
  square->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*square, "background-color: " + cssColor(palette.primary.withOpacity(palette.isDark ? 0.25 : 0.12)) +
                            "; border-radius: 10px;");
  auto& icon = tintedIcon(route.icon.c_str(), 22, palette.primary);
  icon.set_halign(Gtk::ALIGN_CENTER);
  icon.set_valign(Gtk::ALIGN_CENTER);
  square->pack_start(icon, true, true);
  row->pack_start(*square, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(viewerText(route.title, 15, palette.textPrimary, "e2e_page_viewer_title", " font-weight: 600;"),
                    Gtk::PACK_SHRINK);
  texts->pack_start(viewerText(route.path, 12, palette.textSecondary, "e2e_page_viewer_path", " font-family: monospace;"),
                    Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto& arrow = tintedIcon("go-next-symbolic", 16, palette.textMuted);
  arrow.set_valign(Gtk::ALIGN_CENTER);
  row->pack_end(arrow, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // Flat in the dark look, slightly raised in the light one.
  setWidgetCss(*card, "background-color: " + cssColor(palette.isDark ? Color(0x1AFFFFFF) : AppTheme::surface(palette)) +
                          "; border-radius: 12px; padding: 10px 14px;" +
                          (palette.isDark ? " box-shadow: none;" : " box-shadow: 0 1px 3px rgba(0,0,0,0.15);"));
  card->pack_start(*row, Gtk::PACK_SHRINK);
  // The widget name drops the path's first character: "/finish" gives
  // "e2e_page_viewer_row_finish". The path must not be empty, as substr(1) would then throw. The
  // handler captures its own copy of the path, because `route` belongs to fillList's local result
  // and is gone by the time of a tap.
  return tapArea(*card, "e2e_page_viewer_row_" + route.path.substr(1), [this, path = route.path] { navigateToPage(path); });
}

// Catches whatever type the push throws, so that nothing escapes into the tap handler;
// describeError turns the current exception into the text shown.
void PageViewerPage::navigateToPage(const std::string& path) {
  try {
    if (path == "/finish") {
      _router.push(path, nlohmann::json{{"fromPageViewer", true}});
    } else {
      _router.push(path);
    }
  } catch (...) {
    SnackBars::show("跳转失败: " + engine::describeError(std::current_exception()), kFailedPushSnack);
  }
}

// The page builder keeps a reference to `router` and runs when the route is opened, so the router
// must outlive the registration. The tile's action uses the router it is handed instead.
void registerPageViewerPage(AppRouter& router) {
  registerAdminRoute(kViewerLocation, [&router](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<PageViewerPage>(router);
  });
  MePageLinks::install(MePageLink::pageViewer, [](AppRouter& r) { r.push(kViewerLocation); });
}

}  // namespace vokra
