/*
 * Finds the words for a search box query and returns them with their meanings. Candidates are
 * gathered stage by stage into one ordered list without repeats, and a second pass then loads the
 * meanings of the whole list. The scanning stages read either an in-memory index or SQL:
 * currentIndex hands out an index only while the stamp it was read under still matches its table.
 * When it does not, a build may go to the worker pool, and the search carries on in SQL without
 * waiting. The index slots, each under its own mutex, are the state that worker shares with the
 * searches.
 */
#include "app/local_word_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <set>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/db/table_stamp.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/global.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/util/errors.h"
#include "app/util/spell_normalize.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

std::shared_ptr<LocalWordCache>& installedCache() {
  static std::shared_ptr<LocalWordCache> cache;
  return cache;
}

std::string limitClause(std::size_t n) { return " LIMIT " + std::to_string(n); }

// Bytes of a multi-byte UTF-8 character lie outside both ranges, so a Chinese text counts as
// having no letters.
bool hasAsciiLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// `column` begins with / contains the text, its "%" and "_" taken literally. LIKE folds ASCII case; for
// a text without ASCII letters instr() gives the same answer, faster.
SqlCondition beginsWith(const std::string& column, const std::string& text) {
  if (!hasAsciiLetter(text)) return {"instr(" + column + ", ?) = 1", {text}};
  // Escaping comes before the "%" is added, which leaves that last sign as the only wildcard.
  return {column + " LIKE ?" + std::string(text::kLikeEscapeClause), {text::escapeLike(text) + "%"}};
}
SqlCondition contains(const std::string& column, const std::string& text) {
  if (!hasAsciiLetter(text)) return {"instr(" + column + ", ?) > 0", {text}};
  return {column + " LIKE ?" + std::string(text::kLikeEscapeClause), {"%" + text::escapeLike(text) + "%"}};
}

// The words whose normalised spelling begins with the query's, first by spelling: each range of the
// pre-filter read in index order up to the cap, and the best of them together.
std::vector<Word> prefixStage(const WordsTable& words, const std::string& query) {
  const auto ranges = SpellNormalize::prefixConditionsByRange("\"spell\"", query);
  if (ranges.empty()) return {};
  std::string sql;
  db::Params params;
  for (const SqlCondition& r : ranges) {
    if (!sql.empty()) sql += " UNION ";
    // SQLite takes ORDER BY and LIMIT only at the end of a compound select, hence the wrapping
    // subselect. Cutting each range at 25 loses nothing: a word among the first 25 overall is also
    // among the first 25 of its range. UNION keeps a word that falls in two ranges from using two
    // places.
    sql += "SELECT * FROM (SELECT " + words.columnsSql() + " FROM \"words\" WHERE " + r.sql +
           " ORDER BY \"spell\"" + limitClause(LocalWordCache::kPrefixLimit) + ")";
    for (const auto& p : r.params) params.emplace_back(p);
  }
  sql += " ORDER BY \"spell\"" + limitClause(LocalWordCache::kPrefixLimit);
  SQLite::Statement st(words.database(), sql);
  db::bindParams(st, params);
  std::vector<Word> out;
  auto map = words.mapper(st);
  while (st.executeStep()) out.push_back(map(st));
  return out;
}

// Where an index's rows come from, and their order: the one of the SQL stage it stands in for.
struct ColumnSource {
  const char* table;
  const char* idColumn;
  const char* textColumn;
  // Ends in rowid, so that rows with equal spelling or popularity still have one fixed order.
  const char* order;
  TextSearchIndex::Normalizer normalizer;
};
// Indexed by the value of SearchColumn, as _indexes is: spellings is 0 and meanings is 1, so the
// rows must keep the enum's order.
const ColumnSource kColumns[] = {
    {"words", "id", "spell", "\"spell\", rowid", &SpellNormalize::asciiForm},
    {"meaning_items", "word_id", "meaning", "\"popularity\", rowid", nullptr},
};

const ColumnSource& sourceOf(LocalWordCache::SearchColumn c) { return kColumns[static_cast<int>(c)]; }

TextSearchIndex loadColumn(SQLite::Database& c, const ColumnSource& s) {
  return TextSearchIndex::load(c, s.table, s.idColumn, s.textColumn, s.order, s.normalizer);
}

// The words of the ids that exist, in the ids' order.
std::vector<Word> wordsInOrder(const WordsTable& words, const std::vector<std::string>& ids) {
  std::unordered_map<std::string, Word> rows;
  for (Word& w : word_queries::selectIn(words, "id", ids)) {
    std::string id = w.id;
    rows.emplace(std::move(id), std::move(w));
  }
  std::vector<Word> out;
  for (const auto& id : ids) {
    // Copied rather than moved, so an id listed twice still yields a whole word the second time.
    // An id whose row is gone is skipped.
    if (auto it = rows.find(id); it != rows.end()) out.push_back(it->second);
  }
  return out;
}

// What a table was when an index was read.
using TableVersion = TableStamp;

TableVersion tableVersion(const std::shared_ptr<MyDatabase>& db, SQLite::Database& c, const char* table) {
  return tableStamp(db, c, {table});
}

}  // namespace

// Shared with the build thread, which outlives nothing but this slot.
struct LocalWordCache::IndexSlot {
  std::mutex mutex;
  // Replaced as a whole and never altered, so a search that holds the pointer can go on reading
  // without the lock while a newer index takes its place.
  std::shared_ptr<const TextSearchIndex> index;
  TableVersion version;
  // Set under the lock before a build is queued and cleared by that build, so currentIndex has at
  // most one under way for a column.
  bool building = false;
  std::optional<TableVersion> failed;  // a build of this version failed: not tried again
};

// The first stage to find a word fixes its rank; a later find changes nothing. Both members are
// written together here, so each id in order has its word in the map.
void WordCandidates::add(Word word) {
  if (words.count(word.id)) return;
  order.push_back(word.id);
  std::string id = word.id;
  words.emplace(std::move(id), std::move(word));
}

// Both slots exist from the start and are held by shared pointers, because a queued build keeps
// its own share and can finish after the cache is gone.
LocalWordCache::LocalWordCache(WordSources sources, IndexUse indexUse)
    : _sources(std::move(sources)),
      _indexUse(indexUse),
      _indexes{std::make_shared<IndexSlot>(), std::make_shared<IndexSlot>()} {}

Task<void> LocalWordCache::buildSearchIndexesNow() {
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  for (auto column : {SearchColumn::spellings, SearchColumn::meanings}) {
    const ColumnSource& source = sourceOf(column);
    // Stamped before reading: a stamp taken afterwards could vouch for rows that the index lacks.
    TableVersion version = tableVersion(db, *c, source.table);
    auto index = std::make_shared<const TextSearchIndex>(loadColumn(*c, source));
    IndexSlot& slot = *_indexes[static_cast<int>(column)];
    std::lock_guard lock(slot.mutex);
    slot.index = std::move(index);
    slot.version = std::move(version);
  }
}

// Finishes once the builds are handed over, not once they are done.
Task<void> LocalWordCache::warmSearchIndexes() {
  co_await currentIndex(SearchColumn::spellings);
  co_await currentIndex(SearchColumn::meanings);
}

Task<std::shared_ptr<const TextSearchIndex>> LocalWordCache::currentIndex(SearchColumn column) {
  if (_indexUse == IndexUse::sqlOnly) co_return nullptr;
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  const ColumnSource& source = sourceOf(column);
  TableVersion version = tableVersion(db, *c, source.table);
  const auto& slot = _indexes[static_cast<int>(column)];
  // Taken after the last co_await, so the lock is never held while the coroutine is suspended.
  std::lock_guard lock(slot->mutex);
  if (slot->index && slot->version.sameAs(version)) co_return slot->index;
  // Inside a transaction the count may hold rows the other connection cannot see yet.
  const char* file = sqlite3_db_filename(c->getHandle(), "main");
  // A build is also refused for an in-memory or temporary database, where SQLite gives no file
  // name and a second connection would not see the same tables. After a failure the stamp has to
  // change before another try, else each search would queue the same build again.
  if (slot->building || !sqlite3_get_autocommit(c->getHandle()) || !file || !*file ||
      (slot->failed && slot->failed->sameAs(version))) {
    co_return nullptr;
  }
  slot->building = true;
  // Built on the worker pool over a connection of its own; the answer waits in the slot.
  engine::detail::submitToWorkerPool([slot, source, path = std::string(file), version]() mutable {
    // The job works on its own copies: the file name because the original belongs to the
    // connection, the slot's shared pointer because the cache may be gone by now.
    std::shared_ptr<const TextSearchIndex> index;
    try {
      auto connection = MyDatabase::fileOpener(path)();
      index = std::make_shared<const TextSearchIndex>(loadColumn(*connection, source));
    } catch (...) {
      logDropped("an index that cannot be built leaves its column to the database until the table changes");
    }
    // Also reached after a failure, so building is cleared either way and the column cannot stay
    // blocked.
    std::lock_guard lock(slot->mutex);
    slot->building = false;
    if (!index) {
      slot->failed = std::move(version);
      return;
    }
    // No search is woken by this; the next call of currentIndex finds the index, if the table
    // still has the same stamp.
    slot->index = std::move(index);
    slot->version = std::move(version);
  });
  co_return nullptr;
}

LocalWordCache& LocalWordCache::instance() {
  auto& cache = installedCache();
  if (!cache) cache = std::make_shared<LocalWordCache>(WordSources::app());
  return *cache;
}

void LocalWordCache::install(std::shared_ptr<LocalWordCache> cache) { installedCache() = std::move(cache); }

// Serves the debug message in _searchCandidates; the ranking does not depend on it.
bool LocalWordCache::_isTargetSpell(std::string_view spell, std::string_view query) {
  return text::trim(text::toLower(spell)) == text::trim(text::toLower(query));
}

// Runs exact, prefix and containing spellings, then meanings, each stage adding to what the
// earlier ones found. Exact and prefix together bring at most 5 + 25 = 30 words, so the spelling
// cap first matters at the containing stage.
Task<WordCandidates> LocalWordCache::_searchCandidates(std::string query) {
  WordCandidates found;
  const std::string trimmed = text::trim(query);
  const std::string normalized = text::toLower(trimmed);
  if (normalized.empty()) co_return found;
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  const auto& words = db->words();

  for (Word& w : words.select("WHERE \"spell\" = ? OR \"spell\" = ?" + limitClause(kExactLimit), {trimmed, normalized})) {
    found.add(std::move(w));
  }
  // Fetched once for the prefix and the containing stage, so both read the same version, which the
  // shared pointer keeps alive.
  const auto spellIndex = co_await currentIndex(SearchColumn::spellings);
  for (Word& w : spellIndex ? wordsInOrder(words, spellIndex->normalizedPrefix(SpellNormalize::asciiForm(normalized),
                                                                              kPrefixLimit))
                            : prefixStage(words, normalized)) {
    found.add(std::move(w));
  }
  if (found.size() < kSpellingCap) {
    // With 1 exact and 24 further prefix words, 25 are found and 5 are still wanted.
    const std::size_t wanted = kSpellingCap - found.size();
    if (spellIndex) {
      for (Word& w : wordsInOrder(words, spellIndex->inside(normalized, wanted))) found.add(std::move(w));
    } else {
      // Words that begin with the text are left to the prefix stage, since here they could use up
      // the limit. NOT binds looser than = and LIKE in SQLite, so the condition needs no brackets.
      const SqlCondition inside = contains("\"spell\"", normalized), atStart = beginsWith("\"spell\"", normalized);
      for (Word& w : words.select("WHERE " + inside.sql + " AND NOT " + atStart.sql + " ORDER BY " +
                                      sourceOf(SearchColumn::spellings).order + limitClause(wanted),
                                  {inside.params[0], atStart.params[0]})) {
        found.add(std::move(w));
      }
    }
  }
  if (std::any_of(found.order.begin(), found.order.end(),
                  [&](const std::string& id) { return _isTargetSpell(found.words.at(id).spell, normalized); })) {
    Global::logger().d("[LocalWordCache] 搜索命中目标词 (" + normalized + ")，候选数=" +
                       std::to_string(found.words.size()) + ", orderedWordIds=" + std::to_string(found.size()));
  }
  // Leaving at the cap also keeps the unsigned subtraction below from wrapping round.
  if (text::isAscii(normalized) || found.size() >= kMeaningCap) co_return found;

  // The word ids of the rows of each meaning pattern (equal, beginning with, containing the query), by
  // popularity, as many as could still be wanted.
  const std::size_t wanted = kMeaningCap - found.size();
  std::array<std::vector<std::string>, 3> patternIds;
  if (auto index = co_await currentIndex(SearchColumn::meanings)) {
    auto m = index->match(trimmed, wanted);
    patternIds = {std::move(m.equal), std::move(m.prefix), std::move(m.contains)};
  } else {
    // One scan: the rows that contain it, each marked with the narrower patterns it also matches.
    const SqlCondition atStart = beginsWith("\"meaning\"", trimmed), inside = contains("\"meaning\"", trimmed);
    SQLite::Statement st(*c, "SELECT \"word_id\", \"meaning\" = ?, " + atStart.sql + " FROM \"meaning_items\" WHERE " +
                                 inside.sql + " ORDER BY " + sourceOf(SearchColumn::meanings).order);
    // Placeholders count in the order of the text: two in the result columns, then the one in
    // WHERE.
    db::bindParams(st, {trimmed, atStart.params[0], inside.params[0]});
    // A meaning that equals the text also begins with and contains it, so once the first list is
    // full the other two are as well and the scan can stop.
    while (patternIds[0].size() < wanted && st.executeStep()) {  // the narrowest fills last
      std::string id = st.getColumn(0).getString();
      if (st.getColumn(1).getInt() != 0 && patternIds[0].size() < wanted) patternIds[0].push_back(id);
      if (st.getColumn(2).getInt() != 0 && patternIds[1].size() < wanted) patternIds[1].push_back(id);
      if (patternIds[2].size() < wanted) patternIds[2].push_back(std::move(id));
    }
  }
  for (int pattern = 0; pattern < 3 && found.size() < kMeaningCap; ++pattern) {
    // The pattern's rows up to the rows still wanted, as a query of that pattern alone reads them.
    std::vector<std::string>& ids = patternIds[pattern];
    // With 30 words found, the equal rows are cut to 20; if they add 3 words, the next list is cut
    // to 17. Rows are counted, not new words, so a row whose word is already found uses up a
    // place.
    if (ids.size() > kMeaningCap - found.size()) ids.resize(kMeaningCap - found.size());
    // Only the rows of words not found yet are read; the others are already in the list.
    std::vector<std::string> missing;
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(missing),
                 [&](const std::string& id) { return !found.words.contains(id); });
    if (missing.empty()) continue;
    std::unordered_map<std::string, Word> rows;
    for (Word& w : word_queries::selectIn(words, "id", missing)) {
      std::string id = w.id;
      rows.emplace(std::move(id), std::move(w));
    }
    for (const auto& id : ids) {
      if (found.size() >= kMeaningCap) break;
      // Several meanings of one word may match, so its id can repeat; the word is copied and add()
      // ignores the repeat.
      if (auto it = rows.find(id); it != rows.end()) found.add(it->second);
    }
  }
  co_return found;
}

Task<std::map<std::string, std::vector<MeaningItem>>> LocalWordCache::_candidateMeanings(
    std::vector<std::string> wordIds, std::optional<std::string> userId) {
  std::map<std::string, std::vector<MeaningItem>> out;
  auto db = _sources.database();
  std::vector<std::string> books;
  if (userId) {
    for (const auto& row : co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(*userId)) books.push_back(row.dictId);
  }
  const int limit = _sources.displayLimit();
  co_await db->connection();
  const auto& meanings = db->meaningItems();
  std::set<std::string> covered;
  if (!books.empty()) {
    for (MeaningItem& m : word_queries::selectIn(meanings, "word_id", wordIds,
                                                 "\"dict_id\" IN (" + db::placeholders(books.size()) + ")",
                                                 db::paramsOf(books), "ORDER BY \"popularity\"")) {
      covered.insert(m.wordId);
      out[m.wordId].push_back(std::move(m));
    }
  }
  for (MeaningItem& m : word_queries::selectIn(meanings, "word_id", wordIds, "\"dict_id\" = ?",
                                               {std::string(kCommonDictId)}, "ORDER BY \"popularity\"")) {
    if (covered.count(m.wordId)) continue;
    auto& list = out[m.wordId];
    // With a limit of 3 the fourth row finds three entries and is passed over, which leaves the
    // first three by popularity. A limit of zero or less cuts nothing.
    if (limit > 0 && list.size() >= static_cast<std::size_t>(limit)) continue;
    list.push_back(std::move(m));
  }
  for (const auto& id : wordIds) out.try_emplace(id);
  co_return out;
}

Task<std::vector<WordVo>> LocalWordCache::fuzzySearchWord(std::string query) {
  if (text::trim(query).empty()) co_return std::vector<WordVo>{};
  // Read before the first co_await, so a login or logout during the search does not change whose
  // books are used.
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  std::optional<WordCandidates> found;
  std::exception_ptr failure;
  try {
    found = co_await _searchCandidates(query);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _sources.reportDatabaseError(failure, "本地搜索单词");
    co_return std::vector<WordVo>{};
  }
  if (found->order.empty()) co_return std::vector<WordVo>{};
  co_return co_await _batchBuildWordVos(std::move(found->words), std::move(found->order), userId);
}

Task<std::vector<WordVo>> LocalWordCache::_batchBuildWordVos(std::unordered_map<std::string, Word> words,
                                                             std::vector<std::string> order,
                                                             std::optional<std::string> userId) {
  std::exception_ptr failure;
  try {
    auto meanings = co_await _candidateMeanings(order, userId);
    std::vector<WordVo> out;
    for (const auto& id : order) {
      auto it = words.find(id);
      if (it == words.end()) continue;
      WordVo vo = WordBo::searchWordVo(it->second);
      std::vector<MeaningItemVo> items;
      for (const MeaningItem& m : meanings[id]) items.push_back(meaningItemVoFromEntity(m));
      vo.meaningItems = std::move(items);
      out.push_back(std::move(vo));
    }
    co_return out;
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached only after the catch, as the good path has returned; one failing word therefore
  // empties the whole result.
  _sources.reportDatabaseError(failure, "批量构建WordVo");
  co_return std::vector<WordVo>{};
}

}  // namespace vokra
