/*
 * Keeps one process-wide slot with the installed notices and the app version source, guarded by a
 * mutex. Until something is installed, callers get a shared object whose methods do nothing, so
 * they need no null check. Values are copied out under the lock and used after it is released.
 */
#include "app/db/db_notices.h"
#include "app/util/errors.h"

#include <mutex>

namespace vokra {

namespace {

class SilentNotices final : public DbNotices {
 public:
  void toast(Toast, const std::string&) override {}
  void reportFailure(const std::string&, const std::string&) override {}
  void event(const std::string&, const EventParams&) override {}
  void tellLearner(DbErrorKind) override {}
  Task<void> handleDatabaseError(std::exception_ptr, std::string, std::string, MyDatabase*,
                                 std::shared_ptr<MyDatabase>) override {
    co_return;
  }
};

// The import worker's thread reads the slot too.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<DbNotices> notices;
  std::function<std::optional<std::string>()> appVersion;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

std::shared_ptr<DbNotices> DbNotices::current() {
  static const std::shared_ptr<DbNotices> silent = std::make_shared<SilentNotices>();
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  // The caller shares ownership, so a later install cannot destroy the object while it is in use.
  return s.notices ? s.notices : silent;
}

void DbNotices::install(std::shared_ptr<DbNotices> notices) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.notices = std::move(notices);
}

void DbNotices::setAppVersionSource(std::function<std::optional<std::string>()> source) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.appVersion = std::move(source);
}

std::string DbNotices::appVersionText() {
  // The source is copied and then run outside the lock; the mutex is not recursive, so a source
  // calling back into this class would otherwise deadlock.
  std::function<std::optional<std::string>()> source;
  {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    source = s.appVersion;
  }
  try {
    if (source) {
      if (auto v = source()) return *v;
    }
  } catch (...) {
    logDropped("an app version that cannot be read is reported as null");
  }
  return "null";
}

}  // namespace vokra
