#pragma once
// The study plan settings: words per day (the user row), the minimum of new words and the batch size
// (the study configuration). Values are edited in memory, with the minimum never above words per
// day, and saved once when the page is left: words per day first (its refresh of the cached user row
// comes before the configuration's save, which stores a copy of that row), then the configuration.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/services/study/study_config.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

enum class PlanSetting { wordsPerDay, minNewWords, batchSize };

struct PlanRange {
  std::int64_t min = 0, max = 0;
};

struct PlanChip {
  std::string label;
  std::int64_t value = 0;
  bool enabled = true;
  bool selected = false;
};

// The number dialog's reading of the field: the number, or the error the field shows.
std::variant<std::int64_t, std::string> readCustomNumber(const std::string& text, PlanRange accepted);

class StudyPlanSettingsState : public std::enable_shared_from_this<StudyPlanSettingsState> {
 public:
  struct Deps {
    std::function<std::shared_ptr<User>()> user;  // the cached logged-in user
    std::function<Task<void>(std::string userId, std::int64_t wordsPerDay)> updateWordsPerDay;
    std::function<Task<void>()> reloadUser;  // refreshes the cached user row
    std::function<void()> requestSync;       // the throttled sync, not awaited
    std::function<Task<void>(StudyConfig)> saveConfig;  // into the cached user row, stored
  };

  // Reads the values at once.
  explicit StudyPlanSettingsState(Deps deps);

  bool isLoaded() const { return _isLoaded; }
  bool isLocked() const { return _isLocked; }
  std::int64_t value(PlanSetting s) const;
  PlanRange stepperRange(PlanSetting s) const;
  PlanRange dialogRange(PlanSetting s) const;
  bool canStepDown(PlanSetting s) const { return value(s) > stepperRange(s).min; }
  bool canStepUp(PlanSetting s) const { return value(s) < stepperRange(s).max; }

  // ±1 within the stepper's range.
  void step(PlanSetting s, int direction);
  // A chip's or the number dialog's value: words per day as given (the minimum follows it down),
  // the others clamped to their range.
  void setValue(PlanSetting s, std::int64_t v);

  // Horizontal drag over a value: the gathered distance steps it once per update past the threshold.
  void dragStart(PlanSetting s);
  // True when the value changed.
  bool dragUpdate(PlanSetting s, double dx);

  // The preset chips, in rows.
  std::vector<std::vector<PlanChip>> chips(PlanSetting s) const;

  std::string title(PlanSetting s) const;
  std::string valueText(PlanSetting s) const;    // "20 词", "不限制", "10 词/组"
  std::string dialogTitle(PlanSetting s) const;
  std::string dialogHint(PlanSetting s) const;

  // Starts the save unless it has started; `then` runs once it has finished (failed included; the
  // failure goes to the uncaught-error handler), at once when it already has.
  void saveThen(std::function<void()> then);
  bool saveStarted() const { return _save != SaveStage::notStarted; }
  bool saveFinished() const { return _save == SaveStage::finished; }

  Task<void> saveSettingsIfChanged();

  // Runs after every change of a value.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  std::int64_t& selected(PlanSetting s);
  void set(PlanSetting s, std::int64_t v);

  Deps _d;
  StudyConfig _config;
  std::int64_t _initialWordsPerDay = 20, _selectedWordsPerDay = 20;
  std::int64_t _initialMinNewWords = 0, _selectedMinNewWords = 0;
  std::int64_t _initialBatchSize = 10, _selectedBatchSize = 10;
  bool _isLocked = false;
  bool _isLoaded = false;
  double _dragDx[3] = {0, 0, 0};
  enum class SaveStage { notStarted, running, finished } _save = SaveStage::notStarted;
  std::vector<std::function<void()>> _afterSave;
  engine::Signal<> _changed;
};

// Press-and-hold on a stepper button: one step at once, repeats from 350 ms every 70 ms while the
// button stays enabled; release, cancel and destruction stop it.
class StepRepeater {
 public:
  static constexpr std::chrono::milliseconds kHoldDelay{350};
  static constexpr std::chrono::milliseconds kRepeatPeriod{70};

  explicit StepRepeater(Scheduler& scheduler = Scheduler::mainLoop()) : _scheduler(scheduler) {}
  // Nothing while `enabled` says no.
  void press(std::function<bool()> enabled, std::function<void()> onStep);
  void release();
  bool running() const { return _active; }

 private:
  void tick();

  Scheduler& _scheduler;
  std::function<bool()> _enabled;
  std::function<void()> _onStep;
  ScheduledCall _holdTimer;
  ScheduledCall _repeatTimer;
  bool _active = false;
};

}  // namespace vokra
