// Where a word stands in the learner's built-in lists, counted in the database under the lists' own
// orders: in learning by add time then word id, today's new and review words by learning order, today's
// words by learning order within today's batches, mastered words by their place in "已掌握".

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/services/word/word_bo.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

Result<int> found(int position) { return {"SUCCESS", "获取成功", true, position}; }
Result<int> failed(std::string msg) { return {"ERROR", std::move(msg), false}; }

std::int64_t countOf(SQLite::Database& c, const std::string& sql, const db::Params& params) {
  SQLite::Statement st(c, sql);
  db::bindParams(st, params);
  st.executeStep();
  return st.getColumn(0).getInt64();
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
    co_return Located{failed("用户不存在"), std::nullopt};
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
    SQLite::Database* c = co_await db->connection();
    const auto& row = at.row;
    if (!row) {
      appLogger().d("用户未在学习单词 " + spell);
      co_return found(-1);
    }
    const auto before = countOf(*c,
                                "SELECT COUNT(*) FROM learning_words WHERE user_id = ? AND (add_time < ? OR "
                                "(add_time = ? AND word_id < ?))",
                                {userId, row->addTime, row->addTime, row->wordId});
    const int position = static_cast<int>(before + 1);
    appLogger().d("找到单词 " + spell + " 在学习中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询学习中单词位置失败: ") + e.what());
    co_return failed(std::string("查询单词位置失败: ") + e.what());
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
  appLogger().d("开始本地查询" + list + "位置: spell=" + spell + ", userId=" + userId);
  try {
    auto db = _sources.database();
    auto at = co_await locate(*db, spell, userId, list);
    if (at.answer) co_return *at.answer;
    SQLite::Database* c = co_await db->connection();
    const auto& row = at.row;
    if (!row || row->isTodayNewWord != newWords || row->batchId.value_or(0) <= 0) {
      appLogger().d("单词 " + spell + " 不在" + list + "列表中");
      co_return found(-1);
    }
    // Equal learning orders are paged by word id, so they count that way here too.
    const auto before = countOf(*c,
                                "SELECT COUNT(*) FROM learning_words WHERE user_id = ? AND is_today_new_word = ? AND "
                                "batch_id > 0 AND (learning_order < ? OR (learning_order = ? AND word_id < ?))",
                                {userId, newWords, row->learningOrder, row->learningOrder, row->wordId});
    const int position = static_cast<int>(before + 1);
    appLogger().d("找到单词 " + spell + " 在" + list + "列表中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e("查询" + list + "位置失败: " + e.what());
    co_return failed(std::string("查询单词位置失败: ") + e.what());
  }
}

Task<Result<int>> WordBo::getTodayWordOrder(std::string spell, std::string userId) {
  appLogger().d("开始本地查询今日单词位置: spell=" + spell + ", userId=" + userId);
  try {
    auto db = _sources.database();
    SQLite::Database* c = co_await db->connection();
    // Today's words are paged by batch, then learning order, then word id.
    SQLite::Statement st(*c,
                         "SELECT (SELECT COUNT(*) FROM learning_words o WHERE o.user_id = l.user_id AND o.batch_id > 0 "
                         "AND (o.batch_id < l.batch_id OR (o.batch_id = l.batch_id AND (o.learning_order < "
                         "l.learning_order OR (o.learning_order = l.learning_order AND o.word_id <= l.word_id))))) "
                         "FROM learning_words l JOIN words w ON w.id = l.word_id WHERE l.user_id = ? AND "
                         "l.batch_id > 0 AND w.spell = ? LIMIT 1");
    db::bindParams(st, {userId, spell});
    const int position = st.executeStep() ? st.getColumn(0).getInt() : -1;
    appLogger().d("找到单词 " + spell + " 在今日单词列表中的位置: " + std::to_string(position));
    co_return found(position);
  } catch (const std::exception& e) {
    appLogger().e(std::string("查询今日单词位置失败: ") + e.what());
    co_return failed(std::string("查询单词位置失败: ") + e.what());
  }
}

Task<Result<int>> WordBo::getMasteredWordOrder(std::string spell, std::string userId) {
  const auto position = co_await _sources.database()->dao<MasteredWordsDao>().getMasteredWordOrder(userId, spell);
  co_return Result<int>("200", std::nullopt, true, static_cast<int>(position));
}

}  // namespace vokra
