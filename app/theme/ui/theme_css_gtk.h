#pragma once
// Installs the theme CSS of the current style on the default screen and keeps it current: a new
// style, a new font scale, or a new desktop text size or scaling restyles every open window.

#include <memory>
#include <string>

namespace vokra {

class DarkMode;

// The desktop's text-scaling factor: GTK's Xft resolution over 96 dpi (1.0 when the desktop sets
// none).
double desktopTextScaleFactor();
// The desktop's font size in points (GTK's font name), 10 when it names none.
double desktopFontPoints();

class ThemeCssProvider {
 public:
  explicit ThemeCssProvider(DarkMode& holder);
  ~ThemeCssProvider();
  ThemeCssProvider(const ThemeCssProvider&) = delete;
  ThemeCssProvider& operator=(const ThemeCssProvider&) = delete;

  const std::string& css() const;
  double fontSizePx() const;
  // CSS parse errors reported by GTK since the provider was created (none expected).
  int parseErrorCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace vokra
