// The confusable-word list of a learner: the words of the learning books grouped by look-alikes. The
// input's long reads and the grouping run on worker threads, and the result is kept per user under a
// digest of its input; callers that ask with the same digest meanwhile share one sort.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/off_thread_read.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_bo_memos.h"
#include "app/services/word/word_queries.h"
#include "app/util/digest.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The learning dates are read as stored (whole epoch seconds) rather than as whole rows: the signature
// of the list is worked out on every load of the hub, over tens of thousands of words.
DateTime storedDateTime(std::int64_t seconds) {
  // Bounds the seconds before they are multiplied by 1000: at the limit the product is 8e15, well
  // within 64 bits, while an unchecked value could overflow. One bad row throws and so fails the
  // whole anchor load.
  constexpr std::int64_t kLimit = 8'000'000'000'000LL;
  if (seconds > kLimit || seconds < -kLimit)
    throw std::runtime_error("Out-of-range date-time " + std::to_string(seconds) + " in learning_words");
  return DateTime::fromMillisecondsSinceEpoch(seconds * 1000);
}

}  // namespace

// The anchors hold every word of the books, so they stand for the word list too.
std::string WordBo::_confusableSignature(std::vector<std::string> dictIds, const ConfusableAnchorTimes& anchorTimes) {
  // Sorted so that the same books read in another order give the same digest.
  std::sort(dictIds.begin(), dictIds.end());
  std::string ids, times;
  for (std::size_t i = 0; i < anchorTimes.size(); ++i) {
    if (i > 0) {
      ids += ',';
      times += ',';
    }
    const auto& [id, time] = anchorTimes[i];
    ids += id;
    // A word without a time still gets its comma, so times stay matched to ids by position: 5000,
    // none, 7000 gives "5000,,7000".
    if (time) times += std::to_string(time->millisecondsSinceEpoch());
  }
  return sha256Hex("v3;d:" + text::join(dictIds, ",") + ";a:" + ids + ";t:" + times);
}

// Fills wordIds and spells as parallel lists, one entry per distinct word;
// _computeConfusableSorted pairs them by index.
Task<WordBo::ConfusableWords> WordBo::_loadConfusableWords(std::string userId) {
  ConfusableWords out;
  auto db = _sources.database();
  for (const auto& row : co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(userId)) out.dictIds.push_back(row.dictId);
  if (out.dictIds.empty()) co_return out;
  // Tens of thousands of rows for a learner's books: read on a worker while the loop draws.
  co_return co_await db::readOffUiThread(*db, [out = std::move(out)](MyDatabase&, SQLite::Database& c) mutable {
    // Lives across the chunks, since a word may be linked from books that fall in different
    // chunks; its first link decides its place.
    std::unordered_set<std::string> seen;
    // The spellings come with the words: one lookup per link, rather than a second pass over the ids.
    db::forEachChunk(out.dictIds, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
      SQLite::Statement st(c, "SELECT dw.word_id, w.spell FROM dict_words AS dw LEFT JOIN words AS w ON w.id = dw.word_id "
                              "WHERE dw.dict_id IN (" + db::placeholders(chunk.size()) + ") ORDER BY dw.rowid");
      for (int i = 0; i < static_cast<int>(chunk.size()); ++i) st.bind(i + 1, chunk[i]);
      while (st.executeStep()) {
        std::string id = st.getColumn(0).getString();
        if (!seen.insert(id).second) continue;
        const auto spell = st.getColumn(1);
        // The left join keeps links whose word row is missing; their id stands in as the spelling.
        // This must run before the id is moved away below.
        out.spells.push_back(spell.isNull() ? id : spell.getString());
        out.wordIds.push_back(std::move(id));
      }
    });
    return std::move(out);
  });
}

// A word's time comes from its study row, else from the day its link in the mastered book was
// created, else stays empty. Words without a time remain in the result.
Task<WordBo::ConfusableAnchorTimes> WordBo::_loadConfusableAnchors(std::string userId, std::vector<std::string> wordIds) {
  ConfusableAnchorTimes out;
  if (wordIds.empty()) co_return out;
  // Every word gets an entry; the time is looked up by hashing, and the list is sorted once.
  struct Entry {
    std::optional<DateTime> time;
    bool found = false;
  };
  // The keys are views into wordIds, which is a by-value parameter and so outlives the awaits
  // below; it must not be changed while the map is in use.
  std::unordered_map<std::string_view, Entry> entries(wordIds.size());
  for (const auto& id : wordIds) entries.try_emplace(id);
  auto db = _sources.database();
  // The learner's study times, read on a worker while the loop draws: one row per word in study.
  const auto studied = co_await db::readOffUiThread(*db, [userId](MyDatabase&, SQLite::Database& c) {
    std::vector<std::pair<std::string, std::int64_t>> rows;
    SQLite::Statement st(c, "SELECT word_id, coalesce(last_learning_date, update_time) FROM learning_words "
                            "WHERE user_id = ? AND state > 0");
    st.bind(1, userId);
    while (st.executeStep()) rows.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getInt64());
    return rows;
  });
  for (const auto& [id, seconds] : studied) {
    const auto it = entries.find(id);
    // Studied words that are in none of the learning books are passed over.
    if (it == entries.end()) continue;
    it->second = {storedDateTime(seconds), true};
  }
  std::vector<std::string> masteredLeft;
  for (const auto& id : co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(userId)) {
    if (const auto it = entries.find(id); it != entries.end() && !it->second.found) masteredLeft.push_back(id);
  }
  if (!masteredLeft.empty()) {
    if (auto book = co_await db->dao<DictsDao>().findUserMasteredDict(userId)) {
      co_await db->connection();
      for (const DictWord& dw :
           word_queries::selectIn(db->dictWords(), "word_id", masteredLeft, "\"dict_id\" = ?", {book->id})) {
        // The first row found for a word wins; at() relies on masteredLeft holding only ids taken
        // from the map's keys.
        if (auto& e = entries.at(dw.wordId); !e.found) e = {dw.createTime, true};
      }
    }
  }
  out.reserve(entries.size());
  for (auto& [id, e] : entries) out.emplace_back(std::string(id), e.time);
  // The map's iteration order is unspecified, and the signature joins the anchors in list order,
  // so without this sort equal input could give different digests.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  co_return out;
}

Task<std::vector<std::string>> WordBo::getConfusableWordIds(std::string userId) {
  auto db = _sources.database();
  // Taken before the reads: a write that lands during them makes the next call's stamp differ, so
  // the order is checked again rather than trusted.
  const TableStamp stamp = confusableTablesStamp(db, *co_await db->connection());
  auto& checked = memos().confusableChecked;
  if (auto it = _confusableCache.find(userId); it != _confusableCache.end()) {
    if (auto at = checked.find(userId); at != checked.end() && at->second.sameAs(stamp)) co_return it->second.orderedIds;
  }
  auto words = co_await _loadConfusableWords(userId);
  auto anchors = co_await _loadConfusableAnchors(userId, words.wordIds);
  const std::string signature = _confusableSignature(words.dictIds, anchors);
  // The tables changed but the input did not, as when a word outside the books is studied: the
  // order stands, and the new stamp spares the next call the reading.
  if (auto it = _confusableCache.find(userId); it != _confusableCache.end() && it->second.signature == signature) {
    checked.insert_or_assign(userId, stamp);
    co_return it->second.orderedIds;
  }
  const std::string key = userId + "|" + signature;
  if (auto it = _confusableInflight.find(key); it != _confusableInflight.end()) {
    // A copy, not a reference: the map entry is erased before the completion is fulfilled.
    const Completion<ConfusableOutcome> pending = it->second;
    const ConfusableOutcome outcome = co_await pending.wait();
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return *outcome.ids;
  }
  Completion<ConfusableOutcome> pending;
  // Nothing is awaited between the lookup above and this line, so no other coroutine on the same
  // loop can slip in and start a second sort for the key.
  _confusableInflight.emplace(key, pending);
  ConfusableOutcome outcome;
  try {
    outcome.ids = std::make_shared<const std::vector<std::string>>(
        co_await _computeConfusableSorted(userId, std::move(words), std::move(anchors), signature));
  } catch (...) {
    // Held rather than thrown at once, so that the erase and the completion below still run;
    // otherwise the waiting callers would never resume.
    outcome.error = std::current_exception();
  }
  // Erased first, so that a caller arriving after a failure starts a new sort instead of joining
  // the finished one.
  _confusableInflight.erase(key);
  pending.complete(outcome);
  if (outcome.error) std::rethrow_exception(outcome.error);
  // While this sort ran, one for a newer signature may have replaced the user's entry; the stamp
  // is recorded only if the cache still holds this result.
  if (auto it = _confusableCache.find(userId); it != _confusableCache.end() && it->second.signature == signature)
    memos().confusableChecked.insert_or_assign(userId, stamp);
  co_return *outcome.ids;
}

Task<std::vector<std::string>> WordBo::_computeConfusableSorted(std::string userId, ConfusableWords words,
                                                                ConfusableAnchorTimes anchorTimes, std::string signature) {
  ConfusableCacheEntry entry{.signature = signature};
  // Without anchors no sort is started, yet an empty entry is still cached under the signature.
  if (!anchorTimes.empty()) {
    std::unordered_map<std::string_view, std::string_view> spellOf;
    spellOf.reserve(words.wordIds.size());
    for (std::size_t i = 0; i < words.wordIds.size(); ++i) spellOf.emplace(words.wordIds[i], words.spells[i]);
    ConfusableSortParams params;
    params.anchorIds.reserve(anchorTimes.size());
    params.anchorSpells.reserve(anchorTimes.size());
    params.anchorTimes.reserve(anchorTimes.size());
    for (auto& [id, time] : anchorTimes) {
      const auto it = spellOf.find(id);
      // The id is copied or looked up here before the next line moves it out.
      params.anchorSpells.push_back(it == spellOf.end() ? id : std::string(it->second));
      params.anchorIds.push_back(std::move(id));
      params.anchorTimes.push_back(time);
    }
    // The views go before the strings they point into are handed on.
    spellOf.clear();
    params.wordIds = std::move(words.wordIds);
    params.wordSpells = std::move(words.spells);
    ++_confusableSortsStarted;
    // The closure owns the input, so the worker shares no data with this coroutine.
    auto result = co_await engine::runInBackground(
        [params = std::move(params)] { return confusableClusterSortInIsolate(params); });
    entry.orderedIds = std::move(result.orderedIds);
    entry.anchorIds = std::set<std::string>(result.anchorIds.begin(), result.anchorIds.end());
  }
  auto ids = entry.orderedIds;
  // One entry per user: a new signature replaces the former order.
  _confusableCache[userId] = std::move(entry);
  co_return ids;
}

// Awaits the order only to bring the cache up to date; a failed sort throws from here too.
Task<std::set<std::string>> WordBo::getConfusableAnchorIds(std::string userId) {
  co_await getConfusableWordIds(userId);
  auto it = _confusableCache.find(userId);
  co_return it == _confusableCache.end() ? std::set<std::string>{} : it->second.anchorIds;
}

// Answers from memory without reading the books or sorting: nullopt means not known at present,
// whereas 0 means known to have no groups.
Task<std::optional<std::int64_t>> WordBo::knownConfusableGroupCount(std::string userId) {
  auto db = _sources.database();
  const TableStamp stamp = confusableTablesStamp(db, *co_await db->connection());
  const auto it = _confusableCache.find(userId);
  const auto at = memos().confusableChecked.find(userId);
  if (it == _confusableCache.end() || at == memos().confusableChecked.end() || !at->second.sameAs(stamp))
    co_return std::nullopt;
  co_return static_cast<std::int64_t>(it->second.anchorIds.size());
}

// Unlike knownConfusableGroupCount, this may load and sort first.
Task<std::int64_t> WordBo::getConfusableGroupCount(std::string userId) {
  co_await getConfusableWordIds(userId);
  auto it = _confusableCache.find(userId);
  co_return it == _confusableCache.end() ? 0 : static_cast<std::int64_t>(it->second.anchorIds.size());
}

}  // namespace vokra
