/*
 * Adds one process-wide offset to the system time; today() is derived from that shifted time, so
 * moving the offset can also change the business date.
 */
#include "app/util/app_clock.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/util/date_utils.h"

namespace vokra {

SystemClock& AppClock::clock() {
  static SystemClock instance;
  return instance;
}

std::chrono::microseconds& AppClock::offsetRef() {
  static std::chrono::microseconds offset{0};
  return offset;
}

DateTime AppClock::now() { return clock().now().add(offsetRef()); }

DateTime AppClock::today() { return DateUtils::businessDate(now()); }

void AppClock::advanceDays() { offsetRef() += std::chrono::hours(24); }

std::chrono::microseconds AppClock::offset() { return offsetRef(); }

void AppClock::setOffsetForTesting(std::chrono::microseconds offset) {
  const char* flag = std::getenv("VOKRA_TEST");
  // Checked before the write, so a refused call leaves the offset as it was.
  if (!flag || std::strcmp(flag, "1") != 0)
    throw std::logic_error("AppClock offset can only be set in an automated test");
  offsetRef() = offset;
}

}  // namespace vokra
