// Where a word stands in the learner's lists, 1-based and under exactly the order in which each list is
// paged: the study-row lists and book orders other than the semantic one are numbered in the database;
// the semantic order and the review-due buckets are searched in memory, as their pages are sliced.

#include <SQLiteCpp/SQLiteCpp.h>

#include <unordered_set>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/off_thread_read.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/services/error_handler.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_list_sql.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

using list_sql::LearningList;

namespace {

Result<int> found(int position) { return {"SUCCESS", "获取成功", true, position}; }
Result<int> positionNotFound(std::string msg) { return {"ERROR", std::move(msg), false}; }

// The bucket position searches this many rows of the bucket at most.
constexpr std::size_t kBucketSearchLimit = 100000;

// "SELECT 1 + <rows of the list before l>", to be completed with a FROM clause naming the list's row as l
// (unqualified columns inside the count read its own rows).
std::string positionSelect(const LearningList& list) {
  return "SELECT 1 + (SELECT COUNT(*) FROM learning_words WHERE user_id = l.user_id" + list_sql::andWhere(list) +
         " AND " + std::string(list_sql::kWordExists) + " AND (" + std::string(list.keys) + ") < (" +
         list_sql::qualifiedKeys(list, "l") + "))";
}

// "1 + the rows before the first row of the spelling" of a book's rows (`from`: their FROM and WHERE
// clauses, before one parameter for the spelling), in the book's order. Each order ends on a key that
// is unique within the book, so a row's place is the count of rows whose keys come before its own; the
// keys are compared with NULL first, as ORDER BY places it. Counting needs no sort of the whole book.
std::string positionInBook(list_sql::BookSort sort, const std::string& from) {
  const auto keys = list_sql::bookOrderKeys(sort);
  std::string columns, order, mine, theirs;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    const std::string k = "k" + std::to_string(i), sep = i ? ", " : "";
    columns += key + " AS " + k + ", ";
    order += sep + k;
    mine += sep + "r." + k + " IS NOT NULL, IFNULL(r." + k + ", 0)";
    theirs += sep + "t." + k + " IS NOT NULL, IFNULL(t." + k + ", 0)";
  }
  return "WITH r AS (SELECT " + columns + "w.spell AS spell " + from + "), t AS (SELECT * FROM r WHERE spell = ? ORDER BY " +
         order + " LIMIT 1) SELECT 1 + (SELECT COUNT(*) FROM r WHERE (" + mine + ") < (" + theirs + ")) FROM t";
}

// The position the statement answers, -1 when it answers no row. A count over a long list takes a
// while, so it runs off the UI thread where it can.
Task<int> positionOf(MyDatabase& database, std::string sql, db::Params params) {
  co_return co_await db::readOffUiThread(
      database, [sql = std::move(sql), params = std::move(params)](MyDatabase&, SQLite::Database& c) {
        SQLite::Statement st(c, sql);
        db::bindParams(st, params);
        return st.executeStep() ? st.getColumn(0).getInt() : -1;
      });
}

// The learner's study row of the word spelt exactly so; or the answer to give at once: the failure of an
// unknown user, -1 for an unknown spelling or a word not studied. `list` names the list in the logs.
struct Located {
  std::optional<Result<int>> answer;
  std::optional<LearningWord> row;
};

Task<Located> locate(MyDatabase& db, const std::string& spell, const std::string& userId, const std::string& list) {
  if (!co_await db.dao<UsersDao>().getUserById(userId)) {
    appLogger().e("查询" + list + "位置失败: 用户不存在 userId=" + userId);
    co_return Located{positionNotFound("用户不存在"), std::nullopt};
  }
  co_await db.connection();
  // Exact spelling, one row at most: two rows of the spelling are a data fault, reported as such.
  const auto words = db.words().select("WHERE \"spell\" = ? LIMIT 2", {spell});
  if (words.size() > 1) throw std::runtime_error("拼写 " + spell + " 对应多个单词");
  if (words.empty()) {
    appLogger().d("未找到拼写为 " + spell + " 的单词");
    co_return Located{found(-1), std::nullopt};
  }
  co_return Located{std::nullopt,
                    db.learningWords().selectFirst("WHERE \"user_id\" = ? AND \"word_id\" = ?", {userId, words[0].id})};
}

}  // namespace

Task<Result<int>> WordBo::getLearningWordOrder(std::string spell, std::string userId) {
  appLogger().d("开始本地查询学习中单词位置: spell=" + spell + ", userId=" + userId);
  try {
    auto db = _sources.database();
    auto at = co_await locate(*db, spell, userId, "学习中单词");
    if (at.answer) co_return *at.answer;
    if (!at.row) {
      appLogger().d("用户未在学习单词 " + spell);
      co_return found(-1);
    }
    const int position = co_await positionOf(
        *db, positionSelect(list_sql::kLearning) + " FROM learning_words l WHERE l.user_id = ? AND l.word_id = ?",
        {userId, at.row->wordId});
    appLogger().d("找到单词 " + spell + " 在学习中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询学习中单词位置失败: ") + e.what());
    co_return positionNotFound("查询单词位置失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
}

Task<Result<int>> WordBo::getTodayNewWordOrder(std::string spell, std::string userId) {
  return todayListOrder(std::move(spell), std::move(userId), true);
}

Task<Result<int>> WordBo::getTodayOldWordOrder(std::string spell, std::string userId) {
  return todayListOrder(std::move(spell), std::move(userId), false);
}

Task<Result<int>> WordBo::todayListOrder(std::string spell, std::string userId, bool newWords) {
  const std::string list = newWords ? "今日新词" : "今日旧词";
  const LearningList& rows = newWords ? list_sql::kTodayNew : list_sql::kTodayOld;
  appLogger().d("开始本地查询" + list + "位置: spell=" + spell + ", userId=" + userId);
  try {
    auto db = _sources.database();
    auto at = co_await locate(*db, spell, userId, list);
    if (at.answer) co_return *at.answer;
    int position = -1;
    if (at.row) {
      position = co_await positionOf(*db,
                                     positionSelect(rows) + " FROM learning_words l WHERE l.user_id = ? AND l.word_id = ?" +
                                         list_sql::andWhere(rows),
                                     {userId, at.row->wordId});
    }
    if (position < 0) {
      appLogger().d("单词 " + spell + " 不在" + list + "列表中");
      co_return found(-1);
    }
    appLogger().d("找到单词 " + spell + " 在" + list + "列表中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e("查询" + list + "位置失败: " + e.what());
    co_return positionNotFound("查询单词位置失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
}

Task<Result<int>> WordBo::getTodayWordOrder(std::string spell, std::string userId) {
  appLogger().d("开始本地查询今日单词位置: spell=" + spell + ", userId=" + userId);
  try {
    auto db = _sources.database();
    // Of two words spelt alike in today's list, the first in its order.
    const int position = co_await positionOf(
        *db,
        positionSelect(list_sql::kToday) + " FROM learning_words l JOIN words w ON w.id = l.word_id WHERE l.user_id = ? "
                                           "AND w.spell = ? AND l.batch_id > 0 ORDER BY " +
            list_sql::qualifiedKeys(list_sql::kToday, "l") + " LIMIT 1",
        {userId, spell});
    appLogger().d("找到单词 " + spell + " 在今日单词列表中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询今日单词位置失败: ") + e.what());
    co_return positionNotFound("查询单词位置失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
}

Task<Result<int>> WordBo::getMasteredWordOrder(std::string spell, std::string userId) {
  const auto position = co_await _sources.database()->dao<MasteredWordsDao>().getMasteredWordOrder(userId, spell);
  co_return Result<int>("200", std::nullopt, true, static_cast<int>(position));
}

Task<Result<int>> WordBo::getDictWordOrder(std::string dictId, std::string spell, std::string sortAlg,
                                           std::optional<WordStatusFilter> statusFilter,
                                           std::optional<std::string> userId) {
  appLogger().d("开始本地查询词典单词位置: dictId=" + dictId + ", spell=" + spell + ", sortAlg=" + sortAlg);
  try {
    const auto fragment = co_await _buildStatusFilterSql(statusFilter, userId);
    const auto sort = list_sql::bookSortOf(sortAlg);
    if (sort == list_sql::BookSort::semantic) {
      const auto order = co_await visibleSemanticOrder(dictId, fragment);
      const auto word = co_await wordBySpell(spell);
      int position = -1;
      if (word) {
        const auto at = std::find(order.begin(), order.end(), word->id);
        if (at != order.end()) position = static_cast<int>(at - order.begin()) + 1;
      }
      appLogger().d("找到单词 " + spell + " 在词典 " + dictId + " 中的位置 (SEMANTIC): " + std::to_string(position));
      co_return found(position);
    }
    db::Params params = fragment ? fragment->vars : db::Params{};
    params.emplace_back(dictId);
    params.emplace_back(spell);
    auto db = _sources.database();
    const int position = co_await positionOf(
        *db,
        positionInBook(sort, "FROM dict_words dw JOIN words w ON w.id = dw.word_id" + (fragment ? fragment->joins : "") +
                                 " WHERE dw.dict_id = ?" + (fragment ? " AND " + fragment->condition : "")),
        params);
    appLogger().d("找到单词 " + spell + " 在词典 " + dictId + " 中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询词典单词位置失败: ") + e.what());
    co_return positionNotFound("查询单词位置失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
}

Task<Result<int>> WordBo::getLearningWordInBucketOrder(std::string spell, int bucket, std::string userId) {
  const auto listed = co_await bucketRows(bucket, userId);
  auto db = _sources.database();
  co_await db->connection();
  std::unordered_set<std::string> spelt;
  for (const Word& w : db->words().select("WHERE \"spell\" = ?", {spell})) spelt.insert(w.id);
  const std::size_t searched = std::min(listed.rows.size(), kBucketSearchLimit);
  for (std::size_t i = 0; i < searched; ++i) {
    if (spelt.count(listed.rows[i].wordId)) co_return found(static_cast<int>(i) + 1);
  }
  co_return positionNotFound("未找到单词");
}

}  // namespace vokra
