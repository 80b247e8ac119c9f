// The learner's built-in word lists: the catalogue with its counts, the pages of the study rows (today's
// words, today's new and review words, all words in learning) and the page of the mastered words.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_list_sql.h"
#include "app/services/word/word_queries.h"
#include "app/services/word/word_results.h"
#include "app/util/logger.h"

namespace vokra {

using namespace word_results;
using list_sql::LearningList;

namespace {

// Not a database failure: the caller hears of it as it is.
class UnknownUser : public std::runtime_error {
 public:
  UnknownUser() : std::runtime_error("用户不存在") {}
};

std::int64_t countOf(SQLite::Database& c, const std::string& sql, const db::Params& params) {
  SQLite::Statement st(c, sql);
  db::bindParams(st, params);
  // A query that yields no row counts as 0.
  return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

std::int64_t learningCount(SQLite::Database& c, const LearningList& list, const std::string& userId) {
  // Leaves out kWordExists on purpose of the total: rows whose word is missing are counted here
  // though the page query filters them out.
  return countOf(c, "SELECT COUNT(*) FROM learning_words WHERE user_id = ?" + list_sql::andWhere(list), {userId});
}

// A page's word: the words row's texts and popularity with the meanings given.
WordVo pageWordVo(const Word& w, const std::vector<MeaningItem>& items) {
  WordVo vo = WordBo::similarWordVo(w);
  // similarWordVo copies groupInfo, which a page's word does not carry, so it is cleared again.
  // The meanings are set even when there are none, as an empty list rather than an absent one.
  vo.groupInfo.reset();
  std::vector<MeaningItemVo> out;
  for (const auto& item : items) out.push_back(meaningItemVoFromEntity(item));
  vo.meaningItems = std::move(out);
  return vo;
}

// The learner as every row of a page names them: the id and the level of the mastered-word count.
UserVo pageUser(const User& user) {
  UserVo vo = UserVo::withId(user.id);
  vo.level = userVoFromUser(user).level;
  return vo;
}

}  // namespace

// ---- catalogue

Task<Result<std::vector<WordList>>> WordBo::getWordLists() { return wordListsOf(WordListPart::all); }

Task<Result<std::vector<WordList>>> WordBo::getKnownWordLists() { return wordListsOf(WordListPart::known); }

Task<Result<std::vector<WordList>>> WordBo::getGroupedWordLists() { return wordListsOf(WordListPart::grouped); }

// Serves all three catalogue calls. `all` and `known` share wordListCounts and differ only in
// whether the two group counts are waited for; `grouped` computes just those two. A missing login
// or an exception comes back as a failed result, so callers check the result instead of catching.
Task<Result<std::vector<WordList>>> WordBo::wordListsOf(WordListPart part) {
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  if (!userId) co_return failedWith<std::vector<WordList>>("用户未登录");
  std::exception_ptr failure;
  try {
    if (part != WordListPart::grouped)
      co_return doneWith("获取成功", co_await wordListCounts(*userId, part == WordListPart::all));
    std::vector<WordList> out;
    out.push_back(WordList{.name = "形近词", .wordCount = co_await getConfusableGroupCount(*userId)});
    out.push_back(WordList{.name = "同根词",
                           .wordCount = static_cast<std::int64_t>(co_await getRootFamilyGroupCount(*userId))});
    co_return doneWith("获取成功", std::move(out));
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("获取单词列表失败", failure));
  co_return failedWith<std::vector<WordList>>(withError("获取单词列表失败", failure));
}

// Fills the catalogue in display order, one `add` per list. `userId` is taken by value so that the
// coroutine owns it across its suspensions.
Task<std::vector<WordList>> WordBo::wordListCounts(std::string userId, bool waitForGroups) {
  auto db = _sources.database();
  std::vector<WordList> out;
  auto add = [&](const char* name, std::int64_t count) { out.push_back(WordList{.name = name, .wordCount = count}); };

  // A set, because the list counts words and not mistakes: rows for words a, a and b give 2.
  std::unordered_set<std::string> todayWrong;
  for (const auto& row : co_await todayWrongWordRows(userId)) todayWrong.insert(row.wordId);
  add("今日错词", static_cast<std::int64_t>(todayWrong.size()));
  // Awaited before the history count is read, so that the count includes whatever this step has
  // written.
  co_await backfillWrongWordsIfNeeded(userId);
  add("历史错词", co_await db->dao<UserWrongWordsDao>().getHistoryWrongWordsCount(userId));

  // The block below holds no co_await, and its closing brace destroys both statements before the
  // coroutine can suspend again, so no open statement on this connection is carried over a
  // suspension.
  SQLite::Database* c = co_await db->connection();
  {
    // The three lists of today in one pass over the learner's rows of today's batches, a few of them
    // found through the index of today's rows. "学习中" is all of them, counted on the key.
    static_assert(list_sql::kLearning.where.empty() && list_sql::kToday.where == "batch_id > 0" &&
                  list_sql::kTodayNew.where.ends_with(" AND batch_id > 0") &&
                  list_sql::kTodayOld.where.ends_with(" AND batch_id > 0"));
    // Turns a list's own condition into a counting column, so the catalogue and the page filter by
    // the same text. Three rows of today flagged 1, 1 and 0 give 2 new, 1 old and COUNT(*) 3.
    // TOTAL yields 0.0 over no rows where SUM would yield NULL; getInt64 converts the float.
    const auto share = [](const LearningList& list) {
      return "TOTAL(CASE WHEN " + std::string(list.where) + " THEN 1 ELSE 0 END)";
    };
    SQLite::Statement today(*c, "SELECT " + share(list_sql::kTodayNew) + ", " + share(list_sql::kTodayOld) +
                                    ", COUNT(*) FROM learning_words WHERE user_id = ? AND batch_id > 0");
    today.bind(1, userId);
    // An aggregate without GROUP BY yields exactly one row even for a learner with no rows, so the
    // columns can be read without checking the step's result.
    today.executeStep();
    add("今日新词", today.getColumn(0).getInt64());
    add("今日旧词", today.getColumn(1).getInt64());
    add("今日单词", today.getColumn(2).getInt64());
    SQLite::Statement all(*c, "SELECT COUNT(*) FROM learning_words WHERE user_id = ?");
    all.bind(1, userId);
    all.executeStep();
    add("学习中", all.getColumn(0).getInt64());
  }

  // A learner without such a book still gets the entry, with a count of 0.
  const auto rawBook = co_await db->dao<DictsDao>().findUserRawDict(userId);
  add("生词本", rawBook ? co_await db->dao<DictWordsDao>().getDictWordCount(rawBook->id) : 0);
  add("已掌握", static_cast<std::int64_t>((co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(userId)).size()));
  // When not waiting, a group count that is not yet known leaves its entry out instead of showing
  // 0. The catalogue can therefore be up to two entries shorter, and the last list moves up, so
  // find entries by name and not by index.
  if (waitForGroups) {
    add("形近词", co_await getConfusableGroupCount(userId));
    add("同根词", static_cast<std::int64_t>(co_await getRootFamilyGroupCount(userId)));
  } else {
    if (const auto n = co_await knownConfusableGroupCount(userId)) add("形近词", *n);
    if (const auto n = co_await knownRootFamilyGroupCount(userId)) add("同根词", static_cast<std::int64_t>(*n));
  }
  add("我的难词", co_await db->dao<UserWrongWordsDao>().getDifficultWordsCount(userId));
  co_return out;
}

// ---- pages of study rows

Task<PagedResults<LearningWordVo>> WordBo::getTodayWordsForAPage(int from, int count, std::string userId) {
  // steady_clock keeps the measured time free of wall-clock changes. An exception from the page
  // skips the log line and passes straight to the caller.
  const auto started = std::chrono::steady_clock::now();
  auto page = co_await learningWordsPage(list_sql::kToday, from, count, std::move(userId));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d("WordBo: getTodayWordsForAPage completed in " + std::to_string(ms.count()) + "ms");
  co_return page;
}

Task<PagedResults<LearningWordVo>> WordBo::getTodayNewWordsForAPage(int from, int count, std::string userId) {
  // Not a coroutine itself: it hands on the inner task. That is sound because the list is a
  // constant with static storage and `userId` is moved into the inner call.
  return learningWordsPage(list_sql::kTodayNew, from, count, std::move(userId));
}

Task<PagedResults<LearningWordVo>> WordBo::getTodayOldWordsForAPage(int from, int count, std::string userId) {
  return learningWordsPage(list_sql::kTodayOld, from, count, std::move(userId));
}

Task<PagedResults<LearningWordVo>> WordBo::getLearningWordsForAPage(int from, int count, std::string userId) {
  return learningWordsPage(list_sql::kLearning, from, count, std::move(userId));
}

// Shared by the four study pages, which differ only in the list passed. `list` stays a reference
// inside the coroutine, so it must outlive the task; a temporary would dangle after the first
// suspension. Failures are reported under the list's label and then rethrown, while an unknown
// user is rethrown unreported.
Task<PagedResults<LearningWordVo>> WordBo::learningWordsPage(const LearningList& list, int from, int count,
                                                             std::string userId) {
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    // Loaded before the rows, both to refuse an unknown id and because each row of the page
    // carries the learner's level.
    const auto user = co_await db->dao<UsersDao>().getUserById(userId);
    if (!user) throw UnknownUser();
    SQLite::Database* c = co_await db->connection();
    // The values must follow the order of the question marks: user, LIMIT, OFFSET. A page from 20
    // of size 10 binds 10 and then 20. Clamping matters for the size, since SQLite reads a
    // negative LIMIT as no limit; here it gives an empty page.
    auto rows = db->learningWords().select("WHERE user_id = ?" + list_sql::andWhere(list) + " AND " +
                                               std::string(list_sql::kWordExists) + " ORDER BY " +
                                               std::string(list.keys) + " LIMIT ? OFFSET ?",
                                           {userId, list_sql::nonNegative(count), list_sql::nonNegative(from)});
    // The total ignores the page bounds, so a start past the end gives no rows but the right
    // total. With 12 rows of which one lacks its word, the total is 12 while the pages show 11.
    PagedResults<LearningWordVo> page(learningCount(*c, list, userId));
    if (!rows.empty()) page.rows = co_await learningWordVos(std::move(rows), *user);
    co_return page;
  } catch (const UnknownUser&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  _sources.reportDatabaseError(failure, std::string(list.errorLabel));
  std::rethrow_exception(failure);
}

// Joins the study rows with their words and meanings in two batch lookups rather than one query
// per row. The result follows the order of `rows`, which is the list's order. `user` is held by
// reference, so the caller must keep it alive until the task is done.
Task<std::vector<LearningWordVo>> WordBo::learningWordVos(std::vector<LearningWord> rows, const User& user) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.wordId);
  auto db = _sources.database();
  // Awaited before the table is read; the pointer it returns is not needed here.
  co_await db->connection();
  std::map<std::string, Word> words;
  for (Word& w : word_queries::selectIn(db->words(), "id", ids)) words.emplace(w.id, std::move(w));
  const auto meanings = co_await getWordMeaningItemsBatch(ids, user.id);
  const UserVo owner = pageUser(user);
  std::vector<LearningWordVo> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    const auto w = words.find(r.wordId);
    // The page query already asks for a words row; this covers a word that the separate lookup did
    // not return, and drops the row instead of failing the page.
    if (w == words.end()) continue;
    LearningWordVo vo;
    vo.user = owner;
    vo.addTime = r.addTime;
    vo.addDay = r.addDay;
    vo.lastLearningDate = r.lastLearningDate;
    vo.learningOrder = r.learningOrder;
    vo.batchId = r.batchId;
    vo.learnedTimes = r.learnedTimes;
    vo.stability = r.stability;
    vo.difficulty = r.difficulty;
    vo.elapsedDays = r.elapsedDays;
    vo.scheduledDays = r.scheduledDays;
    vo.reps = r.reps;
    vo.lapses = r.lapses;
    vo.state = r.state;
    vo.isTodayNewWord = r.isTodayNewWord;
    const auto m = meanings.find(r.wordId);
    // A word without meanings stays on the page with an empty list.
    vo.word = pageWordVo(w->second, m == meanings.end() ? std::vector<MeaningItem>{} : m->second);
    out.push_back(std::move(vo));
  }
  co_return out;
}

// ---- mastered words

Task<PagedResults<MasteredWordVo>> WordBo::getMasteredWordsForAPage(int from, int count) {
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  // Without a login the answer is an empty page with total 0, not an error.
  if (!userId) co_return PagedResults<MasteredWordVo>(0);
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    auto& dao = db->dao<MasteredWordsDao>();
    // Reads the whole list and cuts the page from it in memory, so the cost grows with the number
    // of mastered words and not with the page size.
    auto all = co_await dao.getMasteredWordsForUser(*userId);
    // Must be taken before `all` is moved into slice.
    PagedResults<MasteredWordVo> page(static_cast<std::int64_t>(all.size()));
    if (all.empty()) co_return page;
    // Sliced over every row of the book, as the mastered position counts them.
    const auto rows = list_sql::slice(std::move(all), from, count);
    if (rows.empty()) co_return page;
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.wordId);
    co_await db->connection();
    std::map<std::string, Word> words;
    for (Word& w : word_queries::selectIn(db->words(), "id", ids)) words.emplace(w.id, std::move(w));
    const auto meanings = co_await getWordMeaningItemsBatch(ids, *userId);
    for (const auto& r : rows) {
      const auto w = words.find(r.wordId);
      // Dropped after slicing, so a page of 10 with one missing word returns 9 rows. The next page
      // still starts 10 further on, which keeps the row indexes steady.
      if (w == words.end()) continue;
      MasteredWordVo vo;
      vo.user = UserVo::withId(*userId);
      vo.word = pageWordVo(w->second, meanings.at(r.wordId));
      vo.masterAtTime = r.createTime;
      page.rows.push_back(std::move(vo));
    }
    co_return page;
  } catch (...) {
    failure = std::current_exception();
  }
  // Unlike the study pages, a failure is logged and answered with an empty page; nothing is thrown
  // to the caller.
  appLogger().e(withError("获取已掌握单词失败", failure));
  co_return PagedResults<MasteredWordVo>(0);
}

}  // namespace vokra
