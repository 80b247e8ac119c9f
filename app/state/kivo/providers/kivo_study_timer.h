#pragma once
// The study time of a session: from start() on, the time since the last write is added to the
// learner's row (total and today's seconds) and to the day's statistics every tick and at flush().
// Whole seconds are written; the fraction is lost. A new business day starts today's count afresh.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

class Logger;
class MyDatabase;
struct User;

class KivoStudyTimer {
 public:
  static constexpr std::chrono::milliseconds kTick{10000};

  struct Deps {
    Scheduler& scheduler;
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<User>()> currentUser;         // null when nobody is logged in
    std::function<void(std::shared_ptr<User>)> setCurrentUser;  // the saved row becomes the cached user
    std::function<Logger&()> log;
    // Held while a write runs, so that its owner outlives it; may return null.
    std::function<std::shared_ptr<void>()> keepAlive;
  };

  explicit KivoStudyTimer(Deps deps) : _d(std::move(deps)) {}
  KivoStudyTimer(const KivoStudyTimer&) = delete;
  KivoStudyTimer& operator=(const KivoStudyTimer&) = delete;

  // Counts from now and writes every tick.
  void start();
  // No more ticks; a flush still writes what was counted.
  void stop() { _timer.cancel(); }
  // Writes the study time since the last write.
  Task<void> flush();

 private:
  void scheduleTick();

  Deps _d;
  std::optional<DateTime> _since;
  ScheduledCall _timer;
};

}  // namespace vokra
