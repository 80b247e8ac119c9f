/*
 * Looks up the texts and icon of each colour style in a constant table and turns a stored code
 * back into a style. The accessors index the table by enum value, while fromCode() walks values()
 * and compares codes.
 */
#include "app/model/theme_style.h"

namespace vokra {

namespace {

struct StyleName {
  const char* code;
  const char* label;
  const char* description;
  const char* icon;
};

// Rows must keep the enum's order. The codes are what fromCode() matches, so changing one makes a
// previously stored choice fall back to emerald.
constexpr StyleName kNames[AppThemeStyle::kCount] = {
    {"emerald", "青碧湖蓝", "清新明快湖蓝青", "weather-showers-scattered-symbolic"},
    {"sunset", "暮色落日", "温暖活力晚霞橙", "weather-clear-symbolic"},
    {"minimal", "极简白墨", "极客纯粹高对比", "format-text-bold-symbolic"},
    {"crimson", "京都朱砂", "典雅书卷朱砂红", "emblem-favorite-symbolic"},
    {"indigo", "星云深靛", "未来极客星云靛", "starred-symbolic"},
    {"amber", "琥珀金", "温润蜂蜜暖金", "emoji-food-symbolic"},
    {"sage", "鼠尾草森", "低饱和灰绿渐变质感", "emoji-nature-symbolic"},
    {"twilight", "暮光深空", "曜石深空霓虹紫", "weather-few-clouds-night-symbolic"},
    {"midnight", "深邃曜黑", "夜间沉浸护眼", "weather-clear-night-symbolic"},
    {"plum", "绛紫夜岚", "明亮绛紫柔光渐变", "weather-fog-symbolic"},
};

const StyleName& name(AppThemeStyle s) { return kNames[static_cast<int>(static_cast<AppThemeStyle::Value>(s))]; }

}  // namespace

std::string_view AppThemeStyle::code() const { return name(*this).code; }
std::string_view AppThemeStyle::label() const { return name(*this).label; }
std::string_view AppThemeStyle::description() const { return name(*this).description; }
std::string_view AppThemeStyle::icon() const { return name(*this).icon; }
// The code doubles as the member name here, so the table has no separate name column.
std::string AppThemeStyle::toString() const { return "AppThemeStyle." + std::string(code()); }

AppThemeStyle AppThemeStyle::fromCode(std::optional<std::string_view> code) {
  if (!code) return emerald;
  // Handled ahead of the loop because no row carries this code; without the line it would end up
  // as emerald.
  if (*code == "jade") return sunset;
  for (AppThemeStyle s : values())
    if (s.code() == *code) return s;
  return emerald;
}

const std::array<AppThemeStyle, AppThemeStyle::kCount>& AppThemeStyle::values() {
  // Lists the members in enum order, the same order as the rows above. A style left out here could
  // not be found by fromCode().
  static const std::array<AppThemeStyle, kCount> all = {emerald, sunset, minimal, crimson, indigo,
                                                        amber,   sage,   twilight, midnight, plum};
  return all;
}

}  // namespace vokra
