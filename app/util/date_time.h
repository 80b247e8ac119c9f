#pragma once
// A point in time with microsecond resolution that remembers whether it is read in UTC or in the
// local zone. Calendar fields come from GLib's time zones, so daylight saving follows the zone data
// of the system (and the TZ variable), never a fixed offset.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vokra {

// A text that is not a date-time.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DateTime {
 public:
  using Micros = std::chrono::microseconds;

  // Calendar fields of a value, read in its own zone. weekday: 1 Monday … 7 Sunday.
  struct Fields {
    int year, month, day, hour, minute, second, millisecond, microsecond, weekday;
  };

  // The system's current local time.
  static DateTime now();

  // Builds a value from calendar fields. Fields out of range carry over (day 0 is the last day of the
  // previous month, hour 24 is the next day, month 13 is January of the next year). A local wall time
  // that the zone skips (spring forward) becomes the first instant after the gap; one that occurs
  // twice (autumn) is the later, standard-time one. Throws std::out_of_range outside the years 1 to
  // 9999.
  static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                        int second = 0, int millisecond = 0, int microsecond = 0);
  static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                      int second = 0, int millisecond = 0, int microsecond = 0);

  // Throws std::out_of_range outside the years 1 to 9999.
  static DateTime fromMicrosecondsSinceEpoch(int64_t us, bool isUtc = false);
  static DateTime fromMillisecondsSinceEpoch(int64_t ms, bool isUtc = false);
  // Whether the local zone keeps one offset from two days before the instant to two days after it.
  // Then its local wall time names that instant alone (no change of offset reaches it), so the wall
  // time read back as local time gives the same instant.
  static bool localOffsetSteadyAround(int64_t ms);

  // ISO-8601 date-time: "2024-03-05", "2024-03-05T08:09", "2024-03-05 08:09:10.123456",
  // "20240305T080910Z", "2024-03-05T08:09:10+08:00". Without a zone the value is local; with "Z" it
  // is UTC; with an offset it is the UTC value of that instant. Throws FormatError.
  static DateTime parse(std::string_view text);
  static std::optional<DateTime> tryParse(std::string_view text);

  int64_t microsecondsSinceEpoch() const { return _us; }
  int64_t millisecondsSinceEpoch() const;
  bool isUtc() const { return _utc; }
  DateTime toLocal() const { return DateTime(_us, false); }
  DateTime toUtc() const { return DateTime(_us, true); }

  Fields fields() const;
  int year() const { return fields().year; }
  int month() const { return fields().month; }
  int day() const { return fields().day; }
  int hour() const { return fields().hour; }
  int minute() const { return fields().minute; }
  int second() const { return fields().second; }
  int millisecond() const { return fields().millisecond; }
  int microsecond() const { return fields().microsecond; }
  int weekday() const { return fields().weekday; }

  DateTime add(Micros d) const { return fromMicrosecondsSinceEpoch(_us + d.count(), _utc); }
  DateTime subtract(Micros d) const { return add(-d); }
  // this − other.
  Micros difference(const DateTime& other) const { return Micros(_us - other._us); }

  bool isBefore(const DateTime& o) const { return _us < o._us; }
  bool isAfter(const DateTime& o) const { return _us > o._us; }
  bool isAtSameMomentAs(const DateTime& o) const { return _us == o._us; }

  // "2024-03-05T08:09:10.123", three more digits when the microseconds are not zero, and "Z" only
  // for a UTC value.
  std::string toIso8601String() const;

  // Equal when the instant and the zone flag are equal; ordered by instant.
  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    if (auto c = a._us <=> b._us; c != 0) return c;
    return a._utc <=> b._utc;
  }

 private:
  DateTime(int64_t us, bool utc) : _us(us), _utc(utc) {}
  int64_t _us = 0;
  bool _utc = false;
};

// An optional instant as log text: ISO 8601, or "null" when absent.
inline std::string isoTextOrNull(const std::optional<DateTime>& d) { return d ? d->toIso8601String() : "null"; }

}  // namespace vokra
