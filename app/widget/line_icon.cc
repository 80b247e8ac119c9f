/*
 * Draws small single-colour icons from SVG bodies kept in a table and wraps them as GTK images. A
 * request goes from lineIcon to lineIconPicture, which looks in a cache and otherwise renders the
 * body through librsvg and recolours the result. The name decides the route: appIcon uses the
 * table when it has the name and the icon theme otherwise, and shownIconName reads the name back
 * from either kind of image.
 */
#include "app/widget/line_icon.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/librsvg.h"

namespace vokra {

namespace {

// Lines 2 wide on a 24 × 24 grid with round ends, as the bar icons are drawn.
constexpr std::string_view kLineIconHead =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
    R"(stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)";

// Pairs of name and SVG body, in a vector so that lineIconNames() keeps this order. A body has
// only the shapes; lineIconPicture adds the head and the closing tag. Shapes with a fill of their
// own are painted solid, the others inherit the head's lack of one.
const std::vector<std::pair<std::string, std::string>>& lineIconBodies() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"auto_fix_high",
       R"(<path d="M3.2 19.4 14.1 8.5A1.2 1.2 0 0 1 15.8 8.5 1.2 1.2 0 0 1 15.8 10.2L4.9 21.1A1.2 1.2 0 0 1 3.2 21.1 1.2 1.2 0 0 1 3.2 19.4Z"/><path d="M12.5 10.1 14.2 11.8"/><path d="M19 2.5V6.5M17 4.5H21"/><path d="M7.5 3V6M6 4.5H9"/><path d="M19.5 13V16M18 14.5H21"/>)"},
      {"cloud_done",
       R"(<path d="M17.5 19.5H7A5 5 0 0 1 6.3 9.55 6.5 6.5 0 0 1 18.6 10.1 4.7 4.7 0 0 1 17.5 19.5Z"/><path d="M9 14.2 11.2 16.4 15.2 12.4"/>)"},
      {"cloud_off",
       R"(<path d="M9 5.3A6.5 6.5 0 0 1 18.6 10.1 4.7 4.7 0 0 1 20.6 17.3M17 19.5H7A5 5 0 0 1 6.3 9.55 6.4 6.4 0 0 1 6.9 8.9"/><path d="M3 3 21 21"/>)"},
      {"how_to_vote",
       R"(<path d="M8 13V4A1 1 0 0 1 9 3H15A1 1 0 0 1 16 4V13"/><path d="M10.2 8.2 11.7 9.7 14 7"/><rect x="3" y="13" width="18" height="8" rx="1.5"/><path d="M7 13H17"/>)"},
      {"local_fire_department",
       R"(<path d="M12 21.5A7 7 0 0 0 19 14.5C19 10 15.5 7.5 13.5 2.5 12 5.5 11.5 7.5 9.5 9 9 7.5 8.5 7 8 6 6.5 8.5 5 11 5 14.5A7 7 0 0 0 12 21.5Z"/><path d="M12 21.5A3 3 0 0 1 9 18.5C9 16.5 10.5 15.5 12 13.5 13.5 15.5 15 16.5 15 18.5A3 3 0 0 1 12 21.5Z"/>)"},
      {"rocket_launch",
       R"(<path d="M9.5 16.5 7.5 14.5C9.5 8.5 14 4 20.5 3.5 20 10 15.5 14.5 9.5 16.5Z"/><circle cx="15" cy="9" r="1.6"/><path d="M8.6 12 5 11.5 7 8.5 11.5 8"/><path d="M12 15.4 12.5 19 15.5 17 16 12.5"/><path d="M6.5 16.5C5 17 4 19 3.5 20.5 5 20 7 19 7.5 17.5"/>)"},
      {"thumb_up",
       R"(<rect x="2.5" y="10" width="4" height="11" rx="1" fill="#000"/><path d="M6.5 11 10.5 3.2A2 2 0 0 1 14.3 4.6L13.5 9H19A2 2 0 0 1 21 11.4L19.6 19.4A2 2 0 0 1 17.6 21H6.5Z" fill="#000"/>)"},
      {"thumb_up_outlined",
       R"(<rect x="2.5" y="10" width="4" height="11" rx="1"/><path d="M6.5 11 10.5 3.2A2 2 0 0 1 14.3 4.6L13.5 9H19A2 2 0 0 1 21 11.4L19.6 19.4A2 2 0 0 1 17.6 21H6.5"/>)"},
  };
  return table;
}

// Searches the table in order. The pointer stays valid afterwards because the table is static and
// constant.
const std::string* lineIconBody(std::string_view name) {
  for (const auto& [n, body] : lineIconBodies())
    if (n == name) return &body;
  return nullptr;
}

// The picture at the display's scale, tinted; cached per name, size, colour and scale.
Cairo::RefPtr<Cairo::ImageSurface> lineIconPicture(std::string_view name, int px, Color colour, int scale) {
  // Entries are never evicted, so the cache grows with each distinct name, size, colour and scale.
  // A blank picture is stored too, so an unknown name is not looked up in the table again for the
  // same key.
  static std::map<std::tuple<std::string, int, uint32_t, int>, Cairo::RefPtr<Cairo::ImageSurface>> cache;
  const auto key = std::make_tuple(std::string(name), px, colour.argb, scale);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, px * scale, px * scale);
  // Drawing stays in display units while the pixels follow the scale: 24 px at scale 2 gives a
  // surface of 48 × 48 pixels, drawn on with coordinates from 0 to 24.
  cairo_surface_set_device_scale(image->cobj(), scale, scale);
  const std::string* body = lineIconBody(name);
  const LibRsvg* rsvg = librsvg();
  if (body && rsvg) {
    const std::string svg = std::string(kLineIconHead) + *body + "</svg>";
    GError* error = nullptr;
    RsvgHandle* handle = rsvg->handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
      appLogger().w("图标无法读取 " + std::string(name) + ": " + (error ? error->message : ""));
      if (error) g_error_free(error);
    } else {
      auto cr = Cairo::Context::create(image);
      // The viewport stretches the 24-unit drawing to the requested size: at 48 px each unit
      // covers 2, so the 2-wide lines become 4 wide.
      const RsvgRectangle viewport{0, 0, double(px), double(px)};
      if (!rsvg->handle_render_document(handle, cr->cobj(), &viewport, &error) && error) g_error_free(error);
      g_object_unref(handle);
      cr->set_operator(Cairo::OPERATOR_IN);  // keep the coverage, take the colour
      // The IN operator multiplies this colour by the alpha already in the surface. A pixel the
      // shape half covers ends at half the colour's opacity and an untouched one stays clear, so
      // the black of the SVG serves only as a mask.
      cr->set_source_rgba(colour.red() / 255.0, colour.green() / 255.0, colour.blue() / 255.0, colour.opacity());
      cr->paint();
    }
  }
  image->flush();
  cache.emplace(key, image);
  return image;
}

// Takes the scale of the display's first monitor, and 1 when there is no display or no monitor.
int lineIconDisplayScale() {
  auto display = Gdk::Display::get_default();
  if (!display) return 1;
  auto monitor = display->get_monitor(0);
  return monitor ? std::max(1, monitor->get_scale_factor()) : 1;
}

constexpr const char* kLineIconNameKey = "vokra-line-icon";

}  // namespace

Gtk::Image& lineIcon(std::string_view name, int px, Color colour) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  // The image takes its own reference to the surface, so many images can share one cached picture.
  gtk_image_set_from_surface(image->gobj(), lineIconPicture(name, px, colour, lineIconDisplayScale())->cobj());
  image->set_size_request(px, px);
  // The name is copied by length because a string_view need not end in a zero byte. GTK calls
  // g_free on the copy when the image goes or the key is set again.
  g_object_set_data_full(G_OBJECT(image->gobj()), kLineIconNameKey, g_strndup(name.data(), name.size()), g_free);
  return *image;
}

Gtk::Image& appIcon(std::string_view name, int px, Color colour) {
  return hasLineIcon(name) ? lineIcon(name, px, colour) : tintedIcon(std::string(name).c_str(), px, colour);
}

// The attached name is checked first, since a line icon is set from a surface and GTK has no icon
// name for it. Other images give a name only if they were set by icon name.
std::string shownIconName(const Gtk::Image& image) {
  if (const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(image.gobj()), kLineIconNameKey))) return own;
  if (image.get_storage_type() != Gtk::IMAGE_ICON_NAME) return "";
  const gchar* themed = nullptr;
  // The string belongs to the image: it is copied into the result and must not be freed. The cast
  // is there because the C getter takes a non-const image.
  gtk_image_get_icon_name(const_cast<GtkImage*>(image.gobj()), &themed, nullptr);
  return themed ? themed : "";
}

const std::vector<std::string>& lineIconNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& entry : lineIconBodies()) out.push_back(entry.first);
    return out;
  }();
  return names;
}

bool hasLineIcon(std::string_view name) { return lineIconBody(name) != nullptr; }

}  // namespace vokra
