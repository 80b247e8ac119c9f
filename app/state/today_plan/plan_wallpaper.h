#pragma once
// The pictures today's plan can show behind itself, which one is in force, the daily random draw and
// the app-wide darkness of the picture on show (the home shell's bottom bar picks its inks by it).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/observable.h"

namespace vokra {

struct PlanWallpaper {
  std::string name;
  std::string path;  // an asset path, or one of the keys kNone and kRandom
  bool isDark = false;

  static constexpr std::string_view kNone = "none";
  static constexpr std::string_view kRandom = "random";
  static constexpr std::string_view kFallback = "assets/images/wallpaper/star_sand.jpg";

  // The 18 pictures, then "经典" (none) and "随机" (random).
  static const std::vector<PlanWallpaper>& all();
  // The 18 picture paths in list order.
  static std::vector<std::string> randomCandidates();
  static const PlanWallpaper* find(std::string_view path);
  // The stored choice when it is one of the 20 paths, else "none".
  static std::string keyFromStored(const std::optional<std::string>& stored);
  // None without a picture; a path outside the list counts as dark.
  static std::optional<bool> isDarkPath(std::string_view path);
  // Wide: width / height at least 0.62, or width at least 600. Wide views show no picture.
  static bool isWideScreen(double width, double height);
};

// Set only by today's plan; none while no picture is shown. Keeps its value after the page goes.
engine::Observable<std::optional<bool>>& planWallpaperIsDark();

// Preference keys of the background.
inline constexpr const char* kPlanWallpaperPref = "today_plan_wallpaper";
inline constexpr const char* kPlanRandomDatePref = "today_plan_daily_random_wallpaper_date";
inline constexpr const char* kPlanRandomPathPref = "today_plan_daily_random_wallpaper_path";

// The random picture of today's business day: the stored draw while it is today's and still a
// candidate (unless `forceNew`), else a new draw that never repeats the stored one, stored at once.
struct DailyWallpaperDraw {
  std::function<std::optional<std::string>(const char* key)> read;
  std::function<void(const char* key, std::string value)> write;  // not awaited
  std::function<std::size_t(std::size_t count)> pick;             // uniform in [0, count)
  std::string resolve(const std::string& todayText, bool forceNew) const;
};

// "2026-03-07": the year as a number, month and day with two digits.
std::string planDateText(int year, int month, int day);

}  // namespace vokra
