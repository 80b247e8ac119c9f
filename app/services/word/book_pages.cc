// Pages of a word book under a sort code and the learner's status filter, the book's words counted per
// status, and the words a batch action may select. Sorting and filtering happen in the database except
// for the semantic order, which is filtered and sliced in memory.

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <chrono>
#include <unordered_map>

#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/off_thread_read.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_bo_memos.h"
#include "app/services/word/word_list_sql.h"
#include "app/services/word/word_queries.h"
#include "app/util/logger.h"

namespace vokra {

using list_sql::BookSort;

namespace {

// m: the word's row in the learner's "已掌握"; l: the learner's study row of a word that is not there.
// Bound: the mastered book's id, the user's id, the mastered book's id.
constexpr const char* kStatusJoins =
    " LEFT JOIN dict_words m ON m.dict_id = ? AND m.word_id = dw.word_id"
    " LEFT JOIN learning_words l ON l.user_id = ? AND l.word_id = dw.word_id"
    " AND NOT EXISTS (SELECT 1 FROM dict_words mw WHERE mw.dict_id = ? AND mw.word_id = dw.word_id)";


// The fragment's joins, the book's condition with the fragment's, and the bound values in their order.
struct BookQuery {
  std::string joins;
  std::string where;
  db::Params params;
};

BookQuery bookQuery(const std::string& dictId, const std::optional<StatusFilterFragment>& fragment) {
  BookQuery q{.joins = "", .where = " WHERE dw.dict_id = ?", .params = {}};
  if (fragment) {
    q.joins = fragment->joins;
    q.where += " AND " + fragment->condition;
    q.params = fragment->vars;
  }
  q.params.emplace_back(dictId);
  return q;
}

// The ids of the book's words that pass the fragment, in the unit order.
std::vector<std::string> bookWordIds(SQLite::Database& c, const std::string& dictId,
                                     const std::optional<StatusFilterFragment>& fragment) {
  const BookQuery q = bookQuery(dictId, fragment);
  SQLite::Statement st(c, "SELECT dw.word_id FROM dict_words dw" + q.joins + q.where + " " +
                              std::string(list_sql::bookOrderBy(BookSort::unit)));
  db::bindParams(st, q.params);
  std::vector<std::string> out;
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  return out;
}

// A result column as stored, so that bound again it compares as the column does; none for a blob.
std::optional<db::SqlValue> storedValueAt(SQLite::Statement& st, int index) {
  const SQLite::Column column = st.getColumn(index);
  switch (column.getType()) {
    case SQLITE_INTEGER:
      return db::SqlValue(column.getInt64());
    case SQLITE_FLOAT:
      return db::SqlValue(column.getDouble());
    case SQLITE_TEXT:
      return db::SqlValue(column.getString());
    case SQLITE_NULL:
      return db::SqlValue(nullptr);
    default:
      return std::nullopt;
  }
}

// What names a book page's rows: the book, the order and the filter with its bound values.
std::string bookPageQueryKey(BookSort sort, const BookQuery& q) {
  std::string key = std::to_string(static_cast<int>(sort)) + '\x1f' + q.joins + q.where;
  for (const auto& p : q.params) {
    key += '\x1f';
    if (const auto* text = std::get_if<std::string>(&p.get())) key += *text;
  }
  return key;
}

Task<std::string> masteredBookId(MyDatabase& db, const std::string& userId) {
  const auto book = co_await db.dao<DictsDao>().findUserMasteredDict(userId);
  co_return book ? book->id : std::string();
}

}  // namespace

// ---- status filter

std::string WordBo::_buildStatusCondition(const WordStatusFilter& statusFilter) {
  std::string out;
  auto add = [&](WordLearningStatus status, const char* term) {
    if (!statusFilter.contains(status)) return;
    if (!out.empty()) out += " OR ";
    out += term;
  };
  add(WordLearningStatus::unlearned, "(m.word_id IS NULL AND l.word_id IS NULL)");
  add(WordLearningStatus::learning, "(m.word_id IS NULL AND l.word_id IS NOT NULL)");
  add(WordLearningStatus::mastered, "m.word_id IS NOT NULL");
  return "(" + out + ")";
}

Task<std::optional<StatusFilterFragment>> WordBo::_buildStatusFilterSql(std::optional<WordStatusFilter> statusFilter,
                                                                       std::optional<std::string> userId) {
  if (!statusFilter || statusFilter->isAll() || !userId) co_return std::nullopt;
  const std::string mastered = co_await masteredBookId(*_sources.database(), *userId);
  co_return StatusFilterFragment{
      .condition = _buildStatusCondition(*statusFilter), .joins = kStatusJoins, .vars = {mastered, *userId, mastered}};
}

Task<std::set<std::string>> WordBo::_getVisibleWordIdSet(std::string dictId, StatusFilterFragment fragment) {
  SQLite::Database* c = co_await _sources.database()->connection();
  const auto ids = bookWordIds(*c, dictId, fragment);
  co_return std::set<std::string>(ids.begin(), ids.end());
}

Task<std::vector<std::string>> WordBo::visibleSemanticOrder(std::string dictId,
                                                            std::optional<StatusFilterFragment> fragment) {
  auto order = co_await getTspSortedWordIds(dictId);
  if (!fragment) co_return order;
  const auto visible = co_await _getVisibleWordIdSet(dictId, *fragment);
  std::erase_if(order, [&](const std::string& id) { return !visible.count(id); });
  co_return order;
}

// ---- pages

Task<PagedResults<DictWordVo>> WordBo::getDictWordsForAPage(std::string dictId, int from, int count,
                                                            std::optional<std::string> sortAlg,
                                                            std::optional<WordStatusFilter> statusFilter,
                                                            std::optional<std::string> userId) {
  std::exception_ptr failure;
  try {
    const auto started = std::chrono::steady_clock::now();
    const auto fragment = co_await _buildStatusFilterSql(statusFilter, userId);
    auto db = _sources.database();
    SQLite::Database* c = co_await db->connection();
    const BookQuery q = bookQuery(dictId, fragment);
    const BookSort sort = list_sql::bookSortOf(sortAlg);
    // The count and the end of the last page hold while the book, its words and the learner's rows
    // are as they were: scrolling on reads only the next page.
    const TableStamp stamp = tableStamp(db, *c, {"dict_words", "learning_words", "words"});
    const std::string queryKey = bookPageQueryKey(sort, q);
    auto& memo = memos().bookPage;
    if (memo && (!memo->stamp.sameAs(stamp) || memo->query != queryKey)) memo.reset();
    PagedResults<DictWordVo> page;
    if (memo) {
      page.total = memo->total;
    } else {
      SQLite::Statement st(*c, "SELECT COUNT(*) FROM dict_words dw" + q.joins + q.where);
      db::bindParams(st, q.params);
      st.executeStep();
      page.total = st.getColumn(0).getInt64();
      memo = Memos::BookPage{.stamp = stamp, .query = queryKey, .total = page.total};
    }

    std::vector<DictWord> rows;
    if (sort == BookSort::semantic) {
      const auto ids = list_sql::slice(co_await visibleSemanticOrder(dictId, fragment), from, count);
      if (ids.empty()) co_return page;
      co_await db->connection();
      std::unordered_map<std::string, DictWord> found;
      for (DictWord& r : word_queries::selectIn(db->dictWords(), "word_id", ids, "\"dict_id\" = ?", {dictId})) {
        found.emplace(r.wordId, std::move(r));
      }
      for (const auto& id : ids) {
        if (auto it = found.find(id); it != found.end()) rows.push_back(std::move(it->second));
      }
    } else {
      // Joined with its words under every order, so that the pages skip a row without a word just as
      // the positions do.
      const DictWordsTable dw(*c, "dw");
      const auto keys = list_sql::bookOrderKeys(sort);
      // The page right after the last one starts after that page's last row, in the order's keys.
      const bool seek = memo->end >= 0 && memo->end == list_sql::nonNegative(from);
      std::string keyColumns, after;
      for (const auto& key : keys) {
        keyColumns += ", " + key;
        after += std::string(after.empty() ? "" : ", ") + key;
      }
      db::Params params = q.params;
      std::string where = q.where;
      if (seek) {
        where += " AND (" + after + ") > (" + db::placeholders(keys.size()) + ")";
        params.insert(params.end(), memo->endKey.begin(), memo->endKey.end());
      }
      SQLite::Statement st(*c, "SELECT " + dw.columnsSql(true) + keyColumns +
                                   " FROM dict_words dw JOIN words w ON w.id = dw.word_id" + q.joins + where + " " +
                                   std::string(list_sql::bookOrderBy(sort)) + (seek ? " LIMIT ?" : " LIMIT ? OFFSET ?"));
      params.emplace_back(list_sql::nonNegative(count));
      if (!seek) params.emplace_back(list_sql::nonNegative(from));
      db::bindParams(st, params);
      std::optional<DictWordsTable::Mapper> mapper;
      db::Params lastKey;
      while (st.executeStep()) {
        if (!mapper) mapper.emplace(dw, st, "dw");
        rows.push_back((*mapper)(st));
        lastKey.clear();
        const int first = st.getColumnCount() - static_cast<int>(keys.size());
        for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
          const auto value = storedValueAt(st, first + i);
          if (!value || value->get().index() == 0) {  // a blob or a NULL: no seeking from this row
            lastKey.clear();
            break;
          }
          lastKey.push_back(*value);
        }
      }
      if (!rows.empty() && lastKey.size() == keys.size()) {
        memo->end = list_sql::nonNegative(from) + static_cast<std::int64_t>(rows.size());
        memo->endKey = std::move(lastKey);
      } else {
        memo->end = -1;
      }
    }
    if (rows.empty()) co_return page;

    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.wordId);
    co_await db->connection();
    std::unordered_map<std::string, Word> words;
    for (Word& w : word_queries::selectIn(db->words(), "id", ids)) words.emplace(w.id, std::move(w));
    const auto book = co_await getDict(dictId);
    std::vector<std::string> meaningBooks{dictId};
    if (book && book->baseDictId && !book->baseDictId->empty()) meaningBooks.push_back(*book->baseDictId);
    auto meanings = WordBo::meaningItemsByWord(co_await meaningsOfWordsIn(ids, meaningBooks, std::string(word_queries::kByPopularity)));
    std::vector<std::string> lacking;
    for (const auto& id : ids)
      if (!meanings.count(id)) lacking.push_back(id);
    if (!lacking.empty()) {
      const int limit = _sources.displayLimit();
      for (auto& [id, items] :
           WordBo::meaningItemsByWord(co_await meaningsOfWordsIn(lacking, {std::string(kCommonDictId)}, std::string(word_queries::kByPopularity)))) {
        meanings[id] = applyMeaningDisplayLimit(std::move(items), limit);
      }
    }

    DictVo dict;
    dict.id = dictId;
    for (const auto& r : rows) {
      const auto w = words.find(r.wordId);
      if (w == words.end()) continue;
      DictWordVo vo;
      vo.dict = dict;
      vo.word = similarWordVo(w->second);
      std::vector<MeaningItemVo> items;
      if (auto m = meanings.find(r.wordId); m != meanings.end()) {
        for (const auto& item : m->second) items.push_back(meaningItemVoFromEntity(item));
      }
      vo.word.meaningItems = std::move(items);
      vo.seq = r.seq;
      vo.unit = r.unit;
      page.rows.push_back(std::move(vo));
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    appLogger().d("WordBo: getDictWordsForAPage completed in " + std::to_string(ms.count()) + "ms");
    co_return page;
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e("获取词典单词失败: " + engine::describeError(failure));
  co_return PagedResults<DictWordVo>(0);
}

// ---- counts and selection

Task<WordStatusCounts> WordBo::getDictWordStatusCounts(std::string dictId, std::string userId) {
  auto db = _sources.database();
  const std::string mastered = co_await masteredBookId(*db, userId);
  // Every row of the book is joined with the learner's: tens of milliseconds on a book of 10,000, so
  // off the UI thread where it can.
  co_return co_await db::readOffUiThread(
      *db, [params = db::Params{mastered, userId, mastered, dictId}](MyDatabase&, SQLite::Database& c) {
        SQLite::Statement st(c, std::string("SELECT COUNT(*), SUM(m.word_id IS NOT NULL), "
                                            "SUM(m.word_id IS NULL AND l.word_id IS NOT NULL) FROM dict_words dw") +
                                    kStatusJoins + " WHERE dw.dict_id = ?");
        db::bindParams(st, params);
        st.executeStep();
        auto sum = [&](int i) -> std::int64_t { return st.getColumn(i).isNull() ? 0 : st.getColumn(i).getInt64(); };
        WordStatusCounts out;
        out.mastered = sum(1);
        out.learning = sum(2);
        out.unlearned = sum(0) - out.mastered - out.learning;
        return out;
      });
}

Task<std::vector<std::string>> WordBo::getSelectableWordIds(std::string dictId, std::string userId,
                                                            std::optional<WordStatusFilter> statusFilter) {
  auto db = _sources.database();
  const auto mastered = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(userId);
  const auto fragment = co_await _buildStatusFilterSql(statusFilter, userId);
  SQLite::Database* c = co_await db->connection();
  auto ids = bookWordIds(*c, dictId, fragment);
  std::erase_if(ids, [&](const std::string& id) { return mastered.count(id) > 0; });
  co_return ids;
}

}  // namespace vokra
