/*
 * Turns review logs into display rows, giving each grade a tag and a colour for the dark or light
 * theme.
 */
#include "app/services/dialogs/learning_history.h"

#include <cstdio>

namespace vokra {

namespace {
struct Grade {
  const char* tag;
  uint32_t dark;
  uint32_t light;
};
Grade gradeOf(FsrsRating r) {
  switch (r) {
    case FsrsRating::again:
      return {"忘记", 0xFFFF7E6C, 0xFFD32F2F};
    case FsrsRating::hard:
      return {"模糊", 0xFFFBBF24, 0xFFD97706};
    case FsrsRating::good:
      return {"良好", 0xFF2CD88F, 0xFF18BA7C};
    // Easy leaves the switch for the final return, which gives the function a result on every
    // path.
    case FsrsRating::easy:
      break;
  }
  return {"轻松", 0xFF38BDF8, 0xFF0284C7};
}
}  // namespace

std::vector<LearningHistoryRow> learningHistoryRows(const std::vector<LearningLog>& logs, bool dark) {
  std::vector<LearningHistoryRow> rows;
  for (const LearningLog& log : logsWithValidRating(logs)) {
    // The dereference relies on the filter in the loop header having dropped each log without a
    // grade.
    const Grade g = gradeOf(*ratingOf(log));
    const DateTime t = log.createTime.toLocal();
    char time[48];
    std::snprintf(time, sizeof time, "%d-%02d-%02d %02d:%02d", t.year(), t.month(), t.day(), t.hour(), t.minute());
    rows.push_back({g.tag, Color(dark ? g.dark : g.light), std::to_string(log.scheduledDays), time});
  }
  return rows;
}

}  // namespace vokra
