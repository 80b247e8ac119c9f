#pragma once
// The page shown for a location the router does not know or an extra value a route cannot take.

#include <string>

namespace Gtk {
class Widget;
}

namespace vokra {

class PageNavigator;

// A managed widget: an app bar whose arrow goes back through `navigator`, the title "页面出错了", the
// address and the reason.
Gtk::Widget* buildRouteErrorPage(const std::string& uri, const std::string& reason, PageNavigator* navigator);

}  // namespace vokra
