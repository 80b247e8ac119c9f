/*
 * Converts between a count of microseconds since the epoch, calendar fields and text. A UTC flag
 * beside the count selects whether fields(), and so toString(), reads it in UTC or in the system's
 * time zone. The C library calls work in whole seconds, so the sub-second part is split off before
 * them and added back after. tryParse moves a Cursor over the text, fills Fields and passes them
 * to utc() when a zone was given, otherwise to local(); parse() turns its empty result into a
 * FormatError.
 */
#include "app/db/table/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace vokra {

namespace {

// Rounds down where C++ division rounds toward zero. For -1 microsecond the result is second -1,
// which leaves fields() a remainder of 999999 instead of a negative one.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::tm toTm(const DateTime::Fields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // A negative value leaves it to mktime to work out whether daylight saving applies at that local
  // time.
  tm.tm_isdst = -1;
  return tm;
}

std::int64_t subSecondMicros(const DateTime::Fields& f) {
  return static_cast<std::int64_t>(f.millisecond) * 1000 + f.microsecond;
}

// A small cursor over the text being parsed.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool atEnd() const { return i >= s.size(); }
  char peek() const { return atEnd() ? '\0' : s[i]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Exactly n digits.
  std::optional<int> digits(size_t n) {
    // On failure the cursor stays where it was; it moves only after all n digits have been read.
    if (i + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i += n;
    return v;
  }
  size_t digitRun() const {
    size_t k = i;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    return k - i;
  }
};

// The day is checked against 31 whatever the month, and the C library carries the excess over:
// 2024-02-31 becomes 2 March.
bool validFields(const DateTime::Fields& f) {
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour >= 0 && f.hour <= 23 &&
         f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

}  // namespace

DateTime DateTime::now() {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return fromMicrosecondsSinceEpoch(us, false);
}

DateTime DateTime::local(const Fields& f) {
  std::tm tm = toTm(f);
  std::time_t t = std::mktime(&tm);
  return fromMicrosecondsSinceEpoch(static_cast<std::int64_t>(t) * 1000000 + subSecondMicros(f), false);
}

DateTime DateTime::utc(const Fields& f) {
  std::tm tm = toTm(f);
  std::time_t t = timegm(&tm);
  return fromMicrosecondsSinceEpoch(static_cast<std::int64_t>(t) * 1000000 + subSecondMicros(f), true);
}

DateTime::Fields DateTime::fields() const {
  std::int64_t secs = floorDiv(_us, 1000000);
  std::int64_t micros = _us - secs * 1000000;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (_utc) {
    gmtime_r(&t, &tm);
  } else {
    localtime_r(&t, &tm);
  }
  Fields f;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;
  f.millisecond = static_cast<int>(micros / 1000);
  f.microsecond = static_cast<int>(micros % 1000);
  return f;
}

std::string DateTime::toString() const {
  Fields f = fields();
  char buf[64];
  if (f.year >= 0 && f.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second, f.millisecond);
  } else {
    // The sign counts toward the width of seven, so year 12345 prints as +012345, a form that
    // tryParse reads back.
    std::snprintf(buf, sizeof buf, "%+07d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second, f.millisecond);
  }
  std::string out = buf;
  // The microseconds follow the milliseconds directly: 5 ms and 7 µs print as .005007, while 5 ms
  // alone prints as .005.
  if (f.microsecond != 0) {
    std::snprintf(buf, sizeof buf, "%03d", f.microsecond);
    out += buf;
  }
  if (_utc) out += 'Z';
  return out;
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
  Cursor c{text};
  Fields f;
  // Year: four to six digits with an optional sign.
  int sign = 1;
  if (c.take('-')) {
    sign = -1;
  } else {
    c.take('+');
  }
  size_t run = c.digitRun();
  // A compact date "20240501" has eight digits in a row.
  size_t yearDigits = run == 8 ? 4 : run;
  if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
  auto year = c.digits(yearDigits);
  if (!year) return std::nullopt;
  f.year = sign * *year;
  // Each dash is optional, so 2024-05-01 and 20240501 give the same date. A run of six digits is
  // all year, so 202405 fails at the month.
  c.take('-');
  auto month = c.digits(2);
  if (!month) return std::nullopt;
  c.take('-');
  auto day = c.digits(2);
  if (!day) return std::nullopt;
  f.month = *month;
  f.day = *day;

  bool hasZone = false;
  int offsetMinutes = 0;
  if (c.take('T') || c.take('t') || c.take(' ')) {
    auto hour = c.digits(2);
    if (!hour) return std::nullopt;
    f.hour = *hour;
    const size_t beforeMinute = c.i;
    c.take(':');
    // Minutes and seconds may be left out. Without two digits the cursor goes back before the
    // colon, so "T10Z" is accepted and "T10:" fails the end check.
    if (c.digitRun() >= 2) {
      f.minute = *c.digits(2);
      const size_t beforeSecond = c.i;
      c.take(':');
      if (c.digitRun() >= 2) {
        f.second = *c.digits(2);
        if (c.take('.') || c.take(',')) {
          size_t n = c.digitRun();
          if (n == 0) return std::nullopt;
          std::int64_t frac = 0;
          // Digits after the sixth are skipped without rounding and a short fraction is padded: .5
          // gives 500000 and .1234567 gives 123456.
          for (size_t k = 0; k < n && k < 6; ++k) frac = frac * 10 + (c.s[c.i + k] - '0');
          for (size_t k = n; k < 6; ++k) frac *= 10;
          c.i += n;
          f.millisecond = static_cast<int>(frac / 1000);
          f.microsecond = static_cast<int>(frac % 1000);
        }
      } else {
        c.i = beforeSecond;  // a dangling ':' makes the text invalid below
      }
    } else {
      c.i = beforeMinute;
    }
    c.take(' ');
    if (c.take('Z') || c.take('z')) {
      hasZone = true;
    } else if (c.peek() == '+' || c.peek() == '-') {
      int zsign = c.peek() == '-' ? -1 : 1;
      ++c.i;
      auto oh = c.digits(2);
      if (!oh) return std::nullopt;
      int om = 0;
      c.take(':');
      if (c.digitRun() >= 2) om = *c.digits(2);
      hasZone = true;
      offsetMinutes = zsign * (*oh * 60 + om);
    }
  }
  if (!c.atEnd() || !validFields(f)) return std::nullopt;
  if (hasZone) {
    DateTime d = utc(f);
    // The offset is how far the written time is ahead of UTC, so it is subtracted: 08:00+08:00 has
    // an offset of 480 minutes and becomes 00:00 UTC.
    return d.plusMicroseconds(-static_cast<std::int64_t>(offsetMinutes) * 60 * 1000000);
  }
  return local(f);
}

DateTime DateTime::parse(std::string_view text) {
  auto d = tryParse(text);
  if (!d) throw FormatError("Invalid date format: " + std::string(text));
  return *d;
}

std::ostream& operator<<(std::ostream& os, const DateTime& d) { return os << d.toString(); }

}  // namespace vokra
