// The plan quick settings' side of TodayPlanPageState: the words-per-day and batch-size sheets with
// their lock, the apply steps, and the advanced dialog's summary, rows and background choice.

#include <algorithm>

#include "app/state/today_plan/today_plan_page_state.h"

namespace vokra {

// Serves the choices behind the plan's quick settings and applies the picked values. The two sheet
// methods return the presets with the current value, or toast and return nothing once the loaded
// user's study has started. The apply steps test that lock again, since the study may start while
// a sheet is open. They store a changed value first, then request a sync, and reload the page data
// last so that the reload works on the stored value.
const std::vector<std::int64_t>& TodayPlanPageState::batchSizePresets() {
  static const std::vector<std::int64_t> presets{3, 5, 7, 10, 15, 20, 25, 30, 40, 50, 60, 80, 100, 150, 200, 300};
  return presets;
}

const std::vector<std::int64_t>& TodayPlanPageState::wordsPerDayPresets() {
  static const std::vector<std::int64_t> presets{2, 3, 5, 10, 20, 30, 50, 75, 100, 150, 200, 300, 400, 500, 800, 1000};
  return presets;
}

// With no user loaded the figure is 20; a loaded user without a stored value shows 0.
std::int64_t TodayPlanPageState::wordsPerDayShown() const { return _user ? _user->wordsPerDay.value_or(0) : 20; }

std::optional<PlanOptionSheet> TodayPlanPageState::showBatchSizeSheet() {
  dismissPetSpeech();
  if (_user && started()) {
    _d.host->toastInfo(kPlanLockedText);
    return std::nullopt;
  }
  PlanOptionSheet sheet{batchSizePresets(), _d.source->studyConfig().effectiveBatchSize()};
  auto& o = sheet.options;
  // A current size outside the presets is sorted in so the sheet can mark it: 12 lands between 10
  // and 15. Zero or less is not offered.
  if (sheet.current > 0 && std::find(o.begin(), o.end(), sheet.current) == o.end()) {
    o.push_back(sheet.current);
    std::sort(o.begin(), o.end());
  }
  return sheet;
}

std::optional<PlanOptionSheet> TodayPlanPageState::showWordsPerDaySheet() {
  dismissPetSpeech();
  if (_user && started()) {
    _d.host->toastInfo(kPlanLockedText);
    return std::nullopt;
  }
  return PlanOptionSheet{wordsPerDayPresets(), wordsPerDayShown()};
}

Task<void> TodayPlanPageState::applyBatchSize(std::int64_t size) {
  auto self = shared_from_this();
  if (!_user) co_return;
  if (started()) {
    _d.host->toastInfo(kPlanLockedText);
    co_return;
  }
  auto config = _d.source->studyConfig();
  // Compares the stored size, while the sheet shows the effective one. Where the two differ,
  // picking the shown value still saves.
  if (size == config.batchSize) co_return;
  config.batchSize = size;
  co_await _d.source->saveStudyConfig(std::move(config));
  _d.source->requestSync(false);
  if (_disposed) co_return;
  rebuild();
  co_await loadData(false);
}

Task<void> TodayPlanPageState::applyWordsPerDay(std::int64_t count) {
  auto self = shared_from_this();
  if (!_user) co_return;
  if (started()) {
    _d.host->toastInfo(kPlanLockedText);
    co_return;
  }
  const std::int64_t stored = _user->wordsPerDay.value_or(0);
  // Both must match to skip the work. With 20 stored but 15 words planned, picking 20 writes
  // nothing yet still reloads with true.
  if (count == stored && count == planWordCount()) co_return;
  if (count != stored) {
    co_await _d.source->updateWordsPerDay(_user->id.value_or(""), count);
    co_await _d.source->reloadCachedUser();
    auto fresh = co_await _d.source->loggedInUser();
    // A failed fetch keeps the old user row and the flow goes on to the reload.
    if (fresh.success && fresh.data) _user = std::move(*fresh.data);
    _d.source->requestSync(false);
  }
  if (_disposed) co_return;
  co_await loadData(true);
}

std::string TodayPlanPageState::planSummary() const {
  const auto config = _d.source->studyConfig();
  const std::string minimum =
      config.minNewWordsPerDay > 0 ? std::to_string(config.minNewWordsPerDay) + "词" : std::string("不限制");
  return std::to_string(wordsPerDayShown()) + " 词/天 · 新词" + minimum + " · " + std::to_string(config.batchSize) +
         " 词/组";
}

bool TodayPlanPageState::onPlanSettingsRowTap() {
  if (_user && started()) {
    _d.host->toastInfo(kPlanLockedText);
    return false;
  }
  std::weak_ptr<TodayPlanPageState> weak = weak_from_this();
  // The lambda captures nothing and takes its values as parameters, because a coroutine copies
  // parameters into its frame while captures would die with the closure. Holding the state weakly
  // lets it be destroyed while the settings route is open; the reload is then dropped.
  auto open = [](std::weak_ptr<TodayPlanPageState> weak, std::shared_ptr<TodayPlanHost> host) -> Task<void> {
    co_await host->openRoute("/study_plan_settings");
    auto self = weak.lock();
    if (self && !self->_disposed) engine::detach(self->loadData(true));
  };
  engine::detach(open(weak, _d.host));
  return true;
}

void TodayPlanPageState::onStudyDateRulesTap() { engine::detach(_d.host->openRoute("/study_date_rules")); }

Task<void> TodayPlanPageState::pickWallpaper(std::string path) {
  auto self = shared_from_this();
  if (path == PlanWallpaper::kRandom) _randomWallpaperPath = resolveDailyRandomWallpaper(true);
  co_await _d.source->writePref(kPlanWallpaperPref, path);
  _wallpaperKey = PlanWallpaper::keyFromStored(path);
  rebuild();
}

}  // namespace vokra
