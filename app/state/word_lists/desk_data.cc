/*
 * Works out how much of the learner's books is mastered or under study, turns the counts into
 * shares and texts, and takes books off the desk. load() sorts the rows, has tallyOf() count
 * everything in one merge of ordered word lists, then resolves each book locally or from the app
 * server. The result stays in _tally, so cardCounts() can answer for the same books without
 * rereading while the table stamp holds. When a tally fails, both fall back to separate count
 * queries. Toggling and stopping write to the database first; the sync request follows only a
 * write that succeeded.
 */
#include "app/state/word_lists/desk_data.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <unordered_map>

#include "app/api/api.h"
#include "app/api/dict_res/dict_res.h"
#include "app/api/endpoints/dict_content_endpoints.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/table_stamp.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/services/error_handler.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "engine/error_hooks.h"

namespace vokra {

namespace {

// The book with this name is sized by counting its rows; other books use the word count stored
// with them.
constexpr const char* kRawBookName = "生词本";

// A whole below 1 gives 0, so an empty desk never divides by zero. Nothing is capped here: 5 of 4
// gives 1.25, and callers that need 0..1 clamp it themselves.
double deskShare(std::int64_t part, std::int64_t whole) {
  return whole < 1 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string oneDecimal(double percent) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", percent);
  return buf;
}

// A book the app server described, as the desk stores it.
Dict deskRowOfDto(const DictDto& d) {
  // An empty owner becomes the system user. Flags the server leaves out read as not editable but
  // deletable.
  return Dict{.id = d.id,
              .isReady = true,
              .isShared = true,
              .name = d.name,
              .wordCount = d.wordCount,
              .ownerId = d.ownerId.empty() ? std::string(kSystemUserId) : d.ownerId,
              .visible = true,
              .editable = d.editable.value_or(false),
              .deletable = d.deletable.value_or(true),
              .baseDictId = d.baseDictId,
              .createTime = d.createTime,
              .updateTime = d.updateTime};
}

// Takes a callable, not a started task, so that a failure while the read is being set up is caught
// here along with one from the read itself.
template <class F>
Task<std::int64_t> deskCount(F read, const char* warning) {
  try {
    co_return co_await read();
  } catch (...) {
    appLogger().w(std::string(warning) + engine::describeError(std::current_exception()));
    co_return 0;
  }
}

}  // namespace

double DeskData::masteredShare() const { return deskShare(masteredCount, totalWordCount); }
// In a tally, learning leaves out mastered words, so the sum counts no word twice.
double DeskData::takenShare() const { return deskShare(masteredCount + learningCount, totalWordCount); }

std::string DeskData::progressText() const {
  return "已掌握 " + oneDecimal(masteredShare() * 100) + "% · 已取词 " + oneDecimal(takenShare() * 100) + "%";
}

// Without a counted figure the size is 0, which makes both shares 0 as well.
std::int64_t DeskCardCounts::wordCount(const Dict& dict) const {
  return dict.name == kRawBookName ? actualWordCount.value_or(0) : dict.wordCount;
}

// The stored word count can differ from the rows actually counted: 12 mastered in a book stored as
// 10 words would give 1.2, and is held at 1.
double DeskCardCounts::masteredShare(const Dict& dict) const {
  return std::clamp(deskShare(masteredCount, wordCount(dict)), 0.0, 1.0);
}

double DeskCardCounts::takenShare(const Dict& dict) const {
  return std::clamp(deskShare(masteredCount + learningCount, wordCount(dict)), 0.0, 1.0);
}

std::string DeskCardCounts::percentText(const Dict& dict) const {
  // Cut, not rounded: 2 of 3 reads 66. The small bias keeps exact shares (0.3 × 100) from falling a step.
  return std::to_string(static_cast<int>(masteredShare(dict) * 100 + 1e-9));
}

// The middle figure includes the mastered words. Unlike the shares it is not clamped, so it can
// exceed the total after the slash.
std::string DeskCardCounts::countLine(const Dict& dict) const {
  return "已掌握 " + std::to_string(masteredCount) + " · 已取词 " + std::to_string(masteredCount + learningCount) +
         " / " + std::to_string(wordCount(dict)) + " 词";
}

// The search starts over after each cut, so a ".dict" formed by joining the two sides goes too:
// "a.di.dictct" becomes "a.dict", then "a". Each pass shortens the text by five, so the loop ends.
std::string deskDictDisplayName(const std::string& name) {
  std::string out = name;
  for (auto at = out.find(".dict"); at != std::string::npos; at = out.find(".dict")) out.erase(at, 5);
  return out;
}

DeskService::Collaborators DeskService::appCollaborators() {
  return {.database = [] { return MyDatabase::instance(); },
          .loggedInUserId = []() -> std::optional<std::string> {
            if (auto user = Global::getLoggedInUser()) return user->id;
            return std::nullopt;
          },
          .fetchDictInfo = [](std::string dictId) -> Task<Result<DictDto>> {
            // Held in a local so the client outlives the suspended request, which works through a
            // reference to it.
            const auto client = Api::client();
            co_return co_await DictContentEndpoints(*client).getDictInfo(dictId);
          },
          .requestSync = [] { ThrottledDbSyncService::instance().requestSync(); },
          .publishLearningDictChanged = [] { EventBus::publishLearningDictChanged(); }};
}

DeskService::DeskService(Collaborators collaborators) : _c(std::move(collaborators)) {}

namespace {

// The word ids of one statement's rows in ascending order (SQLite's binary order, which is that of
// std::string_view), read one row at a time. The current id is valid until the next step.
class WordCursor {
 public:
  // Stands on the first row as soon as it is built, so more() and word() can be asked without a
  // next() before them.
  WordCursor(SQLite::Database& c, const char* sql, const std::string& key) : _st(c, sql) {
    _st.bind(1, key);
    next();
  }
  bool more() const { return _more; }
  std::string_view word() const { return _word; }
  void next() {
    // At the end the old view is left in _word although its bytes are no longer valid; ask more()
    // before word().
    _more = _st.executeStep();
    if (!_more) return;
    const SQLite::Column column = _st.getColumn(0);
    const char* text = column.getText();
    _word = std::string_view(text, static_cast<std::size_t>(column.getBytes()));
  }
  // Steps past the ids below `w`; true when `w` is the current one.
  bool reaches(std::string_view w) {
    while (_more && _word < w) next();
    // The cursor only moves forward, so ids must be asked in ascending order. Standing on "a" and
    // asked for "c", it steps past "b" for good.
    return _more && _word == w;
  }

 private:
  SQLite::Statement _st;
  bool _more = false;
  // Points into SQLite's row buffer, not into this object, so a cursor can be moved into a vector
  // without losing its word.
  std::string_view _word;
};

// The ORDER BY carries the merge: book cursors, mastered words and studied words must share one
// order, or reaches() would step past ids still needed.
constexpr const char* kBookWordsInOrder = R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? ORDER BY "word_id")";
constexpr const char* kStudiedInOrder =
    R"(SELECT "word_id" FROM "learning_words" WHERE "user_id" = ? ORDER BY "word_id")";

}  // namespace

// One learner's counts over a set of books. The desk totals count a word once however many books
// hold it, while each Book counts it for itself, so the books' figures can add up to more than the
// totals.
struct DeskService::Tally {
  struct Book {
    std::int64_t rows = 0;
    std::int64_t learning = 0;  // learning and not mastered
    std::int64_t mastered = 0;
  };
  TableStamp stamp;
  std::string userId;
  // Compared in order as well: the same books listed differently make a new tally.
  std::vector<std::string> dictIds;  // as asked
  std::int64_t distinctWords = 0;
  std::int64_t learning = 0;
  std::int64_t mastered = 0;
  std::unordered_map<std::string, Book> books;
};

// The counts the desk's reads give, worked out in memory: a word is mastered when the learner's
// "已掌握" holds it (none without that book), learning when it is not and the learner studies it.
Task<std::shared_ptr<const DeskService::Tally>> DeskService::tallyOf(std::string userId,
                                                                     std::vector<std::string> dictIds,
                                                                     bool remember) {
  auto db = _c.database();
  SQLite::Database* c = co_await db->connection();
  // Taken before the reads. A change that lands in between leaves the tally with an older stamp,
  // so the next call reads again instead of trusting outdated counts.
  const TableStamp stamp = tableStamp(db, *c, {"dict_words", "learning_words", "dicts"});
  if (_tally && _tally->stamp.sameAs(stamp) && _tally->userId == userId && _tally->dictIds == dictIds) co_return _tally;
  const auto masteredBook = co_await db->dao<DictsDao>().findUserMasteredDict(userId);
  // Nothing is awaited from here on, so no cursor stays open across a suspension.
  c = co_await db->connection();
  auto tally = std::make_shared<Tally>();
  tally->stamp = stamp;
  tally->userId = userId;
  tally->dictIds = dictIds;
  // Every list is read in word order off its key, and the books merged: each word of the desk is met
  // once, with the books that hold it, and nothing is looked up.
  WordCursor mastered(*c, kBookWordsInOrder, masteredBook ? masteredBook->id : std::string());
  WordCursor studied(*c, kStudiedInOrder, userId);
  std::vector<std::pair<WordCursor, Tally::Book*>> books;
  books.reserve(dictIds.size());
  for (const auto& id : dictIds) {
    // A repeated id gets a single cursor; a second one would count its rows twice. The Book
    // pointers stay good while the map grows, since unordered_map does not move its elements.
    auto [entry, added] = tally->books.try_emplace(id);
    if (added) books.emplace_back(WordCursor(*c, kBookWordsInOrder, id), &entry->second);
  }
  std::string word;
  // Each round takes the smallest word any book stands on and advances every book holding it. With
  // books {a, c} and {b, c} the rounds are a, b, c: three distinct words, two rows in each book.
  for (;;) {
    const std::pair<WordCursor, Tally::Book*>* first = nullptr;
    for (const auto& book : books)
      if (book.first.more() && (!first || book.first.word() < first->first.word())) first = &book;
    if (!first) break;
    // Copied because the view dies when its own cursor advances below, while later books still
    // have to be compared with the word.
    word = first->first.word();
    // The study rows of words in the mastered book's id (or in none) are not learning.
    const bool inMasteredBook = mastered.reaches(word);
    const bool isMastered = masteredBook && inMasteredBook;
    // For a word in the mastered book the studied cursor is not asked and may lag behind; the next
    // reaches() catches it up.
    const bool isLearning = !inMasteredBook && studied.reaches(word);
    ++tally->distinctWords;
    tally->mastered += isMastered;
    tally->learning += isLearning;
    for (auto& [cursor, book] : books) {
      if (!cursor.more() || cursor.word() != word) continue;
      ++book->rows;
      book->mastered += isMastered;
      book->learning += isLearning;
      cursor.next();
    }
  }
  // Replaced, never changed in place, so a caller still holding the earlier tally keeps consistent
  // figures.
  if (remember) _tally = tally;
  co_return tally;
}

Task<DeskData> DeskService::load(std::vector<LearningDict> rows) {
  DeskData data;
  const auto user = _c.loggedInUserId();
  if (!user) co_return data;
  // Rows with equal times keep the order they came in. The ids below follow this order, which is
  // part of what makes a kept tally match.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LearningDict& a, const LearningDict& b) { return b.updateTime < a.updateTime; });
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.dictId);
  std::shared_ptr<const Tally> tally;
  if (!ids.empty()) {
    try {
      // Remembered, so the cards that ask cardCounts() next are served from the same read.
      tally = co_await tallyOf(*user, ids, true);
    } catch (...) {
      logDropped("each count is read on its own below, and fails alone");
    }
  }
  if (tally) {
    data.totalWordCount = tally->distinctWords;
    data.masteredCount = tally->mastered;
    data.learningCount = tally->learning;
  } else if (!ids.empty()) {
    // Three separate reads, so one that fails shows 0 while the other two keep their figures.
    auto db = _c.database();
    data.totalWordCount = co_await deskCount([&] { return db->dao<DictWordsDao>().getUniqueWordCountInDicts(ids); },
                                             "获取书桌总词数失败: ");
    data.masteredCount = co_await deskCount(
        [&] { return db->dao<MasteredWordsDao>().getMasteredWordsCountInDicts(*user, ids); }, "获取书桌已掌握词数失败: ");
    data.learningCount = co_await deskCount(
        [&] { return db->dao<LearningWordsDao>().getLearningWordsCountInDicts(*user, ids); }, "获取书桌学习中词数失败: ");
  }
  for (auto& r : rows) {
    // The row is moved only once its book is found. A book left out here still has its words in
    // the totals above, which were counted over all ids.
    if (auto dict = co_await resolveDict(r.dictId)) data.items.push_back({std::move(r), std::move(*dict)});
  }
  co_return data;
}

Task<std::optional<Dict>> DeskService::resolveDict(std::string dictId) {
  try {
    auto db = _c.database();
    if (auto local = co_await db->dao<DictsDao>().findById(dictId)) co_return local;
    const auto answer = co_await _c.fetchDictInfo(dictId);
    if (!answer.success || !answer.data) co_return std::nullopt;
    Dict row = deskRowOfDto(*answer.data);
    // Stored so that the next call finds the book locally. A failed save also ends as no book,
    // though the server did answer.
    co_await db->dao<DictsDao>().saveEntity(row, false);
    co_return row;
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<DeskCardCounts> DeskService::cardCounts(LearningDict row, Dict dict) {
  DeskCardCounts counts;
  // The desk's last tally answers for its books; another book is tallied alone.
  std::shared_ptr<const Tally> tally;
  try {
    const bool onDesk = _tally && _tally->userId == row.userId && _tally->books.contains(dict.id);
    // The ids are passed by value, so they survive _tally being replaced during the call. A book
    // outside the desk is not remembered, since a tally of one book would push out the one the
    // other cards use.
    tally = onDesk ? co_await tallyOf(row.userId, _tally->dictIds, true)
                   : co_await tallyOf(row.userId, {dict.id}, false);
  } catch (...) {
    logDropped("read one by one below: the failures reach the caller as they did");
  }
  if (tally) {
    // Present in both cases: each id asked for gets an entry, even when the book has no rows.
    const auto& book = tally->books.at(dict.id);
    if (dict.name == kRawBookName) counts.actualWordCount = book.rows;
    counts.learningCount = book.learning;
    counts.masteredCount = book.mastered;
    co_return counts;
  }
  auto db = _c.database();
  if (dict.name == kRawBookName) {
    const auto n = co_await ErrorHandler::safeExecute(db->dao<DictWordsDao>().getDictWordCount(dict.id), "获取生词本单词数量");
    counts.actualWordCount = n.value_or(0);
  }
  const std::vector<std::string> only{dict.id};
  // Not guarded: an exception from this read or the next one ends the call and reaches the caller.
  counts.learningCount = co_await db->dao<LearningWordsDao>().getLearningWordsCountInDicts(row.userId, only);
  counts.masteredCount = co_await db->dao<MasteredWordsDao>().getMasteredWordsCountInDicts(row.userId, only);
  co_return counts;
}

// The row is held by reference and must stay alive until the task is done. If the write throws, no
// sync is asked for.
Task<bool> DeskService::togglePrivileged(const LearningDict& row) {
  const bool now = co_await _c.database()->dao<LearningDictsDao>().togglePrivileged(row.userId, row.dictId);
  _c.requestSync();
  co_return now;
}

Task<DeskStopCheck> DeskService::checkStop(LearningDict row) {
  DeskStopCheck check;
  // The session's user comes first; the row's own user stands in when nobody is logged in.
  const auto user = _c.loggedInUserId().value_or(row.userId);
  auto db = _c.database();
  const auto mastered = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(user);
  SQLite::Database* conn = co_await db->connection();
  // The learner's words of this book that no other desk book of theirs holds, in the order stored.
  SQLite::Statement st(*conn, R"(SELECT lw."word_id" FROM "learning_words" lw
      WHERE lw."user_id" = ?1
        AND EXISTS (SELECT 1 FROM "dict_words" h WHERE h."dict_id" = ?2 AND h."word_id" = lw."word_id")
        AND NOT EXISTS (SELECT 1 FROM "dict_words" o JOIN "learning_dicts" ld ON ld."dict_id" = o."dict_id"
                        WHERE ld."user_id" = ?1 AND ld."dict_id" <> ?2 AND o."word_id" = lw."word_id")
      ORDER BY lw."rowid")");
  st.bind(1, user);
  st.bind(2, row.dictId);
  while (st.executeStep()) {
    std::string id = st.getColumn(0).getString();
    if (!mastered.contains(id)) check.heldOnlyHere.push_back(std::move(id));
  }
  co_return check;
}

// The row and the words are taken by value because the transaction body refers to them across its
// suspensions.
Task<void> DeskService::stopLearning(LearningDict row, std::vector<std::string> deleteWords,
                                     std::function<void()> onChanged) {
  auto db = _c.database();
  // The book and its words leave together: a desk without the book must never meet a plan that still
  // holds its words. The desk and the app hear of it once it is stored.
  co_await db->transaction([&]() -> Task<void> {
    co_await db->dao<LearningDictsDao>().deleteEntity(row, true);
    auto& words = db->dao<LearningWordsDao>();
    for (const auto& wordId : deleteWords) {
      // A word no longer studied is skipped, so a list gathered earlier by checkStop() can be
      // partly out of date without failing the transaction.
      if (auto word = co_await words.getById(row.userId, wordId)) co_await words.deleteEntity(*word, true);
    }
  });
  // Reached only after the transaction succeeded; when it throws, neither the callback, the event
  // nor the sync runs.
  if (onChanged) onChanged();
  _c.publishLearningDictChanged();
  _c.requestSync();
}

}  // namespace vokra
