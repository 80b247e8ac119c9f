/*
 * Hands notifications to the process's registered GApplication after asking the session bus
 * whether anything there can receive them. Showing runs the blocking bus probe in the background,
 * then looks the application up and sends. The id written as text is the key for both sending and
 * withdrawing, so the two must build it alike. Scheduling ahead is refused with an exception.
 */
#include "app/services/notifications/notification_backend.h"

#include <gio/gio.h>

#include <stdexcept>

#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The pointer is borrowed and must not be unreferenced. It is null also while an application
// exists but is unregistered, because GApplication sends notifications only once registered.
GApplication* registeredApplication() {
  GApplication* app = g_application_get_default();
  return app && g_application_get_is_registered(app) ? app : nullptr;
}

}  // namespace

// Each name query waits up to 2000 ms, so three silent ones can hold the calling thread for about
// six seconds.
bool GNotificationBackend::serviceAvailable() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool found = false;
  for (const char* name : {"org.freedesktop.Notifications", "org.gtk.Notifications", "org.freedesktop.portal.Desktop"}) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // A failed or timed-out query counts as no owner, and the next name is tried.
    if (!reply) continue;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) {
      found = true;
      break;
    }
  }
  g_object_unref(bus);
  return found;
}

void GNotificationBackend::initialize(const std::string&) {
  // A click brings the window forward: GApplication activates itself when a notification has no
  // action of its own, so the default action needs nothing here.
  if (!registeredApplication()) throw std::runtime_error("没有已注册的应用对象，无法发送通知");
}

Task<void> GNotificationBackend::show(int id, const std::string& title, const std::string& body) {
  if (!co_await engine::runInBackground([] { return serviceAvailable(); }))
    throw std::runtime_error("没有可用的桌面通知服务");
  // Looked up after the wait, since the state may have changed meanwhile. Title and body are
  // references and must stay alive until then.
  GApplication* app = registeredApplication();
  if (!app) throw std::runtime_error("没有已注册的应用对象，无法发送通知");
  GNotification* notification = g_notification_new(title.c_str());
  g_notification_set_body(notification, body.c_str());
  g_application_send_notification(app, std::to_string(id).c_str(), notification);
  g_object_unref(notification);
}

void GNotificationBackend::schedule(int, std::int64_t, const std::string&, const std::string&, const std::string&) {
  throw std::runtime_error("此平台的通知服务不支持定时通知");
}

void GNotificationBackend::cancel(int id) {
  // Without a registered application this does nothing, whereas show throws.
  if (GApplication* app = registeredApplication()) g_application_withdraw_notification(app, std::to_string(id).c_str());
}

}  // namespace vokra
