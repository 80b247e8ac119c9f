/*
 * Holds the fixed list of backgrounds and works out which of them is shown, how dark it is and
 * what the day's random draw gives. The lookups and the draw share the list in all(), so an entry
 * added there can be found, stored and, unless it is one of the two keys, drawn. The draw keeps no
 * state of its own: it reads and writes through functions given by its owner, and the stored date
 * and path keep its answer stable within a day.
 */
#include "app/state/today_plan/plan_wallpaper.h"

#include <algorithm>
#include <cstdio>

namespace vokra {

// Built on the first call and not changed afterwards, so the pointers find() returns into it stay
// valid.
const std::vector<PlanWallpaper>& PlanWallpaper::all() {
  static const std::vector<PlanWallpaper> list = {
      {"星砂", "assets/images/wallpaper/star_sand.jpg", true},
      {"琥珀", "assets/images/wallpaper/amber.jpg", true},
      {"水趣", "assets/images/wallpaper/kitty_blue.jpg", true},
      {"粉梦", "assets/images/wallpaper/kitty_pink.jpg", false},
      {"绿荫", "assets/images/wallpaper/tree_green.jpg", false},
      {"流光", "assets/images/wallpaper/halo.jpg", true},
      {"竹韵", "assets/images/wallpaper/bamboo.jpg", false},
      {"绚光", "assets/images/wallpaper/aurora.jpg", true},
      {"清雅", "assets/images/wallpaper/vase.jpg", false},
      {"熊趣", "assets/images/wallpaper/bears.jpg", false},
      {"粉滩", "assets/images/wallpaper/beach.jpg", false},
      {"孤帆", "assets/images/wallpaper/sailboat.jpg", false},
      {"琉璃", "assets/images/wallpaper/glaze.jpg", true},
      {"秋林", "assets/images/wallpaper/autumn.jpg", false},
      {"碧屿", "assets/images/wallpaper/island.jpg", false},
      {"雄关", "assets/images/wallpaper/great_wall.jpg", true},
      {"青峦", "assets/images/wallpaper/azure_peak.jpg", false},
      {"微光", "assets/images/wallpaper/glimmer.jpg", true},
      {"经典", std::string(kNone), false},
      {"随机", std::string(kRandom), true},
  };
  return list;
}

std::vector<std::string> PlanWallpaper::randomCandidates() {
  std::vector<std::string> out;
  for (const auto& w : all())
    if (w.path != kNone && w.path != kRandom) out.push_back(w.path);
  return out;
}

// The match is exact, and the two keys are entries as well, so "none" and "random" are found like
// pictures.
const PlanWallpaper* PlanWallpaper::find(std::string_view path) {
  for (const auto& w : all())
    if (w.path == path) return &w;
  return nullptr;
}

std::string PlanWallpaper::keyFromStored(const std::optional<std::string>& stored) {
  if (stored && find(*stored)) return *stored;
  return std::string(kNone);
}

// "random" itself finds its own entry and counts as dark; for the picture's real darkness the
// caller passes the drawn path.
std::optional<bool> PlanWallpaper::isDarkPath(std::string_view path) {
  if (path.empty() || path == kNone) return std::nullopt;
  const auto* w = find(path);
  return w ? w->isDark : true;
}

// 390 by 844 gives 0.46 and is not wide; 500 by 800 gives 0.625 and is. With a height of zero only
// the width decides, which avoids the division.
bool PlanWallpaper::isWideScreen(double width, double height) {
  if (width >= 600) return true;
  return height > 0 && width / height >= 0.62;
}

engine::Observable<std::optional<bool>>& planWallpaperIsDark() {
  static engine::Observable<std::optional<bool>> value{std::nullopt};
  return value;
}

// The draw compares this text with the stored date, so a changed format would make today's stored
// draw look like another day's.
std::string planDateText(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", year, month, day);
  return buf;
}

std::string DailyWallpaperDraw::resolve(const std::string& todayText, bool forceNew) const {
  auto candidates = PlanWallpaper::randomCandidates();
  if (candidates.empty()) return std::string(PlanWallpaper::kFallback);
  const auto storedDate = read(kPlanRandomDatePref);
  const auto storedPath = read(kPlanRandomPathPref);
  // A stored path that is no longer in the list must not be returned, so it leads to a new draw
  // even on the same day.
  const bool storedIsCandidate =
      storedPath && std::find(candidates.begin(), candidates.end(), *storedPath) != candidates.end();
  if (!forceNew && storedDate == todayText && storedIsCandidate) return *storedPath;
  // With 18 candidates and a stored one, 17 remain to pick from. A single candidate is kept, or
  // nothing would be left to draw.
  if (candidates.size() > 1 && storedPath) std::erase(candidates, *storedPath);
  // The remainder keeps the index in range even if `pick` returns `count` or more.
  const std::string picked = candidates[pick(candidates.size()) % candidates.size()];
  write(kPlanRandomDatePref, todayText);
  write(kPlanRandomPathPref, picked);
  return picked;
}

}  // namespace vokra
