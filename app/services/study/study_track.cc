/*
 * Builds a word's track for the day, tells whether graded steps still follow a position in it, and
 * works out the schedule for a further grade on the same day. The functions work on their
 * arguments alone, apart from one constant FSRS object.
 */
#include "app/services/study/study_track.h"

#include "app/util/fsrs/fsrs.h"

namespace vokra {

// With check En2Ch and wrong [Ch2En], Again gives En2Ch, Ch2En, List; without a grade it is En2Ch,
// List.
std::vector<std::string> StudyTrack::trackOf(bool isTodayNewWord, const ThreeGroupConfig& newScope,
                                             const ThreeGroupConfig& reviewScope,
                                             std::optional<int> firstGradeToday) {
  const ThreeGroupConfig& scope = isTodayNewWord ? newScope : reviewScope;
  std::vector<std::string> track{scope.check};
  if (firstGradeToday) {
    const auto& graded = *firstGradeToday == FsrsRatingExt::value(FsrsRating::again) ? scope.wrong : scope.correct;
    track.insert(track.end(), graded.begin(), graded.end());
  }
  track.emplace_back(kListStep);
  return track;
}

bool StudyTrack::hasMoreGradedSteps(const std::vector<std::string>& track, std::size_t index) {
  // Starts after index, so the step at index itself does not count.
  for (std::size_t i = index + 1; i < track.size(); ++i) {
    if (track[i] != kListStep) return true;
  }
  return false;
}

std::string StudyTrack::oppositeWordStep(std::string_view step) {
  const StudyStep s = StudyStepExt::fromString(step);
  if (s == StudyStep::ch2En || s == StudyStep::chSentence2En) return StudyStepExt::json(StudyStep::en2Ch);
  return StudyStepExt::json(StudyStep::ch2En);
}

FSRSItem StudyTrack::sameDayStep(const FSRSItem& item, FsrsRating rating, std::optional<FsrsState> nextState) {
  static const FSRS fsrs;
  switch (rating) {
    case FsrsRating::good:
    case FsrsRating::easy: {
      // Starts from a copy, so the fields not set here, such as the interval, stay as they were.
      FSRSItem out = item;
      out.elapsedDays = 0;
      out.reps = item.reps + 1;
      out.nextState = nextState.value_or(FsrsState::review);
      return out;
    }
    case FsrsRating::hard:
      return fsrs.next(item, rating, 0, nextState);
    case FsrsRating::again: {
      FSRSItem out = fsrs.next(item, rating, 0, nextState);
      out.scheduledDays = 1;
      return out;
    }
  }
  return item;
}

}  // namespace vokra
