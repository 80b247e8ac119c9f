/*
 * Shows one book's words as an editable list and opens that list. Order and filter are looked up
 * before a page or a word's place is read, so both refer to the same sequence. The order comes
 * from the bookmark first and from the user's row for the book second, which is why changing it
 * has to update both. Bookmarks pass through WordBo's cache, then the database, then an older
 * parameter that is moved over when found. Opening by id looks for the book locally and fetches
 * and stores it when it is absent.
 */
#include "app/services/word_list_providers/dict_words.h"

#include <chrono>
#include <stdexcept>

#include "app/api/api.h"
#include "app/api/dict_res/dict_res.h"
#include "app/api/endpoints/dict_content_endpoints.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "app/db/ext/catalogue.h"
#include "app/db/ext/stored_now.h"
#include "app/db/table_registry.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/words.h"
#include "app/services/audio/study_audio.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/book_edits.h"
#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/plan_words_provider.h"
#include "app/util/date_time.h"
#include "app/util/elapsed.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "engine/async/task.h"

namespace vokra {

namespace dict_words_detail {

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; the caller
// tests it first. Anything not derived from std::exception gives the fixed text.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

// Step two of saving: the row inserted or updated, read back and change-logged "UPDATE" in one
// transaction (a row without its entry would never reach the server), then synced.
Task<bool> storeBookMark(DictWordsServices services, std::string userId, std::string name, BookMarkVo mark) {
  try {
    auto db = services.marks.database();
    co_await db->transaction([&]() -> Task<void> {
      auto& marks = db->dao<BookmarksDao>();
      const auto stored = co_await marks.findByUserIdAndName(userId, name);
      const DateTime now = storedNow();
      co_await marks.saveBookmark(bookMarkRow(stored, userId, name, mark, now), false);
      // Read back inside the transaction so that the log entry carries the row as it was stored,
      // including its id.
      if (const auto row = co_await marks.findByUserIdAndName(userId, name)) {
        SQLite::Database* c = co_await db->connection();
        DbLogUtil::logOperation(*c, userId, "UPDATE", sync_name::bookMarks, row->id, *row);
      }
    });
  } catch (const std::exception& e) {
    appLogger().e(std::string("本地保存书签失败: ") + e.what());
    co_return false;
  }
  // The row is already committed here, so a sync request that throws is only logged and the answer
  // stays true.
  try {
    if (services.marks.requestSync) services.marks.requestSync();
  } catch (const std::exception& e) {
    appLogger().w(std::string("书签同步记录失败: ") + e.what());
  }
  co_return true;
}

// The older parameter goes once its bookmark is stored.
Task<void> moveLegacyBookMark(DictWordsServices services, std::string userId, std::string name, BookMarkVo mark) {
  // After a failed save the parameter stays, so a later read that finds neither a cached nor a
  // stored bookmark can start the move again.
  if (!co_await storeBookMark(services, userId, name, std::move(mark))) co_return;
  auto db = services.marks.database();
  co_await db->connection();
  db->localParams().deleteWhere(R"("name" = ?)", {name});
}

// The short name is not stored with the book; it is derived from the full name here.
DictVo dictVoOf(const Dict& d) {
  DictVo vo;
  vo.id = d.id;
  vo.name = d.name;
  vo.shortName = dictShortName(d.name);
  vo.wordCount = d.wordCount;
  vo.isReady = d.isReady;
  vo.isShared = d.isShared;
  vo.visible = d.visible;
  vo.editable = d.editable;
  return vo;
}

// The server may leave out two of the flags: a missing editable becomes false, a missing deletable
// becomes true.
Dict dictRowOf(const DictDto& d) {
  return Dict{.id = d.id,
              .isReady = d.isReady,
              .isShared = d.isShared,
              .name = d.name,
              .wordCount = d.wordCount,
              .ownerId = d.ownerId,
              .visible = d.visible,
              .editable = d.editable.value_or(false),
              .deletable = d.deletable.value_or(true),
              .popularityLimit = d.popularityLimit,
              .domain = d.domain,
              .baseDictId = d.baseDictId,
              .coverUrl = d.coverUrl,
              .sortAlg = d.sortAlg,
              .description = d.description,
              .createTime = d.createTime,
              .updateTime = d.updateTime};
}


}  // namespace dict_words_detail

using namespace dict_words_detail;

DictWordsServices DictWordsServices::app() {
  return {.words = WordsProviderServices::app(),
          .marks = BookMarkServices::app(),
          .playEffect = [](std::string asset, double speed, double volume) {
            // Detached, so the caller goes on without waiting for the sound to finish.
            detachIgnoringError("a sound effect that fails to play is skipped",
                                StudyAudio::instance().effects.playAssetSoundConcurrent(std::move(asset), speed, volume));
          }};
}

// ---- bookmark

DictWordsBookMarkProvider::DictWordsBookMarkProvider(DictVo book, DictWordsServices services)
    : _book(std::move(book)), _services(std::move(services)) {}

std::string DictWordsBookMarkProvider::nameFor(std::string_view bookId) { return book_mark_names::dict(bookId); }

// Tries the cache, the bookmarks table and the older parameter in that order, and puts what it
// finds in the latter two into the cache for the next call. An exception on the way is logged and
// answered like a missing bookmark.
Task<std::optional<BookMarkVo>> DictWordsBookMarkProvider::getBookMark() {
  const std::string name = bookMarkName();
  try {
    const auto user = _services.marks.userId();
    if (!user) co_return std::nullopt;
    WordBo& bo = _services.words.wordBo();
    if (auto cached = bo.getBookmarkFromCache(*user, name)) co_return cached;
    auto db = _services.marks.database();
    if (const auto row = co_await db->dao<BookmarksDao>().findByUserIdAndName(*user, name)) {
      BookMarkVo mark{.bookMarkName = name, .position = row->position, .spell = row->spell, .sortAlg = row->sortAlg};
      bo.updateBookmarkCache(*user, name, mark);
      co_return mark;
    }
    if (const auto value = co_await db->localParamsDao().getValue(name)) {
      if (auto mark = legacyBookMark(name, *value)) {
        bo.updateBookmarkCache(*user, name, *mark);
        // Runs on its own so that the caller gets the position without waiting for the write. The
        // task receives its arguments by value and does not depend on this provider staying alive.
        engine::startTask(moveLegacyBookMark(_services, *user, name, *mark), [](std::exception_ptr error) {
          if (error) appLogger().e("获取书签失败: " + dict_words_detail::errorText(error));
        });
        co_return mark;
      }
    }
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取书签失败: ") + e.what());
  }
  co_return std::nullopt;
}

Task<bool> DictWordsBookMarkProvider::saveBookMark(BookMarkVo mark) {
  const std::string name = bookMarkName();
  // Whatever name the caller filled in is replaced, so a mark cannot be saved under another list's
  // name.
  mark.bookMarkName = name;
  const auto user = _services.marks.userId();
  appLogger().i("保存字典书签: position=" + std::to_string(mark.position) + ", spell=" + mark.spell.value_or(""));
  if (!user) co_return false;
  // The cache comes first, so a read during the database write already gets the new position, and
  // because the next line moves the mark away.
  _services.words.wordBo().updateBookmarkCache(*user, name, mark);
  co_return co_await storeBookMark(_services, *user, name, std::move(mark));
}

// ---- source

DictWordsProvider::DictWordsProvider(DictVo book, DictWordsServices services)
    : WordsProvider(services.words), _book(book), _services(services), _marks(std::move(book), std::move(services)) {}

// The filter is kept per user and per book: user u1 and book b7 give "dict_u1_b7_status_filter".
// Without a user that part is empty and the key reads "dict__b7_status_filter".
std::string DictWordsProvider::statusFilterKey() const {
  return "dict_" + _services.words.userId().value_or("") + "_" + _book.id + "_status_filter";
}

// The total comes from WordBo's filtered answer and can exceed the rows in the page. On failure
// the page is empty with total 0, which a caller cannot tell from a book without words.
Task<PagedResults<WordRow>> DictWordsProvider::getAPageOfWords(int from, int count) {
  const auto start = std::chrono::steady_clock::now();
  try {
    const WordSortAlg alg = co_await getSortAlg();
    const WordStatusFilter filter = co_await getStatusFilter();
    auto page = co_await services().wordBo().getDictWordsForAPage(_book.id, from, count, WordSortAlgExt::code(alg),
                                                                   filter, services().userId());
    PagedResults<WordRow> out(page.total);
    out.rows.reserve(page.rows.size());
    for (auto& row : page.rows) {
      // The word is copied out before the whole row is moved into the std::any; the other way
      // round it would copy from a moved-from row.
      auto word = std::make_shared<WordVo>(row.word);
      out.rows.push_back(std::make_shared<WordWrapper>(std::move(word), std::any(std::move(row))));
    }
    appLogger().d("DictWordsProvider: getAPageOfWords(from=" + std::to_string(from) + ") completed in " +
                  std::to_string(msSince(start)) + "ms");
    co_return out;
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取词典单词失败: ") + e.what());
  }
  co_return PagedResults<WordRow>(0);
}

// Uses the same order and filter as the page call, so the index fits the list on show. Unlike
// there, exceptions are not caught and reach the caller.
Task<int> DictWordsProvider::getWordIndex(std::string spell) {
  const auto start = std::chrono::steady_clock::now();
  const WordSortAlg alg = co_await getSortAlg();
  const WordStatusFilter filter = co_await getStatusFilter();
  const auto place = co_await services().wordBo().getDictWordOrder(_book.id, spell, WordSortAlgExt::code(alg), filter,
                                                                  services().userId());
  appLogger().d("DictWordsProvider: getWordIndex(" + spell + ") completed in " + std::to_string(msSince(start)) + "ms");
  co_return plan_words::indexFromPlace(place);
}

Task<LearningStatus> DictWordsProvider::getWordLearningStatus(std::string wordId) {
  return masteredThenPlanRow(std::move(wordId));
}

// A missing user, row or word id answers false without a toast; a refusal by WordBo or an
// exception toasts. Sync is requested only after success.
Task<bool> DictWordsProvider::masterWord(WordRow row) {
  const auto user = services().userId();
  if (!user || !row || !row->word->id) co_return false;
  try {
    const auto result = co_await services().wordBo().setLearningWordAsMastered(*user, *row->word->id);
    if (result.success) {
      services().requestSync();
      co_return true;
    }
    ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "操作失败");
  } catch (const std::exception& e) {
    // std::current_exception() gives the error only while the handler is running, so the text has
    // to be made inside the catch.
    ToastUtil::error("操作失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
  co_return false;
}

// The counterpart of masterWord with the same checks and toasts: it removes the user's mastered
// entry for the word.
Task<bool> DictWordsProvider::unmasterWord(WordRow row) {
  const auto user = services().userId();
  if (!user || !row || !row->word->id) co_return false;
  try {
    const auto result = co_await services().wordBo().deleteMasteredWord(*user, *row->word->id);
    if (result.success) {
      services().requestSync();
      co_return true;
    }
    ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "操作失败");
  } catch (const std::exception& e) {
    ToastUtil::error("操作失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
  co_return false;
}

Task<bool> DictWordsProvider::deleteWord(WordRow row) {
  if (!row || !row->word->id) co_return false;
  try {
    auto db = services().wordBo().sources().database();
    // The pair and the book's count go together.
    co_await db->transaction(
        [&]() -> Task<void> { co_await db->dao<DictWordsDao>().deleteDictWordWithCleanup(_book.id, *row->word->id, true); });
    // Placed after the awaited transaction, so a delete that throws reaches neither the sync
    // request nor the sound.
    services().requestSync();
    if (_services.playEffect) _services.playEffect("delete.mp3", 1.0, 0.5);
    co_return true;
  } catch (const std::exception& e) {
    ToastUtil::error("删除失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
  co_return false;
}

Task<WordSortAlg> DictWordsProvider::getSortAlg() {
  // An existing bookmark decides alone. When it has no order code, fromCode gets an empty string
  // and the user's row for the book is not consulted.
  if (const auto mark = co_await _marks.getBookMark()) co_return WordSortAlgExt::fromCode(mark->sortAlg.value_or(""));
  if (const auto user = services().userId()) {
    auto db = services().wordBo().sources().database();
    if (const auto chosen = co_await db->dao<LearningDictsDao>().findById(*user, _book.id))
      co_return WordSortAlgExt::fromCode(chosen->sortAlg);
  }
  // Reached without a bookmark when there is also no user or no row for this book.
  co_return WordSortAlg::original;
}

Task<void> DictWordsProvider::saveSortAlg(WordSortAlg alg) {
  const auto user = services().userId();
  if (!user) co_return;
  auto db = services().wordBo().sources().database();
  if (alg == WordSortAlg::semantic) WordBo::clearTspCache(_book.id, db.get());
  const std::string code = WordSortAlgExt::code(alg);
  auto& chosen = db->dao<LearningDictsDao>();
  // Only a row that exists is changed; choosing an order does not add the book to the user's
  // learning books.
  if (auto row = co_await chosen.findById(*user, _book.id)) {
    row->sortAlg = code;
    row->updateTime = storedNow();
    co_await chosen.saveEntity(std::move(*row), true);
  }
  // getSortAlg prefers the bookmark, so with only the row updated the list would keep its old
  // order. Position and spelling in the mark stay as they were.
  if (auto mark = co_await _marks.getBookMark()) {
    mark->sortAlg = code;
    co_await _marks.saveBookMark(std::move(*mark));
  }
}

Task<WordStatusFilter> DictWordsProvider::getStatusFilter() {
  // Read from the database once per provider; later calls answer from memory. The flag is separate
  // from the value, so a default filter also counts as read.
  if (!_filterRead) {
    auto db = services().wordBo().sources().database();
    _filter = WordStatusFilter::fromCode(co_await db->localParamsDao().getValue(statusFilterKey()));
    _filterRead = true;
  }
  co_return _filter;
}

Task<void> DictWordsProvider::saveStatusFilter(WordStatusFilter filter) {
  auto db = services().wordBo().sources().database();
  // Stored before the members change: if the write throws, the provider goes on with the filter it
  // had.
  co_await db->localParamsDao().setValue(statusFilterKey(), filter.code());
  _filter = filter;
  _filterRead = true;
}

Task<std::optional<WordStatusCounts>> DictWordsProvider::getStatusCounts() {
  const auto user = services().userId();
  // Without a user this is a present value with default counts, whereas getSelectableWordIds
  // answers nullopt in the same case.
  if (!user) co_return WordStatusCounts{};
  co_return co_await services().wordBo().getDictWordStatusCounts(_book.id, *user);
}

Task<std::optional<std::vector<std::string>>> DictWordsProvider::getSelectableWordIds() {
  const auto user = services().userId();
  if (!user) co_return std::nullopt;
  const WordStatusFilter filter = co_await getStatusFilter();
  co_return co_await services().wordBo().getSelectableWordIds(_book.id, *user, filter);
}

// One word with a unit above 0 is enough. Rows whose unit is 0 or NULL do not match, so a book
// made up of only those answers false.
Task<bool> DictWordsProvider::hasUnits() {
  auto db = services().wordBo().sources().database();
  co_await db->connection();
  co_return db->dictWords().selectFirst(R"(WHERE "dict_id" = ? AND "unit" > 0)", {_book.id}).has_value();
}

Task<bool> DictWordsProvider::addWord(std::string wordId) {
  // The task is handed on without a coroutine of its own, which works because book_edits takes the
  // ids and items by value. The book id is present here, so the answers for a missing book do not
  // arise.
  return book_edits::addWord(services().wordBo(), _book.id, std::move(wordId));
}
Task<DictImportStats> DictWordsProvider::addWords(std::vector<DictWordImportItem> items, bool updateMeanings) {
  return book_edits::addWords(services().wordBo(), _book.id, std::move(items), updateMeanings);
}
Task<bool> DictWordsProvider::updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) {
  return book_edits::updateMeanings(services().wordBo(), _book.id, std::move(wordId), std::move(items));
}
Task<bool> DictWordsProvider::deleteMeaning(std::string wordId) {
  return book_edits::deleteMeaning(services().wordBo(), _book.id, std::move(wordId));
}

// ---- opener

std::shared_ptr<WordProgressProvider> dictWordsProgressProvider() { return progressProviderFor(WordListSourceKind::dict); }

WordListPageArgs dictWordsListArgs(DictVo book, bool manageable, DictWordsServices services) {
  // The title is the short name, or else one derived from the full name, or from "词典" when there
  // is no name either. It is taken before the book is moved into the provider below.
  std::string title = book.shortName.value_or("");
  if (title.empty()) title = dictShortName(book.name.value_or("词典"));
  // Managing includes editing but not the reverse: with manageable false and an editable book, the
  // import menu and the edit button appear while deletion stays hidden.
  const bool editable = manageable || book.editable.value_or(false);
  // The bookmark provider gets copies because the words provider takes the originals by move
  // afterwards.
  auto marks = std::make_shared<DictWordsBookMarkProvider>(book, services);
  return {.appBarTitle = std::move(title),
          .wordsProvider = std::make_shared<DictWordsProvider>(std::move(book), std::move(services)),
          .showDelBtn = manageable,
          .showWordProgress = false,
          .wordProgressLabel = "",
          .wordProgressProvider = dictWordsProgressProvider(),
          .bookMarkProvider = std::move(marks),
          .showImportMenu = editable,
          .showEditBtn = editable,
          .showAiStory = false};
}

DictListOpenerServices DictListOpenerServices::app() {
  return {.database = [] { return MyDatabase::instance(); },
          .fetchDictInfo = [](std::string bookId) -> Task<Result<DictDto>> {
            // Held in the coroutine so that the client outlives the awaited request, which uses it
            // by reference.
            const auto client = Api::client();
            co_return co_await DictContentEndpoints(*client).getDictInfo(bookId);
          }};
}

// Answers the local book when there is one and asks the server only otherwise. The local lookup
// stands outside the try, so its exceptions reach the caller, while a failed fetch or a failed
// save of the fetched book ends in the toast and nullopt.
Task<std::optional<DictVo>> findDictForList(std::string bookId, DictListOpenerServices services) {
  auto db = services.database();
  if (const auto stored = co_await db->dao<DictsDao>().findById(bookId)) co_return dictVoOf(*stored);
  // Holds the reason for the log: this default, replaced by the server's message or by the
  // exception's text. The user sees the general toast instead.
  std::string message = "未找到词书";
  try {
    const auto fetched = co_await services.fetchDictInfo(bookId);
    if (fetched.success && fetched.data) {
      Dict row = dictRowOf(*fetched.data);
      co_await db->dao<DictsDao>().saveEntity(row, false);
      co_return dictVoOf(row);
    }
    if (fetched.msg && !fetched.msg->empty()) message = *fetched.msg;
  } catch (const std::exception& e) {
    message = e.what();
  }
  appLogger().e("❌ 词书数据缺失: 本地无词书(dictId=" + bookId + ") 且服务端拉取失败: " + message);
  ToastUtil::error("词书数据缺失，无法打开词表");
  co_return std::nullopt;
}

Task<void> toDictWordsListPage(DictVo book, bool manageable, AppRouter* router) {
  std::exception_ptr failure;
  try {
    co_await pushWordList(dictWordsListArgs(std::move(book), manageable), router);
    co_return;
  } catch (...) {
    // Kept so that the toast comes first and the caller still receives the original exception.
    failure = std::current_exception();
  }
  ToastUtil::error("无法打开词典");
  std::rethrow_exception(failure);
}

Task<void> toDictWordsListPage(std::string bookId, bool manageable, AppRouter* router, DictListOpenerServices services) {
  std::optional<DictVo> book;
  // Only the lookup is guarded here. The other overload toasts its own failures, so including that
  // call would show the message twice.
  try {
    book = co_await findDictForList(std::move(bookId), std::move(services));
  } catch (...) {
    ToastUtil::error("无法打开词典");
    throw;
  }
  // findDictForList has already toasted when it answers without a book.
  if (!book) co_return;
  co_await toDictWordsListPage(std::move(*book), manageable, router);
}

}  // namespace vokra
