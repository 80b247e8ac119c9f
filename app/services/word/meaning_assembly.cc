// Which meanings a word shows: priority books, then learning books, then the common dictionary.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/global.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_bo_memos.h"
#include "app/services/word/word_queries.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

// Chooses meanings by tier: the first tier with rows for a word supplies all of that word's
// meanings, and later tiers are ignored for it. The batch lookup adds base books to each tier,
// reads the rows, groups them by word and fills the gaps left by the tier before. The look-alike
// lookup splits this in two: readConfusableMeanings fills a memo and confusableMeaningsOf answers
// from it, so the read has to come first. The memo is shared between calls and holds for one user
// and one state of the tables.
constexpr std::string_view kByWordThenPopularity = "ORDER BY \"word_id\", \"popularity\", rowid";

// A list that is given but empty counts as not given, so the tier it stands for is skipped.
bool present(const std::optional<std::vector<std::string>>& list) { return list && !list->empty(); }
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// Groups stand in the order in which their words first appear, and rows keep their order inside a
// group, so the input need not be sorted by word. Rows of words a, b, a give a with two rows, then
// b with one.
std::vector<std::pair<std::string, std::vector<MeaningItem>>> WordBo::_groupMeaningItemsByWord(
    std::vector<MeaningItem> rows) {
  std::vector<std::pair<std::string, std::vector<MeaningItem>>> out;
  std::unordered_map<std::string, std::size_t> at;
  for (MeaningItem& row : rows) {
    // The size before adding is the index the new group will get. For a word seen before, emplace
    // changes nothing and returns the index stored earlier.
    auto [it, added] = at.emplace(row.wordId, out.size());
    if (added) out.emplace_back(row.wordId, std::vector<MeaningItem>{});
    out[it->second].second.push_back(std::move(row));
  }
  return out;
}

// Gives up the order of the words for lookup by id; the order inside each list, and so the ranking
// by the query, is kept.
std::unordered_map<std::string, std::vector<MeaningItem>> WordBo::meaningItemsByWord(std::vector<MeaningItem> rows) {
  std::unordered_map<std::string, std::vector<MeaningItem>> out;
  for (auto& [word, list] : _groupMeaningItemsByWord(std::move(rows))) out.emplace(word, std::move(list));
  return out;
}

// Keeps the first occurrence of each id and puts base books after all the given ones. With b based
// on c, the list a, b, a becomes a, b, c. Only one level is followed: a base of c would not be
// added.
Task<std::vector<std::string>> WordBo::expandDictIdsWithBase(std::vector<std::string> dictIds) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : dictIds)
    if (seen.insert(id).second) out.push_back(id);
  if (out.empty()) co_return out;
  for (const Dict& d : co_await _sources.database()->dao<DictsDao>().findByIds(out)) {
    if (d.baseDictId && !d.baseDictId->empty() && seen.insert(*d.baseDictId).second) out.push_back(*d.baseDictId);
  }
  co_return out;
}

Task<std::vector<MeaningItem>> WordBo::meaningsOfWordsIn(std::vector<std::string> wordIds,
                                                         std::vector<std::string> dictIds, std::string order,
                                                         bool byWordAlone) {
  // With no words or no books there can be no match, so the answer comes without a query.
  if (wordIds.empty() || dictIds.empty()) co_return std::vector<MeaningItem>{};
  auto db = _sources.database();
  co_await db->connection();
  // The index holds word and book: each pair of them is one seek. `byWordAlone` probes it by word alone
  // ("+" keeps the books out of its key) and filters the books: for a whole library's words, most of
  // whose pairs would find nothing.
  const std::string books =
      (byWordAlone ? "+\"dict_id\" IN (" : "\"dict_id\" IN (") + db::placeholders(dictIds.size()) + ")";
  co_return word_queries::selectIn(db->meaningItems(), "word_id", wordIds, books, db::paramsOf(dictIds), order);
}

// Never returns an empty list: when the lookup finds nothing, it logs and throws. A caller that
// can do without meanings should use the batch version, which gives an empty list instead.
Task<std::vector<MeaningItem>> WordBo::getWordMeaningItems(std::string wordId, std::optional<std::string> userId,
                                                           std::optional<std::vector<std::string>> priorityDictIds) {
  MeaningScope scope{.learnerDictIds = std::vector<std::string>{}, .displayLimit = _sources.displayLimit()};
  if (present(priorityDictIds)) scope.dictIds = *priorityDictIds;
  if (present(userId)) scope.learnerDictIds = co_await learningDictIds(*userId);
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  auto found = lookupMeanings(*c, wordId, scope);
  if (!found.empty()) co_return found;
  // Read only to put the spelling into the error, with a fixed text if the word itself is missing
  // too.
  auto word = co_await db->dao<WordsDao>().getWordById(wordId);
  MissingCommonMeaningException missing(wordId, word ? word->spell : std::string("unknown"));
  Global::logger().e(missing.what());
  throw missing;
}

// Uses the default scope, with no user or priority books, and returns an empty list where
// getWordMeaningItems would throw.
Task<std::vector<MeaningItem>> WordBo::_getCommonDictMeaningItems(std::string wordId) {
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  co_return lookupMeanings(*c, wordId, {});
}

Task<std::map<std::string, std::vector<MeaningItem>>> WordBo::getWordMeaningItemsBatch(
    std::vector<std::string> wordIds, std::optional<std::string> userId,
    std::optional<std::vector<std::string>> priorityDictIds) {
  std::map<std::string, std::vector<MeaningItem>> out;
  if (wordIds.empty()) co_return out;
  // Fills only the words that have no entry yet, so the order of the calls below is the order of
  // priority. An id listed twice is skipped the second time, which matters because its list has
  // been moved out by then.
  auto takeFrom = [&](std::unordered_map<std::string, std::vector<MeaningItem>> groups, int limit) {
    for (const auto& id : wordIds) {
      if (out.count(id)) continue;
      auto it = groups.find(id);
      if (it != groups.end() && !it->second.empty()) out[id] = applyMeaningDisplayLimit(std::move(it->second), limit);
    }
  };
  if (present(priorityDictIds)) {
    const auto books = co_await expandDictIdsWithBase(*priorityDictIds);
    takeFrom(WordBo::meaningItemsByWord(co_await meaningsOfWordsIn(wordIds, books, std::string(word_queries::kByPopularity))), 0);
  }
  if (present(userId)) {
    const auto learning = co_await learningDictIds(*userId);
    if (!learning.empty()) {
      const auto books = co_await expandDictIdsWithBase(learning);
      takeFrom(WordBo::meaningItemsByWord(co_await meaningsOfWordsIn(wordIds, books, std::string(word_queries::kByPopularity))), 0);
    }
  }
  // Only the words still without meanings are looked up in the common dictionary, and the display
  // limit is applied to that tier alone.
  std::vector<std::string> remaining;
  for (const auto& id : wordIds)
    if (!out.count(id)) remaining.push_back(id);
  if (!remaining.empty()) {
    takeFrom(WordBo::meaningItemsByWord(co_await meaningsOfWordsIn(remaining, {std::string(kCommonDictId)}, std::string(word_queries::kByPopularity))),
             _sources.displayLimit());
  }
  // Gives every requested word a key, with an empty list where no tier had anything; existing
  // entries are left alone.
  for (const auto& id : wordIds) out.try_emplace(id);
  co_return out;
}

// Returns true if the tables were read and false if the memo already knew every word.
Task<bool> WordBo::readConfusableMeanings(std::vector<std::string> wordIds, std::string userId) {
  auto db = _sources.database();
  // Taken before the rows are read: a change during the read then makes the stamp outdated, and
  // the next call reads again instead of trusting old rows.
  const TableStamp stamp = tableStamp(db, *co_await db->connection(), {"meaning_items", "learning_dicts", "dicts"});
  auto& memo = memos().confusableMeanings;
  // Words read before under the same tables and user are kept, so a long list read in slices ends
  // with all of them known, and only the words not yet known are read.
  const bool extend = memo && memo->stamp.sameAs(stamp) && memo->userId == userId;
  if (extend) {
    // After this only unknown words remain. With a and b known, a request for b and c reads c
    // alone. If the tables or the user have changed, the list stays whole and the memo is
    // replaced.
    std::erase_if(wordIds, [&](const auto& id) { return memo->wordIds.contains(id); });
    if (wordIds.empty()) co_return false;
  }
  const auto books = co_await expandDictIdsWithBase(co_await learningDictIds(userId));
  // One read for the learning books and the common book together, split by book afterwards: each
  // part keeps its order, and a common book among the learning ones lands in both.
  const std::unordered_set<std::string> learningBooks(books.begin(), books.end());
  std::vector<std::string> both = books;
  if (!learningBooks.contains(std::string(kCommonDictId))) both.emplace_back(kCommonDictId);
  std::vector<MeaningItem> learningRows, commonRows;
  for (MeaningItem& row : co_await meaningsOfWordsIn(wordIds, both, std::string(kByWordThenPopularity), true)) {
    // Worked out before the row may be moved from. A row wanted by both parts is copied into the
    // first and moved into the second.
    const bool common = row.dictId == kCommonDictId;
    if (row.dictId && learningBooks.contains(*row.dictId)) {
      if (common) learningRows.push_back(row);
      else learningRows.push_back(std::move(row));
    }
    if (common) commonRows.push_back(std::move(row));
  }
  auto learning = WordBo::meaningItemsByWord(std::move(learningRows));
  auto common = WordBo::meaningItemsByWord(std::move(commonRows));
  // Checked a second time because the reads above suspend, and another call may have replaced the
  // memo meanwhile. If it no longer fits, these results start a new memo instead of being mixed
  // into a foreign one.
  if (extend && memo && memo->stamp.sameAs(stamp) && memo->userId == userId) {
    // Words that turned out to have no meanings are recorded too, so they are not read again.
    memo->wordIds.insert(wordIds.begin(), wordIds.end());
    for (auto& [id, items] : learning) memo->learning.insert_or_assign(id, std::move(items));
    for (auto& [id, items] : common) memo->common.insert_or_assign(id, std::move(items));
    co_return true;
  }
  memo = Memos::ConfusableMeanings{.stamp = stamp,
                                   .userId = userId,
                                   .wordIds = {wordIds.begin(), wordIds.end()},
                                   .learning = std::move(learning),
                                   .common = std::move(common)};
  co_return true;
}

// The memo must have been filled: it is dereferenced without a test. Learning books win over the
// common one, and only the common meanings are cut to the display limit. A word with neither, or
// one never read, is logged and gives no value.
std::optional<std::vector<MeaningItem>> WordBo::confusableMeaningsOf(const std::string& wordId) {
  const auto& memo = *memos().confusableMeanings;
  if (auto it = memo.learning.find(wordId); it != memo.learning.end() && !it->second.empty()) return it->second;
  if (auto c = memo.common.find(wordId); c != memo.common.end() && !c->second.empty())
    return applyMeaningDisplayLimit(c->second, _sources.displayLimit());
  MissingCommonMeaningException missing(wordId, std::nullopt);
  Global::logger().e(missing.what());
  return std::nullopt;
}

// All or nothing: one word without meanings throws and the whole batch is lost.
// getConfusableMeaningsEach leaves such a word out instead.
Task<std::map<std::string, std::vector<MeaningItem>>> WordBo::getConfusableMeaningsInBatch(
    std::vector<std::string> wordIds, std::string userId) {
  std::map<std::string, std::vector<MeaningItem>> out;
  if (wordIds.empty()) co_return out;
  // The read takes the list by value and shrinks its own copy, so the loop below still goes over
  // all the words. There is no suspension between the two that could let the memo change.
  co_await readConfusableMeanings(wordIds, userId);
  for (const auto& id : wordIds) {
    auto found = confusableMeaningsOf(id);
    if (!found) throw MissingCommonMeaningException(id, std::nullopt);
    out[id] = std::move(*found);
  }
  co_return out;
}

Task<std::map<std::string, std::vector<MeaningItem>>> WordBo::getConfusableMeaningsEach(std::vector<std::string> wordIds,
                                                                                        std::string userId) {
  std::map<std::string, std::vector<MeaningItem>> out;
  if (wordIds.empty()) co_return out;
  // Carries the outcome out of the handler, since C++ does not allow co_await inside a catch block
  // and the fallback needs it.
  bool read = false;
  try {
    co_await readConfusableMeanings(wordIds, userId);
    read = true;
  } catch (const std::exception&) {
    logDropped("the words are read one by one below; those whose own read fails stay out");
  }
  if (read) {
    // The tables are those of the batch's read: each word's answer is the one a lookup of it alone gives.
    for (const auto& id : wordIds)
      if (auto found = confusableMeaningsOf(id)) out[id] = std::move(*found);
    co_return out;
  }
  for (const auto& id : wordIds) {
    try {
      // Each word is its own batch, so an exception costs that word only: if b fails among a, b
      // and c, the answer holds a and c.
      auto one = co_await getConfusableMeaningsInBatch({id}, userId);
      if (auto it = one.find(id); it != one.end() && !it->second.empty()) out[id] = std::move(it->second);
    } catch (const std::exception&) {
      logDropped("this word stays out; the others keep theirs");
    }
  }
  co_return out;
}

}  // namespace vokra
