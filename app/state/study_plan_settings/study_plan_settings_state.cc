/*
 * Keeps three study plan numbers as editable copies beside the values first read, and writes back
 * the ones that differ. The constructor fills both sets from the cached user. Steps, chips, dialog
 * entries and drags then go through one setter, which holds the minimum of new words at or below
 * words per day and signals listeners. Leaving goes through saveThen, which starts a single save
 * and queues callbacks until it ends. A separate timer-driven helper turns a held button into
 * repeated steps.
 */
#include "app/state/study_plan_settings/study_plan_settings_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/util/bounded_json.h"
#include "app/util/json_numbers.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr PlanRange kWordsPerDaySteps{2, 1000};
constexpr PlanRange kWordsPerDayDialog{2, 500};  // the dialog is stricter than the stepper
constexpr PlanRange kBatchSizeRange{1, 500};

// Used as an index into the three-element _dragDx, so a new enumerator needs a larger array.
int indexOf(PlanSetting s) { return static_cast<int>(s); }

// The batch size as stored: the configuration's reader already clamps it, and a stored value out of
// range must count as a change so that leaving the page stores the clamped one.
std::int64_t storedBatchSize(const std::optional<std::string>& text) {
  constexpr std::int64_t kDefault = 10;
  if (!text) return kDefault;
  try {
    const auto json = boundedJson::parse<nlohmann::ordered_json>(*text);
    // Both tests must come before the lookup: json is const, and operator[] on a const object
    // requires the key to exist instead of inserting it.
    if (!json.is_object() || !json.contains("batchSize")) return kDefault;
    return truncatedInteger(json["batchSize"]).value_or(kDefault);
  } catch (const std::exception&) {
    return kDefault;
  }
}

std::string number(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::variant<std::int64_t, std::string> readCustomNumber(const std::string& text, PlanRange accepted) {
  const std::string t = text::trim(text);
  std::int64_t v = 0;
  // from_chars takes no leading plus, so "+5" is read from the 5. A lone "+" is not skipped and
  // fails as invalid.
  const char* begin = t.data() + (t.size() > 1 && t[0] == '+' ? 1 : 0);
  const char* end = t.data() + t.size();
  const auto [at, error] = std::from_chars(begin, end, v);
  // Requiring the parse to reach the end rejects "12a". A number too large for 64 bits also lands
  // here and gets the invalid-integer text, not the range one.
  if (t.empty() || error != std::errc() || at != end) return std::string("请输入有效整数");
  if (v < accepted.min || v > accepted.max)
    return "范围必须在 " + number(accepted.min) + " ~ " + number(accepted.max) + " 之间";
  return v;
}

StudyPlanSettingsState::StudyPlanSettingsState(Deps deps) : _d(std::move(deps)) {
  const auto user = _d.user();
  _config = user ? StudyConfig::fromText(user->studyConfig) : StudyConfig{};
  _initialWordsPerDay = _selectedWordsPerDay = user ? user->wordsPerDay : 20;
  _initialMinNewWords = _config.minNewWordsPerDay;
  // The initial value stays unclamped so that a correction counts as a change. A stored minimum of
  // 30 with 20 words per day is selected as 20, and 20 is what gets saved.
  _selectedMinNewWords = std::clamp(_initialMinNewWords, std::int64_t{0}, std::max<std::int64_t>(0, _selectedWordsPerDay));
  _initialBatchSize = user ? storedBatchSize(user->studyConfig) : _config.batchSize;
  _selectedBatchSize = std::clamp(_initialBatchSize, kBatchSizeRange.min, kBatchSizeRange.max);
  _isLocked = user && user->todayStudyStarted;
  _isLoaded = true;
}

std::int64_t& StudyPlanSettingsState::selected(PlanSetting s) {
  switch (s) {
    case PlanSetting::wordsPerDay: return _selectedWordsPerDay;
    case PlanSetting::minNewWords: return _selectedMinNewWords;
    // Batch size leaves the switch for the final return, so every path returns a value.
    case PlanSetting::batchSize: break;
  }
  return _selectedBatchSize;
}

std::int64_t StudyPlanSettingsState::value(PlanSetting s) const {
  // The cast reuses the switch in selected; nothing is modified through it.
  return const_cast<StudyPlanSettingsState*>(this)->selected(s);
}

PlanRange StudyPlanSettingsState::stepperRange(PlanSetting s) const {
  switch (s) {
    case PlanSetting::wordsPerDay: return kWordsPerDaySteps;
    case PlanSetting::minNewWords: return {0, std::max<std::int64_t>(0, _selectedWordsPerDay)};
    case PlanSetting::batchSize: break;
  }
  return kBatchSizeRange;
}

PlanRange StudyPlanSettingsState::dialogRange(PlanSetting s) const {
  return s == PlanSetting::wordsPerDay ? kWordsPerDayDialog : stepperRange(s);
}

void StudyPlanSettingsState::set(PlanSetting s, std::int64_t v) {
  const std::int64_t before = value(s);
  const std::int64_t minBefore = _selectedMinNewWords;
  selected(s) = v;
  // Lowering words per day from 30 to 10 pulls a minimum of 20 down to 10. Raising it again does
  // not bring the 20 back.
  if (s == PlanSetting::wordsPerDay && _selectedMinNewWords > v) _selectedMinNewWords = std::max<std::int64_t>(0, v);
  // Comparing both values gives one signal per edit, even when the minimum moved too, and none
  // when nothing changed.
  if (value(s) != before || _selectedMinNewWords != minBefore) _changed.emit();
}

void StudyPlanSettingsState::step(PlanSetting s, int direction) {
  const PlanRange r = stepperRange(s);
  set(s, std::clamp(value(s) + (direction < 0 ? -1 : 1), r.min, r.max));
}

void StudyPlanSettingsState::setValue(PlanSetting s, std::int64_t v) {
  // No clamping here, so the caller must have checked the number, as readCustomNumber does against
  // its range.
  if (s == PlanSetting::wordsPerDay) return set(s, v);
  const PlanRange r = stepperRange(s);
  set(s, std::clamp(v, r.min, r.max));
}

void StudyPlanSettingsState::dragStart(PlanSetting s) { _dragDx[indexOf(s)] = 0; }

bool StudyPlanSettingsState::dragUpdate(PlanSetting s, double dx) {
  double& gathered = _dragDx[indexOf(s)];
  gathered += dx;
  const std::int64_t v = value(s);
  const bool batch = s == PlanSetting::batchSize;
  // With a batch size of 60, drags of 4 and 3 gather 7, which passes the threshold of 6 and steps
  // by 2 to 62.
  const double threshold = batch && v > 50 ? 6 : 8;
  if (std::abs(gathered) < threshold) return false;
  const std::int64_t stepSize = !batch ? 1 : v <= 30 ? 1 : v <= 100 ? 2 : 5;
  const int direction = gathered > 0 ? 1 : -1;
  // The whole distance is dropped, surplus included, so one long update still makes a single step.
  // This also happens at a range limit, where the value stays put.
  gathered = 0;
  const PlanRange r = stepperRange(s);
  const std::int64_t next = std::clamp(v + direction * stepSize, r.min, r.max);
  if (next == v) return false;
  set(s, next);
  return true;
}

std::vector<std::vector<PlanChip>> StudyPlanSettingsState::chips(PlanSetting s) const {
  const std::int64_t current = value(s);
  auto chip = [current](std::string label, std::int64_t v, bool enabled = true) {
    // A disabled chip is never shown as selected, even when its value equals the current one.
    return PlanChip{std::move(label), v, enabled, enabled && v == current};
  };
  switch (s) {
    case PlanSetting::wordsPerDay:
      return {{chip("5词", 5), chip("10词", 10), chip("20词", 20)},
              {chip("30词", 30), chip("50词", 50), chip("100词", 100)}};
    case PlanSetting::minNewWords: {
      const std::int64_t w = _selectedWordsPerDay;
      // The last chip stands for words per day itself. With w at 0 it is disabled, so it is not
      // selected together with the first chip, whose value is also 0.
      return {{chip("不限制", 0), chip("5词", 5, w >= 5), chip("10词", 10, w >= 10)},
              {chip("20词", 20, w >= 20), chip("30词", 30, w >= 30), chip("全学新词", w, w > 0)}};
    }
    case PlanSetting::batchSize: break;
  }
  return {{chip("5词", 5), chip("10词", 10), chip("20词", 20), chip("30词", 30), chip("50词", 50)}};
}

std::string StudyPlanSettingsState::title(PlanSetting s) const {
  switch (s) {
    case PlanSetting::wordsPerDay: return "今日单词数";
    case PlanSetting::minNewWords: return "今日最少新词";
    case PlanSetting::batchSize: break;
  }
  return "每组单词数";
}

std::string StudyPlanSettingsState::valueText(PlanSetting s) const {
  if (s == PlanSetting::minNewWords && value(s) == 0) return "不限制";
  return number(value(s)) + (s == PlanSetting::batchSize ? " 词/组" : " 词");
}

std::string StudyPlanSettingsState::dialogTitle(PlanSetting s) const {
  switch (s) {
    case PlanSetting::wordsPerDay: return "自定义今日单词数";
    case PlanSetting::minNewWords: return "自定义最少新词数";
    case PlanSetting::batchSize: break;
  }
  return "自定义每组单词数";
}

std::string StudyPlanSettingsState::dialogHint(PlanSetting s) const {
  switch (s) {
    // These numbers repeat kWordsPerDayDialog, and the last hint repeats kBatchSizeRange; change
    // them together.
    case PlanSetting::wordsPerDay: return "范围 2 ~ 500 词";
    case PlanSetting::minNewWords: return "范围 0 ~ " + number(_selectedWordsPerDay) + " 词 (0 为不限制)";
    case PlanSetting::batchSize: break;
  }
  return "范围 1 ~ 500 词/组";
}

Task<void> StudyPlanSettingsState::saveSettingsIfChanged() {
  if (_isLocked) co_return;
  const auto user = _d.user();
  if (!user) co_return;
  const bool wordsChanged = _selectedWordsPerDay != _initialWordsPerDay;
  const bool configChanged = _selectedMinNewWords != _initialMinNewWords || _selectedBatchSize != _initialBatchSize;
  if (wordsChanged) {
    // An exception from any of these steps ends the coroutine, so the configuration below is then
    // not saved.
    co_await _d.updateWordsPerDay(user->id, _selectedWordsPerDay);
    co_await _d.reloadUser();
    _d.requestSync();
  }
  if (configChanged) {
    _config.minNewWordsPerDay = _selectedMinNewWords;
    _config.batchSize = _selectedBatchSize;
    co_await _d.saveConfig(_config);
  }
}

void StudyPlanSettingsState::saveThen(std::function<void()> then) {
  if (_save == SaveStage::finished) {
    if (then) then();
    return;
  }
  if (then) _afterSave.push_back(std::move(then));
  if (_save == SaveStage::running) return;
  _save = SaveStage::running;
  // The captured pointer keeps this object alive until the save ends, so it must already be owned
  // by a shared_ptr.
  engine::startTask(saveSettingsIfChanged(), [self = shared_from_this()](std::exception_ptr error) {
    self->_save = SaveStage::finished;
    if (error) engine::reportUncaughtError(error);
    // The list is emptied before the callbacks run. One that calls saveThen again finds the stage
    // finished and runs at once, without touching the list being walked.
    for (auto& fn : std::exchange(self->_afterSave, {})) fn();
  });
}

void StepRepeater::press(std::function<bool()> enabled, std::function<void()> onStep) {
  // Comes before the enabled check, so even a refused press stops an earlier repeat.
  release();
  if (!enabled()) return;
  _enabled = std::move(enabled);
  _onStep = std::move(onStep);
  _active = true;
  _onStep();
  // The hold starts the repeat, whose first step comes one period later.
  _holdTimer = _scheduler.callAfter(kHoldDelay, [this] {
    _repeatTimer = _scheduler.callAfter(kRepeatPeriod, [this] { tick(); });
  });
}

void StepRepeater::tick() {
  // A release made inside _onStep is followed by the scheduling below it; this test ends that
  // leftover call.
  if (!_active) return;
  if (!_enabled()) return release();
  _onStep();
  _repeatTimer = _scheduler.callAfter(kRepeatPeriod, [this] { tick(); });
}

void StepRepeater::release() {
  _active = false;
  _holdTimer.cancel();
  _repeatTimer.cancel();
}

}  // namespace vokra
