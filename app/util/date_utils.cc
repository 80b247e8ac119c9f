/*
 * Maps instants to study days by reading their calendar fields and rebuilding local dates from
 * them.
 */
#include "app/util/date_utils.h"

#include <cmath>
#include <cstdio>

namespace vokra {

namespace {
bool isMidnight(const DateTime::Fields& f) {
  return f.hour == 0 && f.minute == 0 && f.second == 0 && f.millisecond == 0 && f.microsecond == 0;
}
}  // namespace

DateTime DateUtils::businessDate(const DateTime& t) {
  const DateTime::Fields own = t.fields();
  // Tested before any conversion to local time, which could move a UTC date to a neighbouring day.
  if (isMidnight(own)) return DateTime::local(own.year, own.month, own.day);
  const DateTime::Fields loc = t.isUtc() ? t.toLocal().fields() : own;
  if (isMidnight(loc) || loc.hour >= kDayStartHour) return DateTime::local(loc.year, loc.month, loc.day);
  // Between midnight and 03:00 the day before counts: 1 March 02:30 gives day 0, which local()
  // carries to the end of February.
  return DateTime::local(loc.year, loc.month, loc.day - 1);
}

DateTime DateUtils::businessDayStart(const DateTime& t) {
  const DateTime::Fields d = businessDate(t).fields();
  return DateTime::local(d.year, d.month, d.day, kDayStartHour);
}

DateTime DateUtils::businessDayEnd(const DateTime& t) {
  const DateTime::Fields s = businessDayStart(t).fields();
  // Steps the calendar day instead of adding 24 hours, so the end stays at 03:00 across a clock
  // change.
  return DateTime::local(s.year, s.month, s.day + 1, kDayStartHour);
}

bool DateUtils::isSameBusinessDay(const DateTime& a, const DateTime& b) {
  const DateTime::Fields x = businessDate(a).fields();
  const DateTime::Fields y = businessDate(b).fields();
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

std::string DateUtils::formatYmd(const DateTime& date) {
  const DateTime::Fields f = date.fields();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", f.year, f.month, f.day);
  return buf;
}

std::int64_t DateUtils::daysBetween(const DateTime& from, const DateTime& to) {
  // Rounding turns 23 hours, about 0.96 of a day, into 1.
  return std::llround(static_cast<double>(to.difference(from).count()) / (24.0 * 3600 * 1'000'000));
}

}  // namespace vokra
