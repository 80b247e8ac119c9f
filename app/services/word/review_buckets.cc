/*
 * Sorts a learner's words into buckets by the calendar days until they are due, and serves one
 * bucket page by page. bucketRows drops mastered words, keeps the rows of one bucket, orders and
 * counts them; the page method slices that result and builds view objects for the slice alone. The
 * clock is read once per bucketRows call, so all rows of a list are judged against the same day.
 */
#include "app/services/word/review_buckets.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/off_thread_read.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_list_sql.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"

namespace vokra {

namespace review_buckets {

std::int64_t calendarDaysBetween(const DateTime& from, const DateTime& to) {
  auto dayOf = [](const DateTime& t) {
    const auto f = t.toLocal().fields();
    // Reducing both times to a local date makes 23:00 to 01:00 the next morning one day, though
    // two hours passed.
    return std::chrono::sys_days(std::chrono::year(f.year) / f.month / f.day);
  };
  return (dayOf(to) - dayOf(from)).count();
}

int bucketOfDueDays(std::int64_t days) {
  if (days >= 0) return static_cast<int>(days);
  // Rounds lateness up to the next ten: -1 gives (1 + 9) / 10 = 1, so -10; -10 still gives -10;
  // -11 gives 20 / 10 = 2, so -20.
  return -static_cast<int>((-days + 9) / 10) * 10;
}

int bucketOf(const LearningWord& row, const DateTime& today, const DateTime& now) {
  if (row.learnedTimes == 0) return kNeverLearned;
  const DateTime baseDay = DateUtils::businessDate(row.lastLearningDate.value_or(now).toLocal());
  // Due day relative to today: last learned three days ago with an interval of 5 gives -3 + 5 = 2.
  // A missing interval counts as 0.
  return bucketOfDueDays(calendarDaysBetween(today, baseDay) + row.scheduledDays.value_or(0));
}

}  // namespace review_buckets

Task<WordBo::ListedRows> WordBo::bucketRows(int bucket, std::string userId) {
  auto db = _sources.database();
  if (!co_await db->dao<UsersDao>().getUserById(userId)) throw std::runtime_error("用户不存在");
  const DateTime now = AppClock::now();
  const DateTime today = DateUtils::businessDate(now);
  co_await db->connection();
  auto mastered = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(userId);

  // All of the learner's rows are read, sorted and sliced: for a long list, off the UI thread.
  struct Listed {
    ListedRows listed;
    std::size_t droppedMastered = 0;
  };
  auto out = co_await db::readOffUiThread(
      *db, [bucket, userId, now, today, mastered = std::move(mastered)](MyDatabase& own, SQLite::Database& c) {
        Listed result;
        auto rows = own.learningWords().select("WHERE user_id = ?", {userId});
        if (!mastered.empty()) {
          // Runs before the bucket filter, so the number logged below covers mastered rows of all
          // buckets.
          result.droppedMastered =
              std::erase_if(rows, [&](const LearningWord& r) { return mastered.count(r.wordId) > 0; });
        }
        std::erase_if(rows, [&](const LearningWord& r) {
          // Never-learned rows are matched by learnedTimes and not by bucket number, so a learned
          // word due in exactly 9999 days does not land among them.
          const bool inBucket = bucket == review_buckets::kNeverLearned
                                    ? r.learnedTimes == 0
                                    : r.learnedTimes > 0 && review_buckets::bucketOf(r, today, now) == bucket;
          return !inBucket;
        });

        // By last learning date, a missing one counting as 1 January 2000; equal dates by word id.
        const DateTime undated = DateTime::local(2000, 1, 1);
        std::sort(rows.begin(), rows.end(), [&](const LearningWord& a, const LearningWord& b) {
          const auto ta = a.lastLearningDate.value_or(undated).microsecondsSinceEpoch();
          const auto tb = b.lastLearningDate.value_or(undated).microsecondsSinceEpoch();
          // The tie-break by word id keeps the order steady between calls, which matters because
          // every page request sorts anew.
          if (ta != tb) return ta < tb;
          return a.wordId < b.wordId;
        });

        // Taken before the wordless rows are removed, so the total can exceed the number of rows
        // returned.
        result.listed.total = static_cast<std::int64_t>(rows.size());
        const auto wordless = list_sql::wordlessIds(c, "learning_words", "user_id = ?", {userId});
        std::erase_if(rows, [&](const LearningWord& r) { return wordless.count(r.wordId) > 0; });
        result.listed.rows = std::move(rows);
        return result;
      });
  if (out.droppedMastered > 0) {
    appLogger().w("getLearningWordsByBucketForAPage: 排除了 " + std::to_string(out.droppedMastered) +
                  " 个已在\"已掌握\"中的单词");
  }
  co_return std::move(out.listed);
}

Task<PagedResults<LearningWordVo>> WordBo::getLearningWordsByBucketForAPage(int bucket, int from, int count,
                                                                            std::string userId) {
  auto listed = co_await bucketRows(bucket, userId);
  PagedResults<LearningWordVo> page(listed.total);
  auto rows = list_sql::slice(std::move(listed.rows), from, count);
  // A page without rows still carries the total.
  if (rows.empty()) co_return page;
  const auto user = co_await _sources.database()->dao<UsersDao>().getUserById(userId);
  if (!user) throw std::runtime_error("用户不存在");
  page.rows = co_await learningWordVos(std::move(rows), *user);
  co_return page;
}

}  // namespace vokra
