/*
 * Turns the rows of the review schedule into bars and serves them to a page through a shared state
 * object. A load reads the schedule rows and then the mastered ids, distributionOf folds both into
 * one ReviewDistribution, and that value replaces the held one as a whole, so listeners never see
 * a half-built result. Opening a bar or the new words goes through openThenReload, which waits for
 * the list to close and then runs the same load. Once the state is disposed, a finished read no
 * longer replaces the distribution and listeners are no longer notified.
 */
#include "app/state/study_stats/review_distribution_state.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/services/user/user_bo.h"
#include "app/services/word/review_buckets.h"
#include "app/services/word_list_providers/bucket_words.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

std::int64_t ReviewDistribution::todayReviewCount() const {
  // A distribution that was never loaded has no bars, so the loop finds nothing and the count is
  // 0.
  for (const auto& b : bars)
    if (b.isToday) return b.count;
  return 0;
}

std::int64_t ReviewDistribution::overdueReviewCount() const {
  std::int64_t sum = 0;
  for (const auto& b : bars)
    if (b.isOverdue) sum += b.count;
  return sum;
}

namespace review_distribution {

std::string labelOf(int key) {
  if (key == 0) return "今天";
  // The key is negated so that -10 reads "已逾期10天" without a minus sign.
  if (key < 0) return "已逾期" + std::to_string(-key) + "天";
  return std::to_string(key) + "天后";
}

ReviewDistribution distributionOf(const std::vector<ReviewScheduleRow>& rows, const std::set<std::string>& mastered,
                                  const DateTime& today, const DateTime& now) {
  ReviewDistribution out;
  std::map<int, std::int64_t> buckets;
  std::unordered_set<std::string_view> seen;  // views of the rows' ids, which outlive the count
  std::unordered_set<std::string> droppedWords;
  seen.reserve(rows.size());
  // The bucket rule reads these three fields of a study record.
  LearningWord probe;
  for (const auto& row : rows) {
    // Mastered words are taken out before the duplicate check, so they enter neither `seen` nor
    // the total. The set counts such a word once even when it comes in several rows.
    if (!mastered.empty() && mastered.count(row.wordId)) {
      droppedWords.insert(row.wordId);
      continue;
    }
    // Only the first row of a word decides its bucket; rows without an id are skipped and count
    // nowhere.
    if (row.wordId.empty() || !seen.insert(row.wordId).second) continue;
    // Never-learned words get no bar, yet they stay in `seen` and so in the total.
    if (row.learnedTimes == 0) {
      ++out.newWordsCount;
      continue;
    }
    probe.learnedTimes = row.learnedTimes;
    probe.lastLearningDate = row.lastLearningDate;
    probe.scheduledDays = row.scheduledDays;
    ++buckets[review_buckets::bucketOf(probe, today, now)];
  }
  out.droppedMastered = droppedWords.size();
  out.totalWords = static_cast<std::int64_t>(seen.size());
  // Today's bar must exist even with nothing due; try_emplace leaves a count that is already there
  // untouched.
  buckets.try_emplace(0, 0);
  out.maxCount = out.newWordsCount;
  // The map runs in ascending key order, which puts overdue bars first, then today, then the days
  // ahead.
  for (const auto& [key, count] : buckets) {
    out.maxCount = std::max(out.maxCount, count);
    out.bars.push_back({.label = labelOf(key), .count = count, .isToday = key == 0, .isOverdue = key < 0, .dayOffset = key});
  }
  return out;
}

double barFill(std::int64_t count, std::int64_t maxCount, double rowWidth) {
  if (maxCount <= 0 || count <= 0) return 0;
  const double track = std::max(0.0, rowWidth - kRowReserve);
  // With a maximum of 4 and a width of 250 the track is 200, so a count of 1 fills 50. A count of
  // 1 out of 100 would fill 2 and is raised to 6.
  return std::max(static_cast<double>(count) / static_cast<double>(maxCount) * track, kMinFill);
}

}  // namespace review_distribution

ReviewDistributionState::Collaborators ReviewDistributionState::Collaborators::app() {
  return {.database = [] { return MyDatabase::instance(); },
          .currentUserId = [] { return UserBo::getUserId(); },
          .openBucket = [](int bucket, std::string title) { return toBucketWordsListPage(bucket, std::move(title)); }};
}

std::shared_ptr<ReviewDistributionState> ReviewDistributionState::create(Collaborators c) {
  // The constructor is private, out of reach of make_shared. The object must be owned by a
  // shared_ptr from the start because the coroutines call shared_from_this().
  return std::shared_ptr<ReviewDistributionState>(new ReviewDistributionState(std::move(c)));
}

Task<void> ReviewDistributionState::loadData() {
  const auto self = shared_from_this();  // the page may go while a read runs
  _isLoading = true;
  changed();
  try {
    if (const auto userId = _c.currentUserId()) {
      auto db = _c.database();
      const auto rows = co_await db->dao<LearningWordsDao>().getReviewScheduleRows(*userId);
      const auto mastered = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(*userId);
      auto next = review_distribution::distributionOf(rows, mastered, AppClock::today(), AppClock::now());
      if (next.droppedMastered > 0) {
        appLogger().w("复习分布: 排除了 " + std::to_string(next.droppedMastered) + " 个已在\"已掌握\"中的单词");
      }
      // The check comes after both reads, since dispose() may have run while they were suspended.
      if (!_disposed) _distribution = std::move(next);
    }
  } catch (...) {
    appLogger().e("加载复习分布失败: " + engine::describeError(std::current_exception()), std::current_exception());
  }
  // Reached after success, after a failure and without a user alike, so the loading flag cannot
  // stay set.
  _isLoading = false;
  _loadedOnce = true;
  changed();
}

Task<void> ReviewDistributionState::openThenReload(int bucket, std::string title) {
  const auto self = shared_from_this();
  try {
    // A failure to open is only logged; the counts are still read again afterwards.
    co_await _c.openBucket(bucket, std::move(title));
  } catch (...) {
    appLogger().e("打开复习分布词表失败: " + engine::describeError(std::current_exception()), std::current_exception());
  }
  if (_disposed) co_return;
  co_await loadData();
}

// The label is passed as a std::string by value, so the coroutine keeps its own title after `bar`
// is gone.
Task<void> ReviewDistributionState::openBar(BarChartData bar) { return openThenReload(bar.dayOffset, bar.label); }

Task<void> ReviewDistributionState::openNewWords() {
  return openThenReload(review_distribution::kNewWordsBucket, review_distribution::kNewWordsTitle);
}

}  // namespace vokra
