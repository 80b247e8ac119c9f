/*
 * Feeds a screen on which a learner picks a book, ticks words in it and copies them into another
 * list's book. Database, download and word domain are reached through the functions of
 * ImportFromBookDeps, whose app() builds the real ones. start() fetches the target's word ids and
 * the offered books, loadWords() fills the word list and the ticks, and importSelected() sends
 * what is ticked through addAll(). The coroutines hold shared_from_this() while they wait, so the
 * object has to be owned by a shared_ptr. After an await they check _shown or current() before
 * touching what the screen shows, because it may have closed or moved to another book.
 */
#include "app/state/word_list/import_from_book_state.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/api/vo/user_vo.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/services/client_error_reporter.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/sync/apply_checkpoint.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_list/import_target.h"
#include "app/util/logger.h"

namespace vokra {

namespace {


// Bytes outside A to Z stay as they are, so the multi-byte UTF-8 characters of a Chinese name pass
// through unbroken.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Once a non-blank character is known to exist, the search from the end must find one too, so the
// length cannot underflow. For "  ab " first is 2 and last is 3, which gives a length of 2.
std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

}  // namespace

// The hold comes before the transaction so that it already applies at the commit, and finish() is
// reached only when the work did not throw. The hold may be null, in which case there is nothing
// to finish.
Task<void> inOneImportTransaction(std::function<Task<void>()> work) {
  auto db = MyDatabase::instance();
  // The commit of thousands of words would copy the log into the file on the loop: a worker does it
  // after the import. A failed import only turns the automatic checkpoint back on.
  std::shared_ptr<CheckpointAfterApply> held = co_await CheckpointAfterApply::hold(*db);
  co_await ThrottledDbSyncService::inOneTransactionWithoutSync(std::move(work));
  // The pointer is a parameter of the lambda, not a capture: a parameter lives in the coroutine's
  // frame, while captures would die with the temporary lambda at the end of this statement.
  if (held) engine::detach([](std::shared_ptr<CheckpointAfterApply> h) -> Task<void> { co_await h->finish(); }(std::move(held)));
}

ImportFromBookDeps ImportFromBookDeps::app() {
  ImportFromBookDeps d;
  // Another learner's private book on a shared device is theirs: only the system's books, shared
  // ones and the learner's own are offered.
  d.loadDicts = []() -> Task<std::vector<Dict>> {
    auto db = MyDatabase::instance();
    co_await db->connection();
    // Without a logged-in user this is the empty string. The "? <> ''" test in the query then
    // switches the owner clause off, so that a book with an empty owner does not count as the
    // learner's own.
    const std::string user = Global::currentUserId.value_or("");
    co_return db->dicts().select(R"(WHERE "owner_id" = ? OR "is_shared" = 1 OR ("owner_id" = ? AND ? <> '') ORDER BY rowid)",
                                 {std::string(kSystemUserId), user, user});
  };
  d.bookWordIds = [](std::string dictId) -> Task<std::vector<std::string>> {
    auto db = MyDatabase::instance();
    co_await db->connection();
    std::vector<std::string> ids;
    for (const DictWord& row : db->dictWords().select(R"(WHERE "dict_id" = ?)", {dictId})) ids.push_back(row.wordId);
    co_return ids;
  };
  d.hasDictWords = [](std::string dictId) { return MyDatabase::instance()->dao<DictWordsDao>().hasDictWords(std::move(dictId)); };
  d.loadWords = [](std::string dictId, int from, int count) -> Task<std::vector<DictWordVo>> {
    auto page = co_await WordBo::instance().getDictWordsForAPage(std::move(dictId), from, count);
    co_return std::move(page.rows);
  };
  d.downloadDict = [](DictVo book, std::function<void(double)> onProgress) {
    return downloadADict(std::move(book), std::move(onProgress));
  };
  // Detached, so the failed download does not wait for its report to be delivered.
  d.reportFailure = [](std::string details, std::string kind, std::string scene) {
    engine::detach(reportClientFailure(std::move(details), std::move(kind), std::move(scene)));
  };
  // Called once per batch by addAll(), so the list's book is resolved again for each batch.
  d.addWords = [](std::shared_ptr<WordModifier> list, std::vector<std::string> wordIds) -> Task<std::int64_t> {
    const auto dictId = co_await list->resolveTargetDictId();
    if (!dictId) throw std::runtime_error("词表不存在");
    std::vector<DictWordImportItem> items;
    items.reserve(wordIds.size());
    // Only the id says anything here: the words come from a book on the device, so no spelling,
    // unit or meaning is passed along.
    for (auto& id : wordIds) items.push_back({.wordId = std::move(id), .spell = std::nullopt, .unit = 0, .meaning = "", .ciXing = ""});
    auto result = co_await WordBo::instance().addWordsToCustomDict(*dictId, std::move(items), false);
    // An unsuccessful result becomes an exception, so that it leaves addAll() and fails the
    // surrounding transaction instead of counting as zero words added.
    if (!result.success) throw std::runtime_error(result.msg.value_or("导入失败"));
    co_return result.data ? result.data->addedCount : 0;
  };
  d.inOneTransaction = &inOneImportTransaction;
  return d;
}

ImportFromBookState::ImportFromBookState(std::shared_ptr<WordModifier> modifier, std::optional<std::string> targetDictId,
                                         ImportFromBookDeps deps, std::function<void(std::optional<bool>)> close)
    : _modifier(std::move(modifier)), _targetDictId(std::move(targetDictId)), _deps(std::move(deps)),
      _close(std::move(close)) {}

std::string ImportFromBookState::downloadProgressText(double p) {
  const auto whole = [](double v) { return std::to_string(std::lround(v * 100)); };
  if (p < 0.2) return "下载中... " + whole(p) + "%";
  if (p > 0.25) return "导入中... " + whole(p) + "%";
  char tenth[16];
  std::snprintf(tenth, sizeof tenth, "%.1f", p * 100);
  return std::string("解析中... ") + tenth + "%";
}

std::vector<Dict> ImportFromBookState::filterDicts(const std::vector<Dict>& dicts, const std::string& query) {
  const std::string q = lowerAscii(trimBlanks(query));
  if (q.empty()) return dicts;
  std::vector<Dict> out;
  for (const Dict& d : dicts)
    if (lowerAscii(d.name).find(q) != std::string::npos) out.push_back(d);
  return out;
}

std::string ImportFromBookState::importProgressText() const {
  return "已导入 " + std::to_string(_importDone) + " / " + std::to_string(_importTotal);
}

// Makes the same comparison of counts as toggleAll(), so the label names what the next press will
// do. The two have to change together.
std::string ImportFromBookState::toggleAllLabel() const {
  return _selectedWordIds.size() == _words.size() ? "全不选" : "全选";
}

// ---- loading

Task<void> ImportFromBookState::start() {
  auto keep = shared_from_this();
  // Runs beside the loading of the books and logs its own failure. A failure of loadDicts(), in
  // contrast, leaves start() before the picker is asked for.
  engine::detachKeepingAlive(loadTargetWordIds(), keep);
  co_await loadDicts();
  if (_shown && !_dicts.empty() && showPicker) showPicker();
}

Task<void> ImportFromBookState::loadTargetWordIds() {
  auto keep = shared_from_this();
  if (!_targetDictId) co_return;
  std::exception_ptr failure;
  try {
    const auto ids = co_await _deps.bookWordIds(*_targetDictId);
    if (!_shown) co_return;
    _targetWordIds.clear();
    for (const auto& id : ids) _targetWordIds.insert(id);
    notify();
  } catch (...) {
    failure = std::current_exception();
  }
  // The screen goes on without the marks. Words the target already holds may then be sent along,
  // and addWords does not count those as added.
  if (failure) appLogger().e("加载目标词书单词失败: " + engine::describeError(failure));
}

Task<void> ImportFromBookState::loadDicts() {
  auto keep = shared_from_this();
  _isLoadingDicts = true;
  notify();
  std::exception_ptr failure;
  try {
    auto rows = co_await _deps.loadDicts();
    if (_shown) _dicts = std::move(rows);
  } catch (...) {
    failure = std::current_exception();
  }
  // The spinner is ended before the failure is passed on. The books of an earlier load stay in
  // place when this one fails.
  if (_shown) {
    _isLoadingDicts = false;
    notify();
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> ImportFromBookState::loadWords(Dict book) {
  auto keep = shared_from_this();
  // This number identifies the choice. If book A took 1 and book B then takes 2, current(1) turns
  // false, so A's rows are dropped and its ending leaves B's flags alone.
  const int generation = ++_generation;
  _selectedDict = book;
  _isLoadingWords = true;
  // The progress of a superseded download is not this book's.
  _isDownloading = false;
  _downloadProgress = 0;
  _selectedWordIds.clear();
  _words.clear();
  ++_wordsVersion;
  notify();
  std::exception_ptr failure;
  try {
    // A failed download does not throw here, since downloadDict() deals with it itself. The read
    // below then simply finds whatever words the device has, possibly none.
    if (!co_await _deps.hasDictWords(book.id)) co_await downloadDict(book, generation);
    if (current(generation)) {
      // Page by page with frames between, so the spinner turns while a book of thousands is read.
      std::vector<DictWordVo> rows;
      rows.reserve(static_cast<std::size_t>(kMaxWords));  // no copies of the rows read as it grows
      // Without nextFrame one read asks for the maximum, so the loop always breaks below before it
      // could call the empty function.
      const int page = nextFrame ? kWordPage : kMaxWords;
      for (int from = 0; from < kMaxWords && current(generation);) {
        auto more = co_await _deps.loadWords(book.id, from, std::min(page, kMaxWords - from));
        const int got = static_cast<int>(more.size());
        rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        from += got;
        // A short page marks the end of the book. With 2500 words the reads bring 1000, 1000 and
        // 500; with exactly 2000 a third, empty read is needed to find the end.
        if (got < page || from >= kMaxWords || !current(generation)) break;
        co_await nextFrame();
      }
      if (current(generation)) {
        _words = std::move(rows);
        ++_wordsVersion;
        // Words known to be in the target start unticked, and a word without an id cannot be
        // ticked at all.
        for (const auto& w : _words)
          if (w.word.id && !_targetWordIds.contains(*w.word.id)) _selectedWordIds.insert(*w.word.id);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (current(generation)) {
    _isLoadingWords = false;
    notify();
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> ImportFromBookState::downloadDict(Dict book, int generation) {
  auto keep = shared_from_this();
  // The question whether the device has the words was awaited just before, so another book may
  // have been chosen meanwhile.
  if (!current(generation)) co_return;
  _isDownloading = true;
  _downloadProgress = 0;
  notify();
  DictVo vo;
  vo.id = book.id;
  vo.name = book.name;
  vo.owner = UserVo{};
  vo.owner->id = book.ownerId;
  // The progress callback holds a weak pointer, so a copy of it that outlives the download does
  // not keep the state alive. The generation check drops progress that belongs to a superseded
  // choice.
  std::weak_ptr<ImportFromBookState> weak = keep;
  std::exception_ptr failure;
  try {
    co_await _deps.downloadDict(std::move(vo), [weak, generation](double p) {
      auto self = weak.lock();
      if (!self || !self->current(generation)) return;
      self->_downloadProgress = p;
      self->notify();
    });
    // Reads the books again, since the download may have changed their rows. An error in this read
    // is handled below like one of the download.
    if (_shown) co_await loadDicts();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const std::string error = engine::describeError(failure);
    appLogger().e("从词书导入-下载失败: " + error);
    // Logged and reported even when the learner has left the screen; the toast is limited to a
    // screen still shown.
    if (_deps.reportFailure) _deps.reportFailure(error, "CLIENT_FEATURE_ERROR", kDownloadScene);
    if (_shown) ToastUtil::error("词书下载失败，请稍后重试");
  }
  if (current(generation)) {
    _isDownloading = false;
    notify();
  }
}

// ---- ticking and importing

void ImportFromBookState::toggleWord(const std::string& wordId) {
  if (_selectedWordIds.contains(wordId))
    _selectedWordIds.erase(wordId);
  else
    _selectedWordIds.insert(wordId);
  notify();
}

void ImportFromBookState::toggleAll() {
  // Ticking everything includes words already in the target. importSelected() sorts those out and
  // counts them as skipped.
  if (_selectedWordIds.size() == _words.size()) {
    _selectedWordIds.clear();
  } else {
    for (const auto& w : _words)
      if (w.word.id) _selectedWordIds.insert(*w.word.id);
  }
  notify();
}

Task<void> ImportFromBookState::importSelected() {
  auto keep = shared_from_this();
  if (_importing) co_return;
  if (_selectedWordIds.empty()) {
    ToastUtil::info("请先选择单词");
    co_return;
  }
  // The ticks are checked against the target again, because its ids may have arrived after the
  // ticks were set and a marked word can be ticked by hand. With 5 ticked and 2 already there, 3
  // are sent and 2 reported as skipped.
  std::vector<std::string> toImport;
  int skipped = 0;
  for (const auto& id : _selectedWordIds.items()) {
    if (_targetWordIds.contains(id))
      ++skipped;
    else
      toImport.push_back(id);
  }
  if (toImport.empty()) {
    ToastUtil::info("所选单词均已在词书中");
    co_return;
  }
  // Set before the first await, so a second press or cancel() that comes while this run is
  // suspended finds it and returns.
  _importing = true;
  _importDone = 0;
  _importTotal = toImport.size();
  notify();
  if (openBusy) openBusy();
  std::int64_t count = 0;
  std::exception_ptr failure;
  try {
    // The busy dialog shows before the work begins.
    if (nextFrame) co_await nextFrame();
    // The lambda refers to locals of this coroutine. That holds because the transaction is awaited
    // here; detaching it would leave the references dangling.
    if (_deps.inOneTransaction)
      co_await _deps.inOneTransaction([this, &toImport, &count] { return addAll(toImport, &count); });
    else
      co_await addAll(toImport, &count);
  } catch (...) {
    failure = std::current_exception();
  }
  // The busy state is taken down before the failure is rethrown, otherwise the dialog would stay
  // over the screen. After a failure neither the success toast nor _close(true) is reached.
  _importing = false;
  if (closeBusy) closeBusy();
  notify();
  if (failure) std::rethrow_exception(failure);
  if (skipped == 0)
    ToastUtil::info("成功导入 " + std::to_string(count) + " 个单词");
  else
    ToastUtil::info("导入完毕：新增 " + std::to_string(count) + " 个，跳过 " + std::to_string(skipped) + " 个 (已存在)");
  if (_shown && _close) _close(true);
}

// *count sums what addWords reports as added, while _importDone counts the words handed over, so
// the two can differ.
Task<void> ImportFromBookState::addAll(std::vector<std::string> ids, std::int64_t* count) {
  auto keep = shared_from_this();
  // Without frames to draw between them, one batch.
  std::size_t batch = nextFrame ? kMinBatch : ids.size();
  for (std::size_t at = 0; at < ids.size();) {
    const std::size_t n = std::min(batch, ids.size() - at);
    const auto started = std::chrono::steady_clock::now();
    *count += co_await _deps.addWords(_modifier, std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                                                      ids.begin() + static_cast<std::ptrdiff_t>(at + n)));
    at += n;
    _importDone = at;
    // Skips the pacing and the frame after the last batch; the loop condition then ends the loop.
    if (at == ids.size() || !nextFrame) continue;
    // The next batch takes what fits in a slice at the pace of this one.
    const double took = std::max(0.1, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    batch = std::clamp<std::size_t>(static_cast<std::size_t>(static_cast<double>(n) * kSliceBudget.count() / took), kMinBatch,
                                    kMaxBatch);
    notify();
    co_await nextFrame();
  }
}

void ImportFromBookState::cancel() {
  // The busy dialog holds the screen until the run has ended.
  if (_importing) return;
  if (_close) _close(std::nullopt);
}

}  // namespace vokra
