#include "engine/driver.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "engine/debug_print.h"

namespace vokra::engine::driver {

namespace {

using nlohmann::json;

std::map<std::string, std::function<json(const json&)>>& handlers() {
  static std::map<std::string, std::function<json(const json&)>> map;
  return map;
}

bool isTooltip(GtkWidget* window) { return std::string_view(G_OBJECT_TYPE_NAME(window)) == "GtkTooltipWindow"; }

// The shown windows of the program. A tooltip is the toolkit's hint to a pointer that rests, not what
// the program shows: it is left out unless asked for.
std::vector<GtkWidget*> shownWindows(bool tooltips = false) {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (gtk_widget_is_drawable(w) && isTooltip(w) == tooltips) out.push_back(w);
  }
  g_list_free(all);
  return out;
}

// Where the shown tooltips lie on the screen.
json tooltipAreas() {
  json out = json::array();
  for (auto* window : shownWindows(true)) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
    out.push_back({{"x", ox},
                   {"y", oy},
                   {"width", gtk_widget_get_allocated_width(window)},
                   {"height", gtk_widget_get_allocated_height(window)}});
  }
  return out;
}

void forEachDescendant(GtkWidget* w, const std::function<bool(GtkWidget*)>& visit) {
  if (!visit(w) || !GTK_IS_CONTAINER(w)) return;
  std::vector<GtkWidget*> children;
  gtk_container_forall(
      GTK_CONTAINER(w), [](GtkWidget* child, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(child); },
      &children);
  for (auto* child : children) forEachDescendant(child, visit);
}

constexpr const char* kDrawnTextKey = "vokra-drawn-text";

std::string ownText(GtkWidget* w) {
  const char* text = nullptr;
  if (GTK_IS_LABEL(w)) text = gtk_label_get_text(GTK_LABEL(w));
  else if (GTK_IS_ENTRY(w)) text = gtk_entry_get_text(GTK_ENTRY(w));
  else text = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kDrawnTextKey));
  return text ? text : "";
}

// The texts a person sees inside `root`, in tree order.
std::vector<std::string> visibleTexts(GtkWidget* root) {
  std::vector<std::string> out;
  forEachDescendant(root, [&](GtkWidget* w) {
    if (!gtk_widget_is_drawable(w)) return false;
    if (auto text = ownText(w); !text.empty()) out.push_back(std::move(text));
    return true;
  });
  return out;
}

// The first widget that matches, preferring one that shows.
GtkWidget* findWidget(const std::function<bool(GtkWidget*)>& matches) {
  GtkWidget* hidden = nullptr;
  GtkWidget* shown = nullptr;
  for (auto* window : shownWindows()) {
    forEachDescendant(window, [&](GtkWidget* w) {
      if (shown) return false;
      if (matches(w)) {
        if (gtk_widget_is_drawable(w)) shown = w;
        else if (!hidden) hidden = w;
      }
      return true;
    });
    if (shown) break;
  }
  return shown ? shown : hidden;
}

json find(const json& request) {
  GtkWidget* w = nullptr;
  if (request.contains("name")) {
    const std::string name = request.value("name", "");
    w = findWidget([&](GtkWidget* c) { return name == gtk_widget_get_name(c); });
  } else {
    const std::string text = request.value("text", "");
    w = findWidget([&](GtkWidget* c) { return ownText(c) == text; });
  }
  if (!w) return {{"ok", true}, {"found", false}};
  json reply = {{"ok", true},
                {"found", true},
                {"shown", static_cast<bool>(gtk_widget_is_drawable(w))},
                {"sensitive", static_cast<bool>(gtk_widget_is_sensitive(w))},
                {"focused", static_cast<bool>(gtk_widget_has_focus(w))},
                // The window's focus widget, whether or not the window is active now.
                {"focus_widget", static_cast<bool>(gtk_widget_is_focus(w))}};
  GtkWidget* top = gtk_widget_get_toplevel(w);
  int x = 0, y = 0, ox = 0, oy = 0;
  if (gtk_widget_get_realized(top) && gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) {
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    reply["x"] = x + ox;
    reply["y"] = y + oy;
    reply["width"] = gtk_widget_get_allocated_width(w);
    reply["height"] = gtk_widget_get_allocated_height(w);
  }
  reply["texts"] = visibleTexts(w);
  return reply;
}

json snapshot(const std::string& path) {
  for (auto* window : shownWindows()) {
    if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_TOPLEVEL) continue;
    GdkWindow* gdk = gtk_widget_get_window(window);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
    if (!pixels) return {{"ok", false}, {"error", "the window could not be read"}};
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixels);
    if (!saved) {
      json reply = {{"ok", false}, {"error", error ? error->message : "not saved"}};
      g_clear_error(&error);
      return reply;
    }
    return {{"ok", true}};
  }
  return {{"ok", false}, {"error", "no window shows"}};
}

// Whether a person could take `w` for something to click: a button or another control, a row of a
// list, or a widget whose own window takes presses and that is named or answers them (a tap area, a
// tappable card, a drawn canvas).
bool isControl(GtkWidget* w) {
  if (GTK_IS_BUTTON(w) || GTK_IS_SWITCH(w) || GTK_IS_COMBO_BOX(w) || GTK_IS_ENTRY(w) || GTK_IS_LIST_BOX_ROW(w) ||
      GTK_IS_FLOW_BOX_CHILD(w) || GTK_IS_RANGE(w))
    return true;
  const bool asked = (gtk_widget_get_events(w) & (GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_TOUCH_MASK)) != 0;
  const char* name = gtk_widget_get_name(w);
  if (asked && name && std::strncmp(name, "e2e_", 4) == 0) return true;
  // An event box's window takes presses whether or not it was asked to.
  if (!asked && !GTK_IS_EVENT_BOX(w)) return false;
  static const guint press = g_signal_lookup("button-press-event", GTK_TYPE_WIDGET),
                     release = g_signal_lookup("button-release-event", GTK_TYPE_WIDGET);
  return g_signal_has_handler_pending(w, press, 0, FALSE) || g_signal_has_handler_pending(w, release, 0, FALSE);
}

// Whether the centre of `w` shows: inside the allocation of every ancestor (a scrolled list's first
// screenful) and inside its window.
bool centreShows(GtkWidget* w, GtkWidget* top, int& cx, int& cy) {
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  if (width < 2 || height < 2) return false;
  for (GtkWidget* a = gtk_widget_get_parent(w); a; a = gtk_widget_get_parent(a)) {
    int ax = 0, ay = 0;
    if (!gtk_widget_translate_coordinates(w, a, width / 2, height / 2, &ax, &ay)) return false;
    if (ax < 0 || ay < 0 || ax >= gtk_widget_get_allocated_width(a) || ay >= gtk_widget_get_allocated_height(a))
      return false;
  }
  return gtk_widget_translate_coordinates(w, top, width / 2, height / 2, &cx, &cy);
}

// The topmost shown GDK window at a point of `window` (its own coordinates), as the pointer finds it.
// A pass-through window lets the point through to what lies below it, but its children take it: with
// `passThrough`, null when none of them does.
GdkWindow* topmostAt(GdkWindow* window, int x, int y, bool passThrough = false) {
  for (GList* l = gdk_window_peek_children(window); l; l = l->next) {  // topmost first
    auto* child = GDK_WINDOW(l->data);
    if (!gdk_window_is_visible(child)) continue;
    int cx = 0, cy = 0;
    gdk_window_get_position(child, &cx, &cy);
    if (x < cx || y < cy || x >= cx + gdk_window_get_width(child) || y >= cy + gdk_window_get_height(child)) continue;
    if (GdkWindow* hit = topmostAt(child, x - cx, y - cy, gdk_window_get_pass_through(child))) return hit;
  }
  return passThrough ? nullptr : window;
}

// Whether another widget's window lies over the centre of `w` (a page pushed over the one below).
bool covered(GtkWidget* w, GtkWidget* top, int cx, int cy) {
  gpointer owner = nullptr;
  gdk_window_get_user_data(topmostAt(gtk_widget_get_window(top), cx, cy), &owner);
  if (!owner || !GTK_IS_WIDGET(owner)) return false;
  auto* at = GTK_WIDGET(owner);
  return at != w && !gtk_widget_is_ancestor(at, w) && !gtk_widget_is_ancestor(w, at);
}

json controls() {
  json out = json::array();
  for (auto* window : shownWindows()) {
    if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_TOPLEVEL) continue;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
    std::map<GtkWidget*, std::size_t> listedAt;  // ancestors come first: the walk is in tree order
    forEachDescendant(window, [&](GtkWidget* w) {
      if (!gtk_widget_is_drawable(w)) return false;
      int cx = 0, cy = 0;
      if (w != window && gtk_widget_is_sensitive(w) && isControl(w) && centreShows(w, window, cx, cy) &&
          !covered(w, window, cx, cy)) {
        std::string label;
        if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) label = gtk_button_get_label(GTK_BUTTON(w));
        if (label.empty()) {
          const auto texts = visibleTexts(w);
          if (!texts.empty()) label = texts.front();
        }
        json control = {{"name", gtk_widget_get_name(w)},
                        {"type", G_OBJECT_TYPE_NAME(w)},
                        {"label", label},
                        {"x", ox + cx},
                        {"y", oy + cy},
                        {"width", gtk_widget_get_allocated_width(w)},
                        {"height", gtk_widget_get_allocated_height(w)}};
        // The nearest listed control that holds this one (a button on a tappable card), by its place
        // in the listing.
        for (GtkWidget* a = gtk_widget_get_parent(w); a; a = gtk_widget_get_parent(a))
          if (auto it = listedAt.find(a); it != listedAt.end()) {
            control["within"] = it->second;
            break;
          }
        listedAt[w] = out.size();
        out.push_back(std::move(control));
      }
      return true;
    });
  }
  return out;
}

// What a person can drag or turn the wheel over: drawn canvases, scrolled areas with their scroll
// position, and the controls whose value a wheel could change, with that value.
json gestureTargets() {
  json canvases = json::array(), scrollers = json::array(), values = json::array();
  for (auto* window : shownWindows()) {
    if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_TOPLEVEL) continue;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
    forEachDescendant(window, [&](GtkWidget* w) {
      if (!gtk_widget_is_drawable(w)) return false;
      int cx = 0, cy = 0;
      if (w == window || !centreShows(w, window, cx, cy)) return true;
      json at = {{"name", gtk_widget_get_name(w)}, {"type", G_OBJECT_TYPE_NAME(w)}, {"x", ox + cx}, {"y", oy + cy},
                 {"width", gtk_widget_get_allocated_width(w)}, {"height", gtk_widget_get_allocated_height(w)},
                 {"covered", covered(w, window, cx, cy)}};
      if (GTK_IS_DRAWING_AREA(w) && gtk_widget_get_allocated_width(w) >= 40 && gtk_widget_get_allocated_height(w) >= 40) {
        canvases.push_back(at);
      } else if (GTK_IS_SCROLLED_WINDOW(w)) {
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
        at["position"] = gtk_adjustment_get_value(v);
        at["room"] = gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v) - gtk_adjustment_get_lower(v);
        scrollers.push_back(at);
      } else if (GTK_IS_COMBO_BOX(w) || GTK_IS_SPIN_BUTTON(w) || GTK_IS_SCALE(w)) {
        if (GTK_IS_COMBO_BOX(w)) at["value"] = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
        else if (GTK_IS_SPIN_BUTTON(w)) at["value"] = gtk_spin_button_get_value(GTK_SPIN_BUTTON(w));
        else at["value"] = gtk_range_get_value(GTK_RANGE(w));
        at["focused"] = static_cast<bool>(gtk_widget_has_focus(w));
        at["in_scroller"] = gtk_widget_get_ancestor(w, GTK_TYPE_SCROLLED_WINDOW) != nullptr;
        values.push_back(at);
      }
      return true;
    });
  }
  return {{"canvases", canvases}, {"scrollers", scrollers}, {"values", values}};
}

void writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct Client {
  std::string pending;
};

gboolean onClientReadable(gint fd, GIOCondition condition, gpointer data) {
  auto* client = static_cast<Client*>(data);
  char buffer[4096];
  const ssize_t n = (condition & G_IO_IN) ? read(fd, buffer, sizeof buffer) : 0;
  if (n <= 0) {
    close(fd);
    delete client;
    return G_SOURCE_REMOVE;
  }
  client->pending.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = client->pending.find('\n')) != std::string::npos;) {
    const std::string line = client->pending.substr(0, end);
    client->pending.erase(0, end + 1);
    json reply;
    try {
      reply = handle(json::parse(line));
    } catch (const std::exception& e) {
      reply = {{"ok", false}, {"error", e.what()}};
    }
    writeAll(fd, reply.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  }
  return G_SOURCE_CONTINUE;
}

gboolean onListenerReadable(gint fd, GIOCondition, gpointer) {
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onClientReadable, new Client);
  return G_SOURCE_CONTINUE;
}

bool listenOn(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return false;  // never replace anything but a stale socket
    unlink(path.c_str());
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const mode_t oldMask = umask(077);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(oldMask);
  if (!bound || listen(fd, 4) != 0) {
    close(fd);
    return false;
  }
  g_unix_fd_add(fd, G_IO_IN, onListenerReadable, nullptr);
  return true;
}

// Work at drawing's priority that takes part of every pass of the main loop, as a scene that repaints
// on a machine too loaded to keep up with the screen: events, frames and what is queued ahead of
// drawing still run, and what is queued below it waits for as long as this lasts.
guint busySource = 0;

gboolean holdTheLoop(gpointer ms) {
  g_usleep(static_cast<gulong>(GPOINTER_TO_INT(ms)) * 1000);
  return G_SOURCE_CONTINUE;
}

json busyDrawing(int ms) {
  if (busySource) g_source_remove(busySource);
  busySource = 0;
  if (ms > 0)
    busySource = g_idle_add_full(GDK_PRIORITY_REDRAW, holdTheLoop, GINT_TO_POINTER(ms), nullptr);
  return {{"ok", true}};
}

// The longest time the main loop went without running a timer of the highest priority since the last
// request: how long the window stood still, with no input handled and no frame drawn. The meter starts
// at the first request, so a program that is never asked runs no timer.
struct StallMeter {
  gint64 last = 0;
  gint64 worstUs = 0;
  guint source = 0;
};
StallMeter stallMeter;

gboolean stallTick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  stallMeter.worstUs = std::max(stallMeter.worstUs, now - stallMeter.last);
  stallMeter.last = now;
  return G_SOURCE_CONTINUE;
}

json stall() {
  const gint64 now = g_get_monotonic_time();
  const bool running = stallMeter.source != 0;
  if (!running) stallMeter.source = g_timeout_add_full(G_PRIORITY_HIGH, 2, stallTick, nullptr, nullptr);
  const gint64 worst = running ? std::max(stallMeter.worstUs, now - stallMeter.last) : 0;
  stallMeter.worstUs = 0;
  stallMeter.last = now;
  return {{"ok", true}, {"worstMs", static_cast<double>(worst) / 1000.0}};
}

}  // namespace

void setDrawnText(void* gtkWidget, const std::string& text) {
  g_object_set_data_full(G_OBJECT(gtkWidget), kDrawnTextKey, g_strdup(text.c_str()), g_free);
}

bool enabled() {
  const char* path = std::getenv(kSocketVariable);
  return path && *path;
}

void startIfRequested() {
  static bool started = false;
  if (started || !enabled()) return;
  started = true;
  const std::string path = std::getenv(kSocketVariable);
  if (listenOn(path)) {
    trace("driver listening on " + path);
  } else {
    g_warning("the driver cannot listen on %s", path.c_str());
  }
}

void setDataHandler(const std::string& name, std::function<json()> handler) {
  handlers()[name] = [handler = std::move(handler)](const json&) { return handler(); };
}
void setDataHandler(const std::string& name, std::function<json(const json& args)> handler) {
  handlers()[name] = std::move(handler);
}

json handle(const json& request) {
  const std::string cmd = request.value("cmd", "");
  if (cmd == "find") return find(request);
  if (cmd == "texts") {
    json texts = json::array();
    for (auto* window : shownWindows())
      for (auto& t : visibleTexts(window)) texts.push_back(std::move(t));
    return {{"ok", true}, {"texts", std::move(texts)}};
  }
  if (cmd == "snapshot") return snapshot(request.value("path", ""));
  if (cmd == "controls") return {{"ok", true}, {"controls", controls()}};
  if (cmd == "gesture_targets") return {{"ok", true}, {"targets", gestureTargets()}};
  if (cmd == "tooltips") return {{"ok", true}, {"tooltips", tooltipAreas()}};
  if (cmd == "busy_drawing") return busyDrawing(request.value("ms", 0));
  if (cmd == "stall") return stall();
  if (cmd == "data") {
    auto it = handlers().find(request.value("name", ""));
    if (it == handlers().end()) return {{"ok", false}, {"error", "no such data"}};
    return {{"ok", true}, {"data", it->second(request.value("args", json::object()))}};
  }
  return {{"ok", false}, {"error", "unknown command"}};
}

}  // namespace vokra::engine::driver
