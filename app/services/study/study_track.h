#pragma once
// A word's track for today: its check step, then the graded steps chosen by the day's first grade
// (the "wrong" steps after Again, the "correct" steps otherwise), then the word-list step "List". And
// the FSRS rule for a further grade on a business day on which the word was already graded.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/enums.h"
#include "app/util/fsrs/fsrs_item.h"

namespace vokra {

// The steps of one scope ("new" or "review") as configured by the learner.
struct ThreeGroupConfig {
  std::string check;
  std::vector<std::string> correct;
  std::vector<std::string> unsupported;  // names among the active rows that this version does not know
  std::vector<std::string> wrong;

  bool operator==(const ThreeGroupConfig&) const = default;
};

class StudyTrack {
 public:
  static constexpr std::string_view kListStep = "List";

  // `firstGradeToday`: the integer of the word's first grade today, none before it.
  static std::vector<std::string> trackOf(bool isTodayNewWord, const ThreeGroupConfig& newScope,
                                          const ThreeGroupConfig& reviewScope,
                                          std::optional<int> firstGradeToday);
  // Whether a step other than "List" follows position `index`.
  static bool hasMoreGradedSteps(const std::vector<std::string>& track, std::size_t index);
  // "En2Ch" after the Chinese-to-English steps, "Ch2En" after any other.
  static std::string oppositeWordStep(std::string_view step);
  // Good and Easy only count the repetition; Hard and Again take the short-term step, Again with an
  // interval of one day. Without `nextState`: relearning after Again, review otherwise.
  static FSRSItem sameDayStep(const FSRSItem& item, FsrsRating rating, std::optional<FsrsState> nextState);
};

}  // namespace vokra
