#pragma once
// The review distribution: the learner's study pool counted by review bucket (the due business day
// relative to today; overdue days in steps of ten, never-learned words apart), mastered words left
// out and every word counted once. A bar opens its bucket's word list, and the counts are read again
// when that list closes.
//
// Every load shows its progress; a failed one is logged and leaves the previous bars. A load that ends
// after dispose() changes nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;
struct ReviewScheduleRow;

struct BarChartData {
  std::string label;
  std::int64_t count = 0;
  bool isToday = false;
  bool isOverdue = false;
  int dayOffset = 0;  // the bucket key
  bool operator==(const BarChartData&) const = default;
};

struct ReviewDistribution {
  std::vector<BarChartData> bars;  // ascending by key; bucket 0 always there
  std::int64_t maxCount = 0;       // the new words and every bucket: the full length of a bar
  std::int64_t totalWords = 0;     // distinct words, new ones included
  std::int64_t newWordsCount = 0;
  std::size_t droppedMastered = 0;  // rows left out as mastered

  std::int64_t todayReviewCount() const;
  std::int64_t overdueReviewCount() const;
};

namespace review_distribution {

inline constexpr int kNewWordsBucket = 9999;
inline constexpr const char* kNewWordsTitle = "新词库";
// The part of a row's width that is no bar: label column, count and chevron.
inline constexpr double kRowReserve = 50;
inline constexpr double kMinFill = 6;

// "今天", "已逾期<N>天", "<k>天后".
std::string labelOf(int key);
// The pool's distribution as of `today` (today's business date) and `now` (the base of a row that was
// never dated); a word that comes in several rows counts once.
ReviewDistribution distributionOf(const std::vector<ReviewScheduleRow>& rows, const std::set<std::string>& mastered,
                                  const DateTime& today, const DateTime& now);
// The filled length of a bar in a row `rowWidth` wide: count ÷ max × (width − 50), at least 6 for a
// count above 0; 0 when nothing is counted.
double barFill(std::int64_t count, std::int64_t maxCount, double rowWidth);

}  // namespace review_distribution

class ReviewDistributionState : public std::enable_shared_from_this<ReviewDistributionState> {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::optional<std::string>()> currentUserId;
    // Opens a bucket's word list under a title; completes when the list is closed.
    std::function<Task<void>(int bucket, std::string title)> openBucket;

    // The shared database, Global's user id and the bucket's word list through the app's router.
    static Collaborators app();
  };

  static std::shared_ptr<ReviewDistributionState> create(Collaborators c);

  Task<void> loadData();
  // Opens the bar's list, then loads again.
  Task<void> openBar(BarChartData bar);
  Task<void> openNewWords();
  void dispose() { _disposed = true; }
  bool mounted() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  bool isLoading() const { return _isLoading; }
  // Whether a load has ended since the state was made.
  bool loadedOnce() const { return _loadedOnce; }
  const ReviewDistribution& distribution() const { return _distribution; }

 private:
  explicit ReviewDistributionState(Collaborators c) : _c(std::move(c)) {}
  Task<void> openThenReload(int bucket, std::string title);
  void changed() {
    if (!_disposed) _changed.emit();
  }

  Collaborators _c;
  bool _disposed = false;
  bool _isLoading = true;
  bool _loadedOnce = false;
  ReviewDistribution _distribution;
  engine::Signal<> _changed;
};

}  // namespace vokra
