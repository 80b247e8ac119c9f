#pragma once
// The no-permission page of the administration screens, and the guard that puts it in front of any
// staff screen opened by a user without the admin role.

#include <functional>
#include <string>
#include <string_view>

#include "app/widget/router/router_view.h"

namespace Gtk {
class Widget;
}

namespace vokra {

// App bar "系统管理" with the back arrow, a lock, "无权限访问", "请使用管理员账号登录" and "返回"
// (closes the page through the page navigator). A managed widget.
Gtk::Widget* buildNoPermissionPage();

// The screen `builder` makes when the logged-in user is an admin at the time it is built, else the
// no-permission page; the builder is not called then.
ScreenBuilder adminOnly(ScreenBuilder builder);

// A plain staff page with only its title: the stand-in for a screen not built yet.
Gtk::Widget* buildAdminPlaceholderPage(const std::string& title);

// Registers the route `location` guarded by adminOnly.
void registerAdminRoute(std::string_view location, ScreenBuilder builder);

}  // namespace vokra
