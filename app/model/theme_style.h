#pragma once
// The ten colour styles the user can choose: stored codes, names and icons. Their palettes live with
// the theme (app/theme/app_theme.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vokra {

class AppThemeStyle {
 public:
  enum Value : uint8_t { emerald, sunset, minimal, crimson, indigo, amber, sage, twilight, midnight, plum };
  static constexpr int kCount = 10;

  constexpr AppThemeStyle(Value v = emerald) : _value(v) {}
  constexpr operator Value() const { return _value; }

  // The stored code, equal to the name.
  std::string_view code() const;
  std::string_view label() const;
  std::string_view description() const;
  // A symbolic icon name of the desktop icon theme.
  std::string_view icon() const;
  // "AppThemeStyle.<name>".
  std::string toString() const;

  // Absent → emerald; the old code "jade" → sunset; an unknown code → emerald.
  static AppThemeStyle fromCode(std::optional<std::string_view> code);
  static const std::array<AppThemeStyle, kCount>& values();

 private:
  Value _value;
};

}  // namespace vokra
