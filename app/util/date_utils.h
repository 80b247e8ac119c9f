#pragma once
// The business day: a study day runs from 03:00 local time to 03:00 of the next calendar day, so a
// learner who studies past midnight is still on the previous day.

#include <cstdint>

#include "app/util/date_time.h"

namespace vokra {

class DateUtils {
 public:
  static constexpr int kDayStartHour = 3;

  // Local 00:00 of the calendar date of the business day `t` belongs to. A value at exactly 00:00 in
  // its own zone is already a date and keeps its own year, month and day.
  static DateTime businessDate(const DateTime& t);
  // Local 03:00 on the business date of `t`.
  static DateTime businessDayStart(const DateTime& t);
  // Local 03:00 on the day after the business date of `t`: the exclusive end of that business day.
  static DateTime businessDayEnd(const DateTime& t);
  static bool isSameBusinessDay(const DateTime& a, const DateTime& b);
  // Whole days between two local midnights: a day that a daylight-saving change made 23 or 25 hours long
  // counts as one.
  static std::int64_t daysBetween(const DateTime& from, const DateTime& to);
  // yyyyMMdd, in the value's own zone.
  static std::string formatYmd(const DateTime& date);
};

}  // namespace vokra
