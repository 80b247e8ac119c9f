#pragma once
// "页面查看器" ("/page_viewer"): a developer screen for staff listing the app's screens by route, with
// a search over path and title; a tap pushes the row's route on top of the viewer. The finish screen
// opens in its simulated mode, which stores no check-in.

#include <gtkmm/box.h>

#include <string>
#include <vector>

#include "app/state/admin/page_viewer_routes.h"

namespace Gtk {
class Entry;
}

namespace vokra {

class AppRouter;

class PageViewerPage : public Gtk::Box {
 public:
  explicit PageViewerPage(AppRouter& router);

  const std::string& query() const { return _query; }
  // Pushes `path`: "/finish" with the map {"fromPageViewer": true}, any other without an extra. A push
  // that fails shows the snack bar "跳转失败: <error>" for 2 s and leaves the viewer as it is.
  void navigateToPage(const std::string& path);

 private:
  void setQuery(std::string query);
  void fillList();
  Gtk::Widget& buildRow(const PageRouteInfo& route);

  AppRouter& _router;
  std::string _query;
  const std::vector<PageRouteInfo>& _routes = pageViewerRoutes();
  Gtk::Entry* _search = nullptr;
  Gtk::Box* _list = nullptr;
};

// The route "/page_viewer", behind the admin role, and the Me page's tile that opens it.
void registerPageViewerPage(AppRouter& router);

}  // namespace vokra
