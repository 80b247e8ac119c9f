/*
 * Reads the desktop's text settings and keeps one CSS provider in step with them and with the
 * DarkMode holder. Every trigger runs the same apply(), which rebuilds the whole CSS text and
 * loads it into the provider already registered on the screen. The accessors report what the last
 * apply() produced.
 */
#include "app/theme/ui/theme_css_gtk.h"

#include <gtkmm.h>

#include "app/util/logger.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"

namespace vokra {

double desktopTextScaleFactor() {
  auto settings = Gtk::Settings::get_default();
  if (!settings) return 1.0;
  const int xftDpi = settings->property_gtk_xft_dpi().get_value();  // 1024 × dpi, −1 when unset
  // A value of 122880 is 120 dpi and gives 1.25; zero and negative values count as unset.
  return xftDpi > 0 ? xftDpi / 1024.0 / 96.0 : 1.0;
}

double desktopFontPoints() {
  auto settings = Gtk::Settings::get_default();
  if (!settings) return 10.0;
  const Pango::FontDescription desc(settings->property_gtk_font_name().get_value());
  const int size = desc.get_size();
  if (size <= 0) return 10.0;
  const double value = static_cast<double>(size) / PANGO_SCALE;
  // An absolute size is in pixels, turned into points at 96 dpi: 16 pixels become 12 points.
  return desc.get_size_is_absolute() ? value * 72.0 / 96.0 : value;
}

struct ThemeCssProvider::Impl {
  DarkMode& holder;
  Glib::RefPtr<Gtk::CssProvider> provider = Gtk::CssProvider::create();
  Glib::RefPtr<Gdk::Screen> screen = Gdk::Screen::get_default();
  engine::Subscription holderSubscription;
  std::vector<sigc::connection> connections;
  std::string css;
  double fontPx = 0;
  int parseErrors = 0;

  explicit Impl(DarkMode& h) : holder(h) {}

  void apply() {
    const AppThemeStyle style = holder.themeStyle();
    auto desktop = std::make_shared<LinearTextScaler>(desktopTextScaleFactor());
    fontPx = AppTheme::fontSizePx(desktopFontPoints(), desktop, holder.fontScale());
    css = AppTheme::getThemeCss(style, fontPx, AppFontScale::compose(desktop, holder.fontScale())->textScaleFactor());
    if (auto settings = Gtk::Settings::get_default()) {
      const bool dark = AppThemeConfig::of(style).isDark;
      // Written only on a difference, so reapplying the same style does not notify the setting's
      // listeners again.
      if (settings->property_gtk_application_prefer_dark_theme().get_value() != dark)
        settings->property_gtk_application_prefer_dark_theme() = dark;
    }
    try {
      provider->load_from_data(css);
    } catch (const Glib::Error& e) {
      ++parseErrors;
      appLogger().e("主题样式加载失败: " + std::string(e.what()));
    }
  }
};

ThemeCssProvider::ThemeCssProvider(DarkMode& holder) : _impl(std::make_unique<Impl>(holder)) {
  Impl* impl = _impl.get();
  // Connected before the first apply(), so that errors in the initial load are counted too.
  impl->connections.push_back(impl->provider->signal_parsing_error().connect(
      [impl](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
        ++impl->parseErrors;
        appLogger().e("主题样式解析错误 (第 " + std::to_string(section->get_start_line() + 1) +
                           " 行): " + std::string(error.what()));
      }));
  impl->apply();
  // Without a default screen the CSS is still built and readable through css(), just not
  // installed.
  if (impl->screen)
    Gtk::StyleContext::add_provider_for_screen(impl->screen, impl->provider,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  impl->holderSubscription = holder.listen([impl] { impl->apply(); });
  if (auto settings = Gtk::Settings::get_default()) {
    impl->connections.push_back(
        settings->property_gtk_xft_dpi().signal_changed().connect([impl] { impl->apply(); }));
    impl->connections.push_back(
        settings->property_gtk_font_name().signal_changed().connect([impl] { impl->apply(); }));
  }
}

ThemeCssProvider::~ThemeCssProvider() {
  // The callbacks hold a raw Impl pointer, and the settings and the holder can outlive this
  // object. They must be cut off before Impl is freed, or a later change would call into freed
  // memory.
  for (auto& c : _impl->connections) c.disconnect();
  _impl->holderSubscription.reset();
  if (_impl->screen) Gtk::StyleContext::remove_provider_for_screen(_impl->screen, _impl->provider);
}

const std::string& ThemeCssProvider::css() const { return _impl->css; }
double ThemeCssProvider::fontSizePx() const { return _impl->fontPx; }
int ThemeCssProvider::parseErrorCount() const { return _impl->parseErrors; }

}  // namespace vokra
