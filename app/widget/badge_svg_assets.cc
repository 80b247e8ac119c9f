/*
 * Turns badge codes into pictures: a code is normalised, its SVG document looked up, and librsvg
 * draws it either into a cached bitmap or straight into a given context. Locked badges are greyed
 * and faded after drawing, so one document serves both looks. Tier and category lookups share the
 * same normalisation and fall back to a default entry when nothing matches. BadgeView asks for a
 * bitmap at the screen's scale and centres it in its allocation.
 */
#include "app/widget/badge_svg_assets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

#include "app/util/logger.h"
#include "app/widget/librsvg.h"

namespace vokra {

namespace {

// " gold\n" becomes "GOLD", and blank text becomes an empty key. The cast to unsigned char matters
// because toupper is undefined for negative values, which bytes of UTF-8 text can be.
std::string badgeKey(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  std::string key = text.substr(first, last - first + 1);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

struct BadgeTier {
  const char* name;
  Color color, glow;
};

// Returns a reference into static data, valid for the rest of the program; an unknown or blank
// tier gets the default entry.
const BadgeTier& badgeTier(const std::string& tier) {
  static const std::map<std::string, BadgeTier> kTiers{
      {"BRONZE", {"青铜", Color(0xFFC25E3E), Color(0xFFE07A5F)}},
      {"SILVER", {"白银", Color(0xFF94A3B8), Color(0xFF38BDF8)}},
      {"GOLD", {"黄金", Color(0xFFFBBF24), Color(0xFFFBBF24)}},
      {"LEGENDARY", {"传说", Color(0xFFC084FC), Color(0xFFA855F7)}},
  };
  static const BadgeTier kOther{"常规", Color(0xFF94A3B8), Color(0xFF64748B)};
  const auto it = kTiers.find(badgeKey(tier));
  return it == kTiers.end() ? kOther : it->second;
}

// The locked look: each colour channel becomes the luminance, alpha × 0.9 (premultiplied pixels).
void greyBadgePixels(Cairo::RefPtr<Cairo::ImageSurface>& image) {
  // Pending drawing has to reach the pixel memory before it is read directly.
  image->flush();
  unsigned char* data = image->get_data();
  const int w = image->get_width(), h = image->get_height(), stride = image->get_stride();
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by the stride, since cairo may pad them beyond w × 4 bytes.
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const double a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Premultiplied channels scale alike, so the luminance of them is the premultiplied grey.
      const double grey = (0.2126 * r + 0.7152 * g + 0.0722 * b) * 0.9;
      // A premultiplied channel must not exceed its alpha, hence the min. Opaque red 0xFFFF0000
      // gives grey 48.8, so v = 49, and alpha 229.5, rounded to 230: the result is 0xE6313131.
      const auto v = static_cast<uint32_t>(std::lround(std::min(grey, a * 0.9)));
      row[x] = (static_cast<uint32_t>(std::lround(a * 0.9)) << 24) | (v << 16) | (v << 8) | v;
    }
  }
  // Tells cairo that the pixels changed behind its back, so that it drops anything it had cached.
  image->mark_dirty();
}

}  // namespace

const std::string& BadgeSvgAssets::getSvgByCode(const std::string& code) {
  const auto it = documents().find(badgeKey(code));
  return it == documents().end() ? fallbackSvg() : it->second;
}

bool BadgeSvgAssets::hasSvg(const std::string& code) { return documents().count(badgeKey(code)) > 0; }

Cairo::RefPtr<Cairo::ImageSurface> BadgeSvgAssets::renderBadge(const std::string& code, bool unlocked, double size,
                                                               int deviceScale) {
  static std::map<std::tuple<std::string, bool, int>, Cairo::RefPtr<Cairo::ImageSurface>> cache;
  // Size 68 at scale 2 gives 136 pixels; a fraction is rounded up, and the result is at least 1.
  const int px = std::max(1, static_cast<int>(std::ceil(size * std::max(1, deviceScale))));
  // Codes without a document share the empty key, so the fallback is drawn once per look and size
  // rather than once per unknown code.
  const std::string key = hasSvg(code) ? badgeKey(code) : std::string();
  const auto cacheKey = std::make_tuple(key, unlocked, px);
  if (auto it = cache.find(cacheKey); it != cache.end()) return it->second;

  const LibRsvg* rsvg = librsvg();
  if (!rsvg) return {};
  const std::string& svg = getSvgByCode(code);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg->handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    appLogger().w("徽章图片无法读取 " + key + ": " + (error ? error->message : ""));
    if (error) g_error_free(error);
    return {};
  }
  auto picture = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, px, px);
  {
    auto cr = Cairo::Context::create(picture);
    const RsvgRectangle viewport{0, 0, double(px), double(px)};
    if (!rsvg->handle_render_document(handle, cr->cobj(), &viewport, &error)) {
      appLogger().w("徽章图片无法绘制 " + key + ": " + (error ? error->message : ""));
      if (error) g_error_free(error);
    }
  }
  g_object_unref(handle);
  picture->flush();
  if (!unlocked) {
    greyBadgePixels(picture);
    // Fading needs a second, transparent surface, as the first is the source. With the 0.9 from
    // the greying, an opaque pixel ends at about 0.34 opacity.
    auto faded = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, px, px);
    auto cr = Cairo::Context::create(faded);
    cr->set_source(picture, 0, 0);
    cr->paint_with_alpha(0.38);
    faded->flush();
    picture = faded;
  }
  cache.emplace(cacheKey, picture);
  return picture;
}

// Draws afresh on each call without the cache, so the picture stays sharp at whatever scale the
// context has.
void BadgeSvgAssets::paintBadge(cairo_t* cr, const std::string& code, double x, double y, double size) {
  const LibRsvg* rsvg = librsvg();
  if (!rsvg) return;
  const std::string& svg = getSvgByCode(code);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg->handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return;
  }
  const RsvgRectangle viewport{x, y, size, size};
  if (!rsvg->handle_render_document(handle, cr, &viewport, &error) && error) g_error_free(error);
  g_object_unref(handle);
}

std::string BadgeSvgAssets::getTierName(const std::string& tier) { return badgeTier(tier).name; }
Color BadgeSvgAssets::getTierColor(const std::string& tier) { return badgeTier(tier).color; }
Color BadgeSvgAssets::getTierGlowColor(const std::string& tier) { return badgeTier(tier).glow; }

std::string BadgeSvgAssets::getCategoryName(const std::string& category) {
  static const std::map<std::string, std::string> kNames{
      {"HABIT", "恒心 · 打卡印记"}, {"VOCAB", "博学 · 词汇殿堂"}, {"MASTERY", "精进 · 巅峰学霸"}, {"SOCIAL", "共鸣 · 探索先锋"}};
  const auto it = kNames.find(badgeKey(category));
  return it == kNames.end() ? "成就徽章" : it->second;
}

BadgeView::BadgeView(std::string code, bool unlocked, double size)
    : _code(std::move(code)), _unlocked(unlocked), _size(size) {
  const int side = static_cast<int>(std::ceil(size));
  set_size_request(side, side);
}

bool BadgeView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int scale = std::max(1, get_scale_factor());
  auto picture = BadgeSvgAssets::renderBadge(_code, _unlocked, _size, scale);
  if (!picture) return true;
  cr->save();
  // The offset is set before the scaling, so it counts in widget units: size 68 in an allocation
  // of 100 starts at 16. At scale 2 the 136-pixel picture is then halved to 68 units.
  cr->translate((get_allocated_width() - _size) / 2, (get_allocated_height() - _size) / 2);
  cr->scale(1.0 / scale, 1.0 / scale);
  cr->set_source(picture, 0, 0);
  cr->paint();
  cr->restore();
  return true;
}

}  // namespace vokra
