#pragma once
// The page viewer's list: a fixed table of the app's screens by route, built for the viewer and not
// read from the route table (which holds more), and the search over it.

#include <string>
#include <string_view>
#include <vector>

namespace vokra {

struct PageRouteInfo {
  std::string path;
  std::string title;
  std::string icon;  // a GTK symbolic icon name
  bool operator==(const PageRouteInfo&) const = default;
};

// The 26 rows, "/test" first and "/admin" last.
const std::vector<PageRouteInfo>& pageViewerRoutes();

// The rows whose path or title, lower-cased, contains the query lower-cased, in table order. The query
// is taken as typed (a trailing blank counts); an empty one keeps every row.
std::vector<PageRouteInfo> filterPageRoutes(const std::vector<PageRouteInfo>& routes, std::string_view query);

}  // namespace vokra
