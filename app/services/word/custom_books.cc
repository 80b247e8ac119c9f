// The learner's own books: "生词本", "已掌握" and up to 30 books of their own; creating, listing and
// deleting them, and adding and removing single words.

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/user_sync.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_results.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "app/util/logger.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

using namespace word_results;

namespace {

// Each operation checks its preconditions first and answers a refusal with a display text, or an
// exception in getRawWordDict, before any row changes. Deleting a book and adding or removing a
// word then run in one transaction, so links, counts and log entries change together. Cached state
// that depends on the book is dropped and a sync is requested once the work is through. The cache
// of books is filled by getDict and emptied entry by entry by deleteCustomDict, which also erases
// the book's bookmarks from the bookmark cache.
constexpr std::size_t kMaxOwnBooks = 30;

// The book list's bookmark name.
std::string bookmarkNameOf(const std::string& dictId) { return "dict_" + dictId + "_words_list"; }

// Cuts one trailing suffix: "cet.dict" gives "cet" and "a.b.dict" gives "a.b", because the last
// dot is the suffix's own. A name without the suffix comes back unchanged.
std::string shortNameOf(const std::string& name) {
  constexpr std::string_view suffix = ".dict";
  // The length is tested first because the subtraction is unsigned: for a three-letter name it
  // would wrap to a huge position and compare would throw.
  if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.rfind('.'));
  }
  return name;
}

// Who may change the words of a book: its owner, or an inputor. An empty text when allowed.
Task<std::string> editRefusal(MyDatabase& db, const Dict& book, const std::string& userId) {
  // The user row is read before ownership is looked at, so an id with no user row is refused even
  // when the book names it as owner. An unset inputor flag counts as false.
  const auto user = co_await db.dao<UsersDao>().getUserById(userId);
  if (!user) co_return "用户不存在";
  if (book.ownerId != userId && !user->isInputor.value_or(false)) co_return "你只能编辑自己的词书";
  co_return "";
}

// Deletes a row by its key inside the caller's write and logs the deletion.
template <class Row>
void deleteLogged(SQLite::Database& c, const db::Table<Row>& table, const Row& row, const std::string& userId,
                  std::string_view syncName, const std::string& where, const db::Params& params) {
  // `where` has to pick out exactly `row`: one log entry is written, with that row's content,
  // however many rows the delete matches. The row must therefore have been read before the call.
  DbLogUtil::loggedWrite(c, [&] {
    table.deleteWhere(where, params);
    DbLogUtil::logOperation(c, userId, kLogDeleteOp, syncName, recordIdOf(row), row);
  });
}

}  // namespace

namespace word_results {

void requestSync() { UserDataSyncHook::requestSync(); }

void requestSyncSoon() {
  // Requests of one turn collapse into one; the sync is throttled anyway.
  static ScheduledCall pending;
  // The handle is static so that it outlives this call and the next request can assign over it.
  // The delay of 0 ms puts the sync behind the work of the current turn.
  pending = Scheduler::mainLoop().callAfter(std::chrono::milliseconds(0), [] { UserDataSyncHook::requestSync(); });
}

}  // namespace word_results

bool WordBo::isSystemOwnedDictName(std::string_view name) { return isReservedBookName(name); }

// Exceptions become a failed result with a text, so a caller looks at the result and needs no
// handler of its own. The new id travels in the successful one.
Task<Result<std::string>> WordBo::createCustomDict(std::string name, std::string userId) {
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    co_await db->connection();
    const auto books = db->dicts().select("WHERE \"owner_id\" = ?", {userId});
    std::size_t own = 0;
    // One pass settles both rules. The name is compared with every book of this owner, reserved
    // ones included, but only the others count towards the limit: 2 reserved and 29 own books
    // still allow one more, 2 and 30 do not.
    for (const Dict& d : books) {
      if (d.name == name) co_return failedWith<std::string>("已存在同名词典");
      if (!isSystemOwnedDictName(d.name)) ++own;
    }
    if (own >= kMaxOwnBooks) co_return failedWith<std::string>("自定义词书最多 30 本，请先删除不再使用的词书");
    // One reading of the clock serves both times, so a new book has equal create and update times.
    const DateTime now = storedNow();
    Dict book{.id = newUuid(), .isReady = true, .isShared = false, .name = name, .wordCount = 0,
              .ownerId = userId, .visible = true, .editable = true, .deletable = true, .createTime = now,
              .updateTime = now};
    // Copied out now because the book is moved into the save below and its id is still needed for
    // the answer.
    const std::string id = book.id;
    co_await db->dao<DictsDao>().saveEntity(std::move(book), true);
    requestSync();
    co_return doneWith<std::string>("创建成功", id);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("创建词典失败", failure));
  co_return failedWith<std::string>(withError("创建失败", failure));
}

Task<std::vector<DictVo>> WordBo::getCustomDicts(std::string userId) {
  auto db = _sources.database();
  co_await db->connection();
  // Books created at the same time are ordered by rowid, the higher first, so the list does not
  // change order between calls.
  const auto books = db->dicts().select("WHERE \"owner_id\" = ? ORDER BY \"create_time\" DESC, rowid DESC", {userId});
  std::vector<DictVo> out;
  for (const Dict& d : books) {
    // The links are the truth and the stored count is a copy. If the row says 12 and 10 links
    // exist, the row is recounted and the list shows 10, so listing books can write to the
    // database.
    const std::int64_t count = co_await db->dao<DictWordsDao>().getDictWordCount(d.id);
    if (count != d.wordCount) co_await db->dao<DictsDao>().updateWordCount(d.id, true);
    DictVo vo;
    vo.id = d.id;
    vo.name = d.name;
    vo.shortName = shortNameOf(d.name);
    vo.wordCount = count;
    vo.isReady = d.isReady;
    vo.isShared = d.isShared;
    vo.visible = d.visible;
    vo.domain = d.domain;
    // Only the owner's id is filled in; the other fields of this user keep their defaults.
    UserVo owner;
    owner.id = d.ownerId;
    vo.owner = owner;
    vo.canDelete = d.deletable;
    // Renaming has no flag of its own: it follows the deletable one.
    vo.canRename = d.deletable;
    out.push_back(std::move(vo));
  }
  co_return out;
}

Task<Result<void>> WordBo::deleteCustomDict(std::string dictId) {
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    co_await db->connection();
    const auto book = co_await db->dao<DictsDao>().findById(dictId);
    if (!book) co_return failed("词典不存在");
    // The reserved books hold the learner's progress; a book marked undeletable is not the learner's to drop.
    if (isReservedBook(*book, book->ownerId) || !book->deletable) co_return failed("该词书不能删除");
    // Empty when no user source is set or nobody is signed in. The meanings are then deleted
    // without a log entry, while study choices, bookmarks and the book itself are logged under the
    // user named in their own rows.
    const auto actor = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
    co_await db->transaction([&]() -> Task<void> {
      SQLite::Database* c = co_await db->connection();
      // The rows that depend on the book go first and the book's row last, all in one transaction,
      // so a failure on the way leaves the book whole.
      for (const MeaningItem& m : db->meaningItems().select("WHERE \"dict_id\" = ?", {dictId})) {
        DbLogUtil::loggedWrite(*c, [&] {
          db->meaningItems().deleteWhere("\"id\" = ?", {m.id});
          if (actor) DbLogUtil::logOperation(*c, *actor, kLogDeleteOp, sync_name::meaningItems, m.id, m);
        });
      }
      co_await db->dao<DictWordsDao>().clearDictWord(dictId);
      // Nothing may keep pointing at a book that is gone: the study choices of it and its list's bookmarks.
      for (const LearningDict& l : db->learningDicts().select("WHERE \"dict_id\" = ?", {dictId})) {
        deleteLogged(*c, db->learningDicts(), l, l.userId, sync_name::learningDicts,
                     "\"user_id\" = ? AND \"dict_id\" = ?", {l.userId, l.dictId});
      }
      for (const BookMark& m : db->bookMarks().select("WHERE \"book_mark_name\" = ?", {bookmarkNameOf(dictId)})) {
        deleteLogged(*c, db->bookMarks(), m, m.userId, sync_name::bookMarks, "\"id\" = ?", {m.id});
        // The cache key is the user and the mark's name, the same pair getBookmarkFromCache looks
        // up; without this it would go on answering with the deleted mark.
        _bookmarkCache.erase({m.userId, m.bookMarkName});
      }
      // Read again here so that the log entry holds the row as it stands at this point of the
      // transaction, not the copy taken before it. If the row is gone already, there is nothing to
      // delete or log.
      if (auto stored = db->dicts().selectFirst("WHERE \"id\" = ?", {dictId})) {
        deleteLogged(*c, db->dicts(), *stored, stored->ownerId, sync_name::dicts, "\"id\" = ?", {dictId});
      }
    });
    // Reached only when the transaction has not thrown, so a failed deletion keeps its cached
    // book.
    _dictCache.erase(dictId);
    requestSync();
    co_return done("删除成功");
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("删除词典失败", failure));
  co_return failed(withError("删除失败", failure));
}

// A hit is answered from memory with the fields as first read. A missing book is not remembered,
// so one created later under that id is found by the next call.
Task<std::optional<Dict>> WordBo::getDict(std::string dictId) {
  if (auto it = _dictCache.find(dictId); it != _dictCache.end()) co_return it->second;
  auto found = co_await _sources.database()->dao<DictsDao>().findById(dictId);
  if (found) _dictCache.emplace(dictId, *found);
  co_return found;
}

// Throws where the editing methods return a failed result, so the caller has to be ready for an
// exception. The word count is the stored one, without the recount that getCustomDicts makes.
Task<DictVo> WordBo::getRawWordDict() {
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  if (!userId) throw std::runtime_error("用户未登录");
  const auto book = co_await _sources.database()->dao<DictsDao>().findUserRawDict(*userId);
  if (!book) throw std::runtime_error("本地数据库中未找到用户的生词本");
  DictVo vo;
  vo.id = book->id;
  vo.name = book->name;
  vo.shortName = book->name;
  vo.wordCount = book->wordCount;
  vo.isReady = book->isReady;
  vo.isShared = book->isShared;
  vo.visible = book->visible;
  vo.domain = book->domain;
  co_return vo;
}

// The spelling has to name a word of the library; no word is created here. The refusals come back
// as results, but a database error passes through to the caller, since there is no handler.
Task<Result<DictWordVo>> WordBo::addRawWord(std::string spell) {
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  if (!userId) co_return failedWith<DictWordVo>("用户未登录");
  auto db = _sources.database();
  const auto word = co_await wordBySpell(spell);
  if (!word) co_return failedWith<DictWordVo>("单词在词库中不存在");
  const auto book = co_await db->dao<DictsDao>().findUserRawDict(*userId);
  if (!book) co_return failedWith<DictWordVo>("用户生词本不存在");
  auto& links = db->dao<DictWordsDao>();
  if (co_await links.getById(book->id, word->id)) co_return failedWith<DictWordVo>("单词已在生词本中");
  // May be absent, in which case the word is only added to the raw book.
  const auto mastered = co_await db->dao<DictsDao>().findUserMasteredDict(*userId);

  // Returns whether the word was taken out of the mastered book. Both halves share one
  // transaction, so the word cannot end up in both books or in neither when one of the writes
  // fails.
  const bool wasMastered = co_await db->transaction([&]() -> Task<bool> {
    const DateTime now = storedNow();
    co_await links.insertEntity(DictWord{.dictId = book->id, .wordId = word->id, .seq = 0, .unit = 0,
                                         .createTime = now, .updateTime = now},
                                true);
    // Runs after the link is inserted so that the recount includes it; the mastered book's recount
    // below follows its deletion for the same reason.
    co_await db->dao<DictsDao>().updateWordCount(book->id, true);
    if (!mastered) co_return false;
    auto inMastered = co_await links.getById(mastered->id, word->id);
    // An early return of false still completes the transaction normally: the word stays added.
    if (!inMastered) co_return false;
    co_await links.deleteEntity(std::move(*inMastered), true);
    co_await db->dao<DictsDao>().updateWordCount(mastered->id, true);
    co_return true;
  });
  if (wasMastered) {
    // The counters follow the book; the level and badge checks run after the commit.
    co_await db->dao<MasteredWordsDao>().updateUserMasteredWordCount(*userId);
    appLogger().i("💡 [WordBo] 发现添加单词 " + spell + " 是已掌握单词，已自动将其从已掌握中移除（退火重学）。");
  }
  appLogger().d("单词已添加到生词本: spell=" + spell + ", wordId=" + word->id);
  requestSyncSoon();
  DictWordVo out;
  out.dict.id = "";
  out.word.spell = word->spell;
  out.seq = 0;
  out.unit = 0;
  co_return doneWith<DictWordVo>("添加成功", std::move(out));
}

Task<Result<void>> WordBo::deleteRawWord(std::string wordId) {
  appLogger().d("开始删除生词: wordId=" + wordId);
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  if (!userId) co_return failed("用户未登录");
  std::exception_ptr failure;
  try {
    const auto book = co_await _sources.database()->dao<DictsDao>().findUserRawDict(*userId);
    if (!book) {
      appLogger().w("用户没有生词本词典: userId=" + *userId);
      co_return failed("生词本不存在");
    }
    // Resolves to the ordinary removal, which does the permission and membership checks and turns
    // its own exceptions into results. The handler below is thus left mainly with failures of the
    // book lookup.
    co_return co_await removeWordFromDict(book->id, wordId, *userId);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("删除生词失败", failure));
  co_return failed(withError("删除失败", failure));
}

Task<Result<void>> WordBo::removeWordFromDict(std::string dictId, std::string wordId, std::string userId) {
  appLogger().d("开始从词典删除单词: dictId=" + dictId + ", wordId=" + wordId + ", userId=" + userId);
  std::exception_ptr failure;
  try {
    // Awaited inside the try so that an exception from the removal is caught here instead of
    // reaching the caller.
    co_return co_await removeWordFromDictNow(dictId, wordId, userId);
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("从词典删除单词失败", failure));
  co_return failed(withError("删除失败", failure));
}

// The throwing core of removeWordFromDict. Book, permission and link are checked in that order,
// and nothing is written until all three have passed.
Task<Result<void>> WordBo::removeWordFromDictNow(std::string dictId, std::string wordId, std::string userId) {
  auto db = _sources.database();
  const auto book = co_await db->dao<DictsDao>().findById(dictId);
  if (!book) co_return failed("词典不存在");
  if (auto refusal = co_await editRefusal(*db, *book, userId); !refusal.empty()) co_return failed(refusal);
  auto& links = db->dao<DictWordsDao>();
  if (!co_await links.getById(dictId, wordId)) co_return failed("词书中无该单词");
  co_await db->transaction(
      [&]() -> Task<void> { co_await links.deleteDictWordWithCleanup(dictId, wordId, true, false, true); });
  // Cleared after the transaction, so a removal that fails leaves the book's cached data alone.
  TspCacheHook::clear(dictId, *db);
  requestSyncSoon();
  appLogger().d("从词典删除单词完成: dictId=" + dictId + ", wordId=" + wordId);
  co_return done("删除成功");
}

// The acting user is the signed-in one, while removeWordFromDict takes the user from its caller.
Task<Result<void>> WordBo::addWordToCustomDict(std::string dictId, std::string wordId) {
  std::exception_ptr failure;
  try {
    auto db = _sources.database();
    const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
    if (!userId) co_return failed("用户未登录");
    const auto book = co_await db->dao<DictsDao>().findById(dictId);
    if (!book) co_return failed("词典不存在");
    if (auto refusal = co_await editRefusal(*db, *book, *userId); !refusal.empty()) co_return failed(refusal);
    co_await db->connection();
    if (!db->words().selectFirst("WHERE \"id\" = ?", {wordId})) co_return failed("单词在词库中不存在");
    auto& links = db->dao<DictWordsDao>();
    if (co_await links.getById(dictId, wordId)) co_return failed("单词已在词典中");
    co_await db->transaction([&]() -> Task<void> {
      const DateTime now = storedNow();
      // The position is worked out inside the transaction that inserts the link, so both rest on
      // the same state of the book.
      co_await links.insertEntity(DictWord{.dictId = dictId, .wordId = wordId,
                                           .seq = nextBookPosition(db->dictWords(), dictId), .unit = 0,
                                           .createTime = now, .updateTime = now},
                                  true, false);
      co_await db->dao<DictsDao>().updateWordCount(dictId, true);
    });
    TspCacheHook::clear(dictId, *db);
    requestSync();
    co_return done("添加成功");
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e(withError("添加单词失败", failure));
  co_return failed(withError("添加失败", failure));
}

// Looks in memory only: an empty answer means the mark is not cached, not that the user has none.
std::optional<BookMarkVo> WordBo::getBookmarkFromCache(const std::string& userId, const std::string& name) const {
  if (auto it = _bookmarkCache.find({userId, name}); it != _bookmarkCache.end()) return it->second;
  return std::nullopt;
}

// Replaces whatever was cached under this user and name. The database row is not touched, so
// saving it is up to the caller.
void WordBo::updateBookmarkCache(const std::string& userId, const std::string& name, BookMarkVo mark) {
  _bookmarkCache[{userId, name}] = std::move(mark);
}

}  // namespace vokra
