#pragma once
// The single source of "now" for study logic: the system clock plus an offset that only an
// administrator's "fast-forward one day" moves. The offset lives in memory and is zero at every start.

#include <chrono>

#include "app/util/date_time.h"

namespace vokra {

class SystemClock {
 public:
  DateTime now() const { return DateTime::now(); }
};

class AppClock {
 public:
  static DateTime now();
  // The business date of now().
  static DateTime today();
  // Moves every later now() forward by exactly 24 hours.
  static void advanceDays();

  static std::chrono::microseconds offset();
  // Pins the offset for a test (tests shift time instead of waiting). Throws std::logic_error unless
  // the process runs as an automated test (VOKRA_TEST=1): the app itself can never move time back.
  static void setOffsetForTesting(std::chrono::microseconds offset);

 private:
  static SystemClock& clock();
  static std::chrono::microseconds& offsetRef();
};

}  // namespace vokra
