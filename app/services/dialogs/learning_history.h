#pragma once
// The rows of the learning history dialog: each past review's grade tag, the interval it scheduled
// and when it happened.

#include <string>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/theme/app_theme.h"

namespace vokra {

struct LearningHistoryRow {
  std::string tag;      // "忘记", "模糊", "良好", "轻松"
  Color tagColor;
  std::string days;     // the bold number of "下次复习: N天后"
  std::string time;     // local time "2024-03-07 09:05"
};

// One row per log whose rating is a grade, in the given order (a row of another rating is skipped
// with a warning: it has no tag).
std::vector<LearningHistoryRow> learningHistoryRows(const std::vector<LearningLog>& logs, bool dark);

}  // namespace vokra
