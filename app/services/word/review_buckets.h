#pragma once
// Review-due buckets: which bar of the review distribution a word in study falls into, relative to
// today's business date. 9999 holds the words never learned, 0 the ones due today, N > 0 the ones due
// in N days, and -10, -20, … the overdue ones in steps of ten days (1 to 10 days late is -10).
//
// Days are counted on the calendar, never as elapsed hours over 24: across a change of daylight saving
// a day lasts 23 or 25 hours, and an hour count would move a word into the neighbouring day.

#include <cstdint>
#include <optional>

#include "app/util/date_time.h"

namespace vokra {

struct LearningWord;

namespace review_buckets {

inline constexpr int kNeverLearned = 9999;

// The bucket of a row in study. `today` is today's business date, `now` the base day of a learned row
// that has no last learning date.
int bucketOf(const LearningWord& row, const DateTime& today, const DateTime& now);

// The bucket of a learned word due `days` after today (negative: overdue).
int bucketOfDueDays(std::int64_t days);

// Whole calendar days from the local date of `from` to the local date of `to`.
std::int64_t calendarDaysBetween(const DateTime& from, const DateTime& to);

}  // namespace review_buckets
}  // namespace vokra
