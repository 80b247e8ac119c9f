#pragma once
// The SQL the learner's lists share between their pages and their positions, which must number rows
// exactly as the pages return them. Every order ends on a unique key, so equal sort values keep one
// order from page to page.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/db/table/table.h"

namespace SQLite {
class Database;
}

namespace vokra::list_sql {

// A list over the user's learning_words rows. `where` and `keys` name columns unqualified, so that
// they read the same in a query and in a subquery over the same table.
struct LearningList {
  std::string_view where;  // further conditions beyond the user's rows, empty for none
  std::string_view keys;   // the order, ascending, ending on word_id
  std::string_view errorLabel;
};

// Rows whose word has a words row; the others are counted in a list's total but never shown or
// numbered, so that a page never comes back short of a row that a position would count.
inline constexpr std::string_view kWordExists = "word_id IN (SELECT id FROM words)";
// The word ids of `table`'s rows selected by `where` (with `params`) that have no words row.
std::unordered_set<std::string> wordlessIds(SQLite::Database& c, std::string_view table, std::string_view where,
                                            const db::Params& params);

inline constexpr LearningList kToday{"batch_id > 0", "batch_id, learning_order, word_id", "批量获取今日单词"};
inline constexpr LearningList kTodayNew{"is_today_new_word = 1 AND batch_id > 0", "learning_order, word_id",
                                        "批量获取今日新词"};
inline constexpr LearningList kTodayOld{"is_today_new_word = 0 AND batch_id > 0", "learning_order, word_id",
                                        "批量获取今日复习词"};
inline constexpr LearningList kLearning{"", "add_time, word_id", "获取学习中单词"};

// " AND <where>", or nothing for a list of all the user's rows.
std::string andWhere(const LearningList& list);
// The list's keys with every column prefixed by `alias` and a point.
std::string qualifiedKeys(const LearningList& list, std::string_view alias);

// Page bounds: a negative start or size counts as 0.
inline std::int64_t nonNegative(int n) { return std::max(0, n); }
// The rows from index `from`, at most `count` of them.
template <class T>
std::vector<T> slice(std::vector<T> rows, int from, int count) {
  const auto begin = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(nonNegative(from)));
  const auto end = std::min<std::size_t>(rows.size(), begin + static_cast<std::size_t>(nonNegative(count)));
  return std::vector<T>(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(begin)),
                        std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
}

// A book's order by sort code. Absent, "UNIT", "ORIGINAL" and unknown codes all take the unit order.
enum class BookSort { unit, alphabetical, random, semantic };
BookSort bookSortOf(const std::optional<std::string>& code);
// "ORDER BY …" over the book rows `dw` joined with their words `w`; nothing for the semantic order,
// which is kept outside the database.
std::string_view bookOrderBy(BookSort sort);
// The keys of that order, in order ("dw.unit", "dw.seq", …); none for the semantic order. Each order
// ends on a key unique within the book.
std::vector<std::string> bookOrderKeys(BookSort sort);

}  // namespace vokra::list_sql
