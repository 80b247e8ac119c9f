/*
 * Converts between instants, stored as microseconds since the epoch, and calendar fields or ISO
 * 8601 text. Fields coming in are first normalised to a day number and a time of day; GLib then
 * finds the instant in a zone, while UTC values need only arithmetic. Going out, fields() adds the
 * zone's offset to the instant and splits the result with the same calendar arithmetic. The local
 * zone is cached for the whole process behind a mutex and replaced when TZ changes. Parsing first
 * splits the text into views, then checks the ranges, then builds the value.
 */
#include "app/util/date_time.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vokra {

namespace {

constexpr int64_t kUsPerSecond = 1'000'000;
constexpr int64_t kUsPerDay = 86'400 * kUsPerSecond;

// Rounds towards negative infinity, where C++ division rounds towards zero, so times before 1970
// fall into the right day and second: floorDiv(-1, 1000) is -1 and the matching floorMod is 999.
constexpr int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
constexpr int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Proleptic Gregorian calendar arithmetic (days since 1970-01-01); zones play no part here.
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // March to July has 153 days, and the same pattern of lengths repeats, so this gives the days
  // before a month without a table: for 1 May, (153 * 2 + 2) / 5 = 61, the days of March and
  // April.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, working back from era to year, month and day.
void civilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Taking out the leap days already passed lets 365 divide evenly. The last term keeps the final
  // day of an era, 146096, in year 399 instead of starting year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March as 0, so 10 and 11 are January and February, which the next line moves to
  // the following civil year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Instants whose calendar date is within the years 1 to 9999 in every zone (GLib's range). Constant
// so that other files' static initialisers may already build dates.
constexpr int64_t kMinUs = daysFromCivil(1, 1, 2) * kUsPerDay;
// The last microsecond of 9999-12-30. Like the lower bound, it leaves a full day before the
// calendar's edge for the zone's offset.
constexpr int64_t kMaxUs = daysFromCivil(9999, 12, 31) * kUsPerDay - 1;

void checkRange(int64_t us) {
  if (us < kMinUs || us > kMaxUs) throw std::out_of_range("date-time out of range: " + std::to_string(us) + " µs");
}

// Normalised calendar fields as a day number and the microseconds into that day.
struct DayAndTime {
  int64_t days;
  int64_t usOfDay;
};

// Carries fields that are out of range: month 13 gives m0 = 12 and so January of the next year,
// day 0 steps one day back from the first, and hour -1 becomes 23:00 of the day before. The year
// is not checked here; the callers do that on the result.
DayAndTime normalise(int year, int month, int day, int hour, int minute, int second, int millisecond,
                     int microsecond) {
  const int64_t m0 = static_cast<int64_t>(month) - 1;
  const int64_t y = year + floorDiv(m0, 12);
  const int64_t m = floorMod(m0, 12) + 1;
  // Widened to 64 bits before multiplying, since the microseconds of a single hour already exceed
  // an int.
  const int64_t timeUs = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * kUsPerSecond +
                         static_cast<int64_t>(millisecond) * 1000 + microsecond;
  const int64_t days = daysFromCivil(y, m, 1) + (day - 1) + floorDiv(timeUs, kUsPerDay);
  return {days, floorMod(timeUs, kUsPerDay)};
}

// Owns one reference to a zone and drops it at the end of the scope, also when an exception
// passes. tz must not be null.
struct TimeZoneRef {
  GTimeZone* tz;
  ~TimeZoneRef() { g_time_zone_unref(tz); }
};

// The local zone, kept while TZ stays the same: asking GLib for it anew looks at the zone files each
// time, which dominated bulk date work (a sync run parses and formats several dates per row).
GTimeZone* localZone() {  // a new reference
  static std::mutex guard;
  static GTimeZone* zone = nullptr;
  static std::string key;
  const char* tz = std::getenv("TZ");
  // The "=" keeps a TZ that is set but empty apart from one that is not set.
  const std::string now = tz ? std::string("=") + tz : std::string();
  std::lock_guard lock(guard);
  if (!zone || now != key) {
    if (zone) g_time_zone_unref(zone);
    zone = g_time_zone_new_local();
    key = now;
  }
  // The caller's own reference is taken while the lock is held, so a later change of TZ on another
  // thread cannot free the zone in use.
  return g_time_zone_ref(zone);
}

struct DateTimeRef {
  GDateTime* dt;
  ~DateTimeRef() {
    if (dt) g_date_time_unref(dt);
  }
};

// The instant of a wall time in `tz` (GLib resolves gaps and overlaps).
int64_t instantOfWallTime(GTimeZone* tz, const DayAndTime& t) {
  int y, mo, d;
  civilFromDays(t.days, y, mo, d);
  // The year is checked first because normalise may have carried it beyond what GLib accepts.
  if (y < 1 || y > 9999) throw std::out_of_range("date-time out of range: year " + std::to_string(y));
  const int64_t wholeSeconds = t.usOfDay / kUsPerSecond;
  const int h = static_cast<int>(wholeSeconds / 3600);
  const int mi = static_cast<int>(wholeSeconds / 60 % 60);
  const int s = static_cast<int>(wholeSeconds % 60);
  // GLib receives whole seconds only; the microseconds are added back below as an integer, so no
  // rounding of a double can shift them.
  DateTimeRef dt{g_date_time_new(tz, y, mo, d, h, mi, static_cast<gdouble>(s))};
  if (!dt.dt) throw std::out_of_range("date-time out of range");
  const int64_t us = static_cast<int64_t>(g_date_time_to_unix(dt.dt)) * kUsPerSecond + t.usOfDay % kUsPerSecond;
  checkRange(us);
  return us;
}

// The parts of an ISO 8601 text: a year of 4 to 6 digits (signed or not), month and day with or without
// "-", then optionally "T" or " " and a time of hours, minutes, seconds (each part optional from the
// right, ":" optional) and a fraction after "." or ",", then an optional space and a zone ("Z" or
// "+hh[:mm]"). Empty strings for the parts that are not there. A final newline is allowed.
struct IsoParts {
  // These are views into the parsed text, which must outlive them.
  std::string_view year, month, day, hour, minute, second, fraction, zulu, sign, zoneHours, zoneMinutes;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text from `at` on, after the year: true when it is all consumed.
bool isoRest(std::string_view t, std::size_t at, IsoParts& p) {
  // Moves `at` only on success, so a failed attempt leaves the position for the next alternative.
  const auto twoDigits = [&](std::string_view& out) {
    if (at + 2 > t.size() || !isDigit(t[at]) || !isDigit(t[at + 1])) return false;
    out = t.substr(at, 2);
    at += 2;
    return true;
  };
  const auto next = [&](char c) { return at < t.size() && t[at] == c; };
  const auto atEnd = [&] { return at == t.size() || (at + 1 == t.size() && t[at] == '\n'); };
  if (next('-')) ++at;
  if (!twoDigits(p.month)) return false;
  if (next('-')) ++at;
  if (!twoDigits(p.day)) return false;
  if (next('T') || next(' ')) {
    const std::size_t timeAt = at;
    ++at;
    // The time is collected in a copy, and p takes it over only when the whole text matches.
    IsoParts time = p;
    bool ok = twoDigits(time.hour);
    if (ok) {
      const auto optionalTwo = [&](std::string_view& out) {
        // Remembers the position before the ":" so that a colon without two digits after it is
        // given back and the end check then refuses the text.
        const std::size_t back = at;
        if (next(':')) ++at;
        if (twoDigits(out)) return true;
        at = back;
        return false;
      };
      if (optionalTwo(time.minute) && optionalTwo(time.second) && (next('.') || next(','))) {
        const std::size_t from = ++at;
        while (at < t.size() && isDigit(t[at])) ++at;
        if (at == from) {
          at = from - 1;  // a separator without digits is not part of the time
        } else {
          time.fraction = t.substr(from, at - from);
        }
      }
      if (at < t.size() && std::string_view(" \t\n\r\f\v").find(t[at]) != std::string_view::npos) ++at;  // before a zone
      if (next('Z') || next('z')) {
        time.zulu = t.substr(at++, 1);
      } else if (next('+') || next('-')) {
        const std::size_t back = at;
        time.sign = t.substr(at++, 1);
        if (twoDigits(time.zoneHours)) {
          const std::size_t minutesAt = at;
          if (next(':')) ++at;
          // Zone minutes are optional: "+08" is complete, but in "+08:" the colon is left over and
          // the text fails.
          if (!twoDigits(time.zoneMinutes)) at = minutesAt;
        } else {
          time.sign = {};
          at = back;
        }
      }
    }
    if (ok && atEnd()) {
      p = time;
      return true;
    }
    at = timeAt;  // without the time part, the text must end after the day
  }
  return atEnd();
}

// The greedy year first, as a pattern matcher backtracks: "20240305" is 2024-03-05.
bool isoParts(std::string_view t, IsoParts& p) {
  std::size_t digitsAt = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  std::size_t run = 0;
  while (digitsAt + run < t.size() && isDigit(t[digitsAt + run])) ++run;
  // Tries 6, 5, then 4 digits. For "20240305", year 202403 leaves no day and year 20240 leaves a
  // day of one digit, so 2024 is what fits. With fewer than 4 digits the loop does not run.
  for (std::size_t len = std::min<std::size_t>(run, 6); len >= 4; --len) {
    IsoParts attempt;
    attempt.year = t.substr(0, digitsAt + len);
    if (isoRest(t, digitsAt + len, attempt)) {
      p = attempt;
      return true;
    }
  }
  return false;
}

// Expects digits with an optional sign in front, as the matcher delivers them. The callers pass at
// most six digits, so the int cannot overflow.
int digitsValue(std::string_view digits, int fallback) {
  if (digits.empty()) return fallback;
  int sign = 1;
  if (digits[0] == '+' || digits[0] == '-') {
    sign = digits[0] == '-' ? -1 : 1;
    digits.remove_prefix(1);
  }
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return sign * v;
}

// m must be 1 to 12, as it indexes the table.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

DateTime DateTime::now() { return DateTime(g_get_real_time(), false); }

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
  TimeZoneRef tz{localZone()};
  return DateTime(
      instantOfWallTime(tz.tz, normalise(year, month, day, hour, minute, second, millisecond, microsecond)),
      false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
  const DayAndTime t = normalise(year, month, day, hour, minute, second, millisecond, microsecond);
  const int64_t us = t.days * kUsPerDay + t.usOfDay;
  checkRange(us);
  return DateTime(us, true);
}

DateTime DateTime::fromMicrosecondsSinceEpoch(int64_t us, bool isUtc) {
  checkRange(us);
  return DateTime(us, isUtc);
}

DateTime DateTime::fromMillisecondsSinceEpoch(int64_t ms, bool isUtc) {
  // Compared in milliseconds, before the multiplication, which could overflow for a large input.
  if (ms < kMinUs / 1000 || ms > kMaxUs / 1000)
    throw std::out_of_range("date-time out of range: " + std::to_string(ms) + " ms");
  return fromMicrosecondsSinceEpoch(ms * 1000, isUtc);
}

bool DateTime::localOffsetSteadyAround(int64_t ms) {
  constexpr int64_t kWindow = 2 * 86'400;  // wider than any change of offset
  const int64_t seconds = floorDiv(ms, 1000);
  // Keeps both ends of the window inside the supported range.
  if (seconds < kMinUs / kUsPerSecond + kWindow || seconds > kMaxUs / kUsPerSecond - kWindow) return false;
  TimeZoneRef tz{localZone()};
  // GLib numbers the stretches of time between changes of offset, so equal numbers at both ends
  // mean that no change lies between them.
  const int before = g_time_zone_find_interval(tz.tz, G_TIME_TYPE_UNIVERSAL, seconds - kWindow);
  const int after = g_time_zone_find_interval(tz.tz, G_TIME_TYPE_UNIVERSAL, seconds + kWindow);
  return before >= 0 && before == after;
}

int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(_us, 1000); }

DateTime::Fields DateTime::fields() const {
  Fields f{};
  // Floored, so the fraction is never negative: -1 µs is second -1 with 999 ms and 999 µs.
  const int64_t seconds = floorDiv(_us, kUsPerSecond);
  const int64_t frac = _us - seconds * kUsPerSecond;
  f.millisecond = static_cast<int>(frac / 1000);
  f.microsecond = static_cast<int>(frac % 1000);
  int64_t wall = seconds;
  if (!_utc) {
    TimeZoneRef tz{localZone()};
    const int interval = g_time_zone_find_interval(tz.tz, G_TIME_TYPE_UNIVERSAL, seconds);
    if (interval < 0) throw std::out_of_range("date-time out of range");
    // With the offset added, the count can be split like UTC, without asking GLib for a date.
    wall += g_time_zone_get_offset(tz.tz, interval);
  }
  const int64_t days = floorDiv(wall, 86'400);
  const int64_t sod = wall - days * 86'400;
  civilFromDays(days, f.year, f.month, f.day);
  if (f.year < 1 || f.year > 9999) throw std::out_of_range("date-time out of range");
  f.hour = static_cast<int>(sod / 3600);
  f.minute = static_cast<int>(sod / 60 % 60);
  f.second = static_cast<int>(sod % 60);
  // Day 0, 1970-01-01, was a Thursday: (0 + 3) mod 7 + 1 = 4.
  f.weekday = static_cast<int>(floorMod(days + 3, 7)) + 1;
  return f;
}

std::string DateTime::toIso8601String() const {
  const Fields f = fields();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour,
                f.minute, f.second, f.millisecond);
  std::string out = buf;
  if (f.microsecond != 0) {
    std::snprintf(buf, sizeof buf, "%03d", f.microsecond);
    out += buf;
  }
  if (_utc) out += 'Z';
  return out;
}

DateTime DateTime::parse(std::string_view text) {
  auto fail = [&]() -> FormatError { return FormatError("Invalid date format: " + std::string(text)); };
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) throw fail();
  IsoParts parts;
  if (!isoParts(text, parts)) throw fail();
  const int year = digitsValue(parts.year, 0), month = digitsValue(parts.month, 0), day = digitsValue(parts.day, 0);
  const int hour = digitsValue(parts.hour, 0), minute = digitsValue(parts.minute, 0),
            second = digitsValue(parts.second, 0);
  // Padded on the right to six digits, so ".5" becomes 500000 µs and not 5.
  std::string fraction(parts.fraction.substr(0, 6));
  fraction.append(6 - fraction.size(), '0');  // digits past microseconds are dropped
  const int micros = digitsValue(fraction, 0);
  // Unlike local() and utc(), parsing does not carry fields over: 30 February is an error. The
  // month is tested before daysInMonth uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    throw fail();

  const bool utc = !parts.zulu.empty();
  try {
    if (!utc && parts.sign.empty()) return local(year, month, day, hour, minute, second, 0, micros);
    GTimeZone* tz = nullptr;
    if (utc) {
      tz = g_time_zone_new_utc();
    } else {
      const int oh = digitsValue(parts.zoneHours, 0), om = digitsValue(parts.zoneMinutes, 0);
      if (oh > 23 || om > 59) throw fail();
      char id[32];
      std::snprintf(id, sizeof id, "%c%02d:%02d", parts.sign[0], oh, om);
      tz = g_time_zone_new_identifier(id);
      if (!tz) throw fail();
    }
    TimeZoneRef ref{tz};
    // The offset serves only to find the instant and is not kept: 08:09:10+08:00 becomes 00:09:10
    // UTC.
    return DateTime(instantOfWallTime(tz, normalise(year, month, day, hour, minute, second, 0, micros)), true);
  } catch (const std::out_of_range&) {
    // A well-formed text outside the calendar, such as year 0000, is reported as a FormatError
    // too, the one type tryParse turns into nothing.
    throw fail();
  }
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
  try {
    return parse(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace vokra
