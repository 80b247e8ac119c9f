#pragma once
// A point in time with microsecond resolution that remembers whether it is meant in UTC or in the
// local time zone. Rows hold date-times in this form; the database keeps whole epoch seconds.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vokra {

class DateTime {
 public:
  struct Fields {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int microsecond = 0;
  };

  // Thrown by parse() for a text that is not an ISO-8601 date-time.
  class FormatError : public std::invalid_argument {
   public:
    using std::invalid_argument::invalid_argument;
  };

  constexpr DateTime() = default;

  static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false) {
    DateTime d;
    d._us = us;
    d._utc = isUtc;
    return d;
  }
  static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false) {
    return fromMicrosecondsSinceEpoch(ms * 1000, isUtc);
  }
  static DateTime fromSecondsSinceEpoch(std::int64_t s, bool isUtc = false) {
    return fromMicrosecondsSinceEpoch(s * 1000000, isUtc);
  }
  // The system clock, in local time.
  static DateTime now();
  // From wall-clock fields in the local zone or in UTC.
  static DateTime local(const Fields& f);
  static DateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0) {
    return local(Fields{year, month, day, hour, minute, second, millisecond, 0});
  }
  static DateTime utc(const Fields& f);
  static DateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int millisecond = 0) {
    return utc(Fields{year, month, day, hour, minute, second, millisecond, 0});
  }

  // ISO-8601 as exchanged with the app server: "2024-05-01", "2024-05-01T08:30:00",
  // "2024-05-01 08:30:00.123456", "20240501T083000Z", "2024-05-01T08:30:00+08:00". A text with a zone
  // designator gives a UTC value, one without it a local value.
  static std::optional<DateTime> tryParse(std::string_view text);
  static DateTime parse(std::string_view text);  // throws FormatError

  std::int64_t microsecondsSinceEpoch() const { return _us; }
  // Truncated toward zero, as the storage rules want.
  std::int64_t millisecondsSinceEpoch() const { return _us / 1000; }
  bool isUtc() const { return _utc; }

  DateTime toLocal() const { return fromMicrosecondsSinceEpoch(_us, false); }
  DateTime toUtc() const { return fromMicrosecondsSinceEpoch(_us, true); }
  DateTime plusMicroseconds(std::int64_t us) const { return fromMicrosecondsSinceEpoch(_us + us, _utc); }
  DateTime plusSeconds(std::int64_t s) const { return plusMicroseconds(s * 1000000); }

  // Wall-clock fields in the value's own zone.
  Fields fields() const;

  // "2024-05-01 08:30:00.000", three more digits when there are microseconds, "Z" for UTC.
  std::string toString() const;

  bool isBefore(const DateTime& o) const { return _us < o._us; }
  bool isAfter(const DateTime& o) const { return _us > o._us; }
  bool isAtSameMomentAs(const DateTime& o) const { return _us == o._us; }

  // Same instant and same zone flag.
  bool operator==(const DateTime&) const = default;

 private:
  std::int64_t _us = 0;
  bool _utc = false;
};

std::ostream& operator<<(std::ostream& os, const DateTime& d);

}  // namespace vokra
