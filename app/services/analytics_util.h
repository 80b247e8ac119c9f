#pragma once
// Usage events. This system has no analytics service: events go to the installed sink, and are
// dropped when none is installed. No routine waits or fails.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace vokra {

using AnalyticsValue = std::variant<std::string, std::int64_t, double, bool>;
using AnalyticsParams = std::map<std::string, AnalyticsValue>;
using AnalyticsSink = std::function<void(const std::string& event, const AnalyticsParams& params)>;

class AnalyticsUtil {
 public:
  static void trackLogin(const std::string& method, bool isNew);
  // "time_of_day": the local hour now, 0-23.
  static void trackStartStudy();
  static void trackFinishDaka(std::int64_t cowDung, std::int64_t streakDays);
  static void trackMasteredRevokedByRating(double stability);
  static void trackStudyQuitEarly(std::int64_t wordsLearned, std::int64_t wordsRemaining);

  static void logEvent(const std::string& event, const AnalyticsParams& params);

  // Where events go; an empty sink drops them. A sink that throws is ignored.
  static void setSink(AnalyticsSink sink);
};

}  // namespace vokra
