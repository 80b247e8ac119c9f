// Wrong words (today's, the wrong-word book of earlier days, the difficult ones) and mastering.

#include <SQLiteCpp/SQLiteCpp.h>

#include <unordered_set>

#include "app/db/dao/local_params_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/services/sync/apply_checkpoint.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/services/word/word_results.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"

namespace vokra {

using namespace word_results;

namespace {

// The values index kFailure in wrongWordList, so a change of order here needs the same change
// there.
enum WrongList { kToday = 0, kHistory = 1, kDifficult = 2 };

// A row with no update time is dated by its creation, so both kinds sort and compare on one
// expression.
constexpr const char* kLatestChange = R"(COALESCE("update_time", "create_time"))";
// Takes five values: the user, then the day's start and end twice. Each range includes its start
// and excludes its end. A row created yesterday and updated today matches through the second
// range.
constexpr const char* kTodayWhere =
    R"("user_id" = ? AND (("create_time" >= ? AND "create_time" < ?) OR ("update_time" >= ? AND "update_time" < ?)))";
// Takes the user and the start of today. The latest change decides, so a word missed last week and
// again today leaves this list until the day is over. Unlike the condition for today, it also asks
// for the book flag.
constexpr const char* kHistoryWhere =
    R"("user_id" = ? AND "in_wrong_book" = 1 AND COALESCE("update_time", "create_time") < ?)";

// The user id is part of the name, so each account on a device gets its own rebuild.
std::string backfillFlagName(const std::string& userId) { return "backfill_wrong_words_v2_" + userId; }

struct TodayBounds {
  DateTime start, end;
};
// Both ends come from one reading of the clock; two readings could fall on either side of the
// day's change and give ends of different days.
TodayBounds today() {
  const DateTime now = AppClock::now();
  return {DateUtils::businessDayStart(now), DateUtils::businessDayEnd(now)};
}

db::Params todayParams(const std::string& userId) {
  const auto [start, end] = today();
  return {userId, start, end, start, end};
}

// Only the values are bound; the select and where texts are pasted into the statement, so they
// must be fixed SQL. The select must be a plain COUNT: without GROUP BY it gives one row even when
// nothing matches, which is why the step's result is not tested.
std::int64_t countWhere(SQLite::Database& c, const std::string& select, const std::string& where,
                        const db::Params& params) {
  SQLite::Statement st(c, select + R"( FROM "user_wrong_words" WHERE )" + where);
  db::bindParams(st, params);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

Task<std::vector<UserWrongWord>> WordBo::todayWrongWordRows(std::string userId) {
  auto db = _sources.database();
  co_await db->connection();
  co_return db->userWrongWords().select(std::string("WHERE ") + kTodayWhere + " ORDER BY " + kLatestChange + " DESC",
                                        todayParams(userId));
}

// Turns rows into words in the order of the rows, each word once. Words and meanings are fetched
// in batches, then the rows are walked again. With rows A, B, A and no word stored for B, the ids
// are A and B and the result is A alone.
Task<std::vector<WordVo>> WordBo::_convertWrongWordsToWordVos(std::vector<UserWrongWord> rows, std::string userId) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& r : rows)
    if (seen.insert(r.wordId).second) ids.push_back(r.wordId);
  auto db = _sources.database();
  co_await db->connection();
  std::map<std::string, Word> words;
  // The key is copied before the word is moved, since a pair builds its first member first.
  for (Word& w : word_queries::selectIn(db->words(), "id", ids)) words.emplace(w.id, std::move(w));
  const auto meanings = co_await getWordMeaningItemsBatch(ids, userId);
  std::vector<WordVo> out;
  // The set still holds every id from the first pass; without the clear the second pass would skip
  // each row.
  seen.clear();
  for (const auto& r : rows) {
    // The first row of a word wins and supplies its wrongCount. For today's list, sorted newest
    // first, that is the latest change.
    if (!seen.insert(r.wordId).second) continue;
    const auto w = words.find(r.wordId);
    if (w == words.end()) continue;
    WordVo vo;
    vo.id = w->second.id;
    vo.spell = w->second.spell;
    vo.britishPronounce = w->second.britishPronounce;
    vo.americaPronounce = w->second.americaPronounce;
    vo.pronounce = w->second.pronounce;
    vo.popularity = w->second.popularity;
    vo.shortDesc = w->second.shortDesc;
    vo.shortDescCn = w->second.shortDescCn;
    vo.enDefinition = w->second.enDefinition;
    vo.longDesc = w->second.longDesc;
    vo.wrongCount = r.wrongCount;
    std::vector<MeaningItemVo> items;
    if (auto m = meanings.find(r.wordId); m != meanings.end()) {
      for (const auto& row : m->second) items.push_back(meaningItemVoFromEntity(row));
    }
    // Assigned even when no meanings were found, so the word then carries an empty list.
    vo.meaningItems = std::move(items);
    out.push_back(std::move(vo));
  }
  co_return out;
}

// Shared body of the three public lists. Any failure, an unknown user included, is logged and ends
// as an empty list, so callers cannot tell it from having no wrong words.
Task<std::vector<WordVo>> WordBo::wrongWordList(std::string userId, int which) {
  static const char* const kFailure[] = {"获取今日错词失败", "获取历史错词失败", "获取我的难词失败"};
  std::exception_ptr failure;
  try {
    // Today's list does without the rebuild from the learning logs. The backfill handles its own
    // failures, so the other two lists are still read from the rows at hand. The database is
    // fetched after this wait, as it may have been replaced meanwhile.
    if (which != kToday) co_await backfillWrongWordsIfNeeded(userId);
    auto db = _sources.database();
    if (!co_await db->dao<UsersDao>().getUserById(userId)) throw std::runtime_error("用户不存在");
    auto& dao = db->dao<UserWrongWordsDao>();
    std::vector<UserWrongWord> rows = which == kToday     ? co_await todayWrongWordRows(userId)
                                      : which == kHistory ? co_await dao.getHistoryWrongWords(userId)
                                                          : co_await dao.getDifficultWords(userId);
    // The conversion is awaited inside the try, so its failures are logged under the same list's
    // message.
    co_return co_await _convertWrongWordsToWordVos(std::move(rows), userId);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError(kFailure[which], failure));
  co_return std::vector<WordVo>{};
}

Task<std::vector<WordVo>> WordBo::getAnswerWrongWords(std::string userId) { return wrongWordList(userId, kToday); }
Task<std::vector<WordVo>> WordBo::getHistoryWrongWords(std::string userId) { return wrongWordList(userId, kHistory); }
Task<std::vector<WordVo>> WordBo::getDifficultWords(std::string userId) { return wrongWordList(userId, kDifficult); }

// Rebuilds a user's wrong words once, guarded by a stored flag. The flag is written last, so a
// failure in any earlier step leaves it unset and the next call starts again. Failures end in the
// log and never reach the caller.
Task<void> WordBo::backfillWrongWordsIfNeeded(std::string userId) {
  std::exception_ptr failure;
  try {
    auto& params = _sources.database()->localParamsDao();
    const std::string flag = backfillFlagName(userId);
    if (co_await params.getValue(flag) == std::optional<std::string>("true")) co_return;
    // Thousands of rows and their change log: the log's checkpoint, with its waits on the disk, runs on
    // a worker after the rebuild instead of on the loop at a commit.
    auto checkpoint = co_await CheckpointAfterApply::hold(*_sources.database());
    // The rebuild lets its failure through, so a failed rebuild is tried again on the next list.
    co_await _sources.database()->dao<UserWrongWordsDao>().backfillFromLearningLogsOrThrow(userId);
    // hold may give nothing, and then there is nothing to finish. A failure here also leaves the
    // flag unset.
    if (checkpoint) co_await checkpoint->finish();
    co_await params.setValue(flag, "true");
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("历史错词回填检查异常", failure));
}

// Reads both numbers for display; if either read fails, both fall back to the defaults of
// WrongWordsCounts.
Task<WrongWordsCounts> WordBo::getWrongWordsCounts(std::string userId) {
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    SQLite::Database* c = co_await db->connection();
    WrongWordsCounts out;
    // Counts distinct words rather than rows, as the list shows a word once however many rows it
    // has.
    out.today = countWhere(*c, R"(SELECT COUNT(DISTINCT "word_id"))", kTodayWhere, todayParams(userId));
    out.history = co_await db->dao<UserWrongWordsDao>().getHistoryWrongWordsCount(userId);
    co_return out;
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("获取错词数量统计失败", failure));
  co_return WrongWordsCounts{};
}

// Gives a position counted from 1 in the newest-first order: the number of rows in the chosen list
// changed at or after this word's row. With changes at 10:00, 9:00 and 8:00, the word of 9:00 gets
// 2. Words with equal times share the larger number. An unknown spelling, or a word without a
// wrong-word row, gives -1 as a successful result; an unknown user gives a failed one.
Task<Result<std::int64_t>> WordBo::getWrongWordOrder(std::string spell, std::string userId, bool isHistory) {
  appLogger().d("开始本地查询错词位置: spell=" + spell + ", userId=" + userId +
                ", isHistory=" + (isHistory ? "true" : "false"));
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    if (!co_await db->dao<UsersDao>().getUserById(userId)) {
      appLogger().e("查询错词位置失败: 用户不存在 userId=" + userId);
      co_return failedWith<std::int64_t>("用户不存在");
    }
    const auto word = co_await wordBySpell(spell);
    if (!word) {
      appLogger().d("未找到拼写为 " + spell + " 的单词");
      co_return doneWith<std::int64_t>("获取成功", -1);
    }
    const auto row = co_await db->dao<UserWrongWordsDao>().getEntity(userId, word->id);
    if (!row) {
      appLogger().d("单词 " + spell + " 不在错词列表中");
      co_return doneWith<std::int64_t>("获取成功", -1);
    }
    SQLite::Database* c = co_await db->connection();
    db::Params params = isHistory ? db::Params{userId, DateUtils::businessDayStart(AppClock::now())}
                                  : todayParams(userId);
    // Must come last, since its placeholder follows those of the list's condition. That makes six
    // values for today and three for history.
    params.emplace_back(row->updateTime);
    // The brackets keep the time limit applied to the whole condition, even if it gains an OR at
    // its top level.
    const std::int64_t n = countWhere(*c, "SELECT COUNT(*)",
                                      std::string("(") + (isHistory ? kHistoryWhere : kTodayWhere) + ") AND " +
                                          kLatestChange + " >= ?",
                                      params);
    appLogger().d("查询错词位置成功: spell=" + spell + ", position=" + std::to_string(n));
    co_return doneWith<std::int64_t>("获取成功", n);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("查询错词位置失败", failure));
  co_return failedWith<std::int64_t>(withError("查询错词位置失败", failure));
}

Task<Result<bool>> WordBo::removeWrongWord(std::string userId, std::string wordId) {
  std::exception_ptr failure;
  try {
    const bool existed = co_await _sources.database()->dao<UserWrongWordsDao>().removeWrongWord(userId, wordId);
    // The code and message are the same whether or not the word was in the book; only the two
    // `existed` arguments tell the cases apart.
    co_return Result<bool>("SUCCESS", "已移出错题本", existed, existed);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("从错题本移除单词失败", failure));
  co_return failedWith<bool>(withError("移除失败", failure));
}

Task<Result<void>> WordBo::setLearningWordAsMastered(std::string userId, std::string wordId) {
  std::exception_ptr failure;
  try {
    auto& dao = _sources.database()->dao<MasteredWordsDao>();
    co_await dao.setLearningWordAsMastered(userId, wordId);
    // Runs after the marking, so that the user's count is taken with this word already marked.
    co_await dao.updateUserMasteredWordCount(userId);
    co_return done("标记单词为已掌握成功");
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("本地化setLearningWordAsMastered失败", failure));
  co_return failed(withError("标记单词为已掌握失败", failure));
}

Task<Result<std::int64_t>> WordBo::setWordsAsMastered(std::string userId, std::vector<std::string> wordIds) {
  std::exception_ptr failure;
  try {
    const int n = co_await _sources.database()->dao<MasteredWordsDao>().setLearningWordsAsMastered(userId, wordIds);
    // The number handed back is the one the DAO returns, not the size of wordIds.
    co_return Result<std::int64_t>("SUCCESS", std::nullopt, true, n);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("批量标记已掌握失败", failure));
  co_return failedWith<std::int64_t>(withError("批量标记掌握失败", failure));
}

Task<Result<std::int64_t>> WordBo::unmasterWords(std::string userId, std::vector<std::string> wordIds) {
  std::exception_ptr failure;
  try {
    const int n = co_await _sources.database()->dao<MasteredWordsDao>().deleteMasteredWords(userId, wordIds);
    co_return Result<std::int64_t>("SUCCESS", std::nullopt, true, n);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("批量取消掌握失败", failure));
  co_return failedWith<std::int64_t>(withError("批量取消掌握失败", failure));
}

// Unlike unmasterWords, this catches nothing: a database failure is thrown to whoever awaits it,
// so callers need their own handling. Its success code is also "200" where the batch calls use
// "SUCCESS".
Task<Result<void>> WordBo::deleteMasteredWord(std::string userId, std::string wordId) {
  co_await _sources.database()->dao<MasteredWordsDao>().deleteMasteredWord(userId, wordId);
  co_return Result<void>("200", std::nullopt, true);
}

}  // namespace vokra
