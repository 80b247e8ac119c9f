/*
 * Reads and writes book rows, and keeps each book's stored word count in step with its rows in
 * dict_words. Lookups by reserved name go through findUserReservedDict, which throws rather than
 * pick one of several matches. Adding words runs as one transaction: addWordsNow finds the
 * learner's book, drops the words it already holds, inserts the rest through DictWordsDao and then
 * has updateWordCount recount. The recount must follow the insert, since it counts stored rows and
 * the insert does not touch the book row.
 */
#include "app/db/dao/dicts_dao.h"

#include <set>
#include <stdexcept>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/words.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

// The change is logged under the book's owner, which need not be the logged-in user.
ChangeIdentity identityOf(const Dict& dict) {
  return {dict.ownerId, std::string(sync_name::dicts), recordIdOf(dict)};
}

// The failure of a learner with more than one reserved book of that name.
std::string duplicateBooksMessage(const std::string& userId, const std::string& name, const std::vector<Dict>& books) {
  // Names each duplicate with its id and local creation time, so that the log alone is enough to
  // tell the books apart.
  std::string out = "核心数据异常: 用户 [" + userId + "] 拥有 " + std::to_string(books.size()) + " 本\"" + name +
                    "\"词书！";
  for (const Dict& d : books) out += "\n  - ID: " + d.id + ", 创建于: " + d.createTime.toLocal().toIso8601String();
  return out;
}

}  // namespace

Task<std::optional<Dict>> DictsDao::findById(std::string id) {
  co_await connection();
  co_return dicts().selectFirst("WHERE \"id\" = ?", {id});
}

// The id list becomes one placeholder per id. An id given twice still yields its row once, and an
// unknown id is left out, so the result can be shorter than the input and cannot be matched to it
// by position.
Task<std::vector<Dict>> DictsDao::findByIds(std::vector<std::string> ids) {
  if (ids.empty()) co_return std::vector<Dict>{};
  co_await connection();
  co_return dicts().select("WHERE \"id\" IN (" + db::placeholders(ids.size()) + ")", db::paramsOf(ids));
}

Task<std::optional<Dict>> DictsDao::findUserRawDict(std::string userId) {
  return findUserReservedDict(std::move(userId), std::string(kNewWordsBookName));
}

Task<std::optional<Dict>> DictsDao::findUserMasteredDict(std::string userId) {
  return findUserReservedDict(std::move(userId), std::string(kMasteredBookName));
}


Task<std::optional<Dict>> DictsDao::findUserReservedDict(std::string userId, std::string name) {
  std::exception_ptr failure;
  try {
    co_await connection();
    // Reads all matches instead of the first, because a second one must be noticed. The order,
    // oldest first with rowid breaking ties, is also the order of the list in the error message.
    auto books = dicts().select("WHERE \"owner_id\" = ? AND \"name\" = ? ORDER BY \"create_time\", rowid", {userId, name});
    if (books.size() > 1) throw std::runtime_error(duplicateBooksMessage(userId, name, books));
    co_return books.empty() ? std::nullopt : std::optional<Dict>(std::move(books.front()));
  } catch (...) {
    // Database errors take the same path as the duplicate error: kept here, logged below with the
    // user and the name, then rethrown unchanged. No book at all is not a failure and returns
    // nullopt.
    failure = std::current_exception();
  }
  appLogger().e("查找用户「" + name + "」词书失败: userId=" + userId, failure);
  std::rethrow_exception(failure);
}

Task<void> DictsDao::saveEntity(Dict dict, bool log) { co_await routed("saveEntity(Dict)", saveNow(std::move(dict), log)); }

Task<void> DictsDao::saveNow(Dict dict, bool log) {
  // Taken before the move below, which leaves the fields of `dict` unusable.
  const ChangeIdentity id = identityOf(dict);
  co_await saveByRule(std::move(dict), log, id, kLogInsertOp, {}, /*overwriteEqual=*/true);
}

Task<void> DictsDao::deleteEntity(Dict dict) { co_await routed("deleteEntity(Dict)", deleteNow(std::move(dict))); }

Task<void> DictsDao::deleteNow(Dict dict) { co_await deleteByKey(std::move(dict), false, {}); }

Task<void> DictsDao::saveAll(std::vector<Dict> rows) {
  if (rows.empty()) co_return;
  co_await connection();
  dicts().insertAll(rows, db::InsertMode::insertOrReplace);
}

Task<void> DictsDao::updateWordCount(std::string dictId, bool log) {
  std::exception_ptr failure;
  try {
    // Passes a copy of the id, since the failure message below still needs it.
    co_await updateWordCountNow(dictId, log);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e("更新词书wordCount失败: dictId=" + dictId + ", error=" + engine::describeError(failure));
  routeError(failure, "updateWordCount");
  std::rethrow_exception(failure);
}

Task<void> DictsDao::updateWordCountNow(std::string dictId, bool log) {
  auto book = co_await findById(dictId);
  if (!book) {
    appLogger().w("词书不存在，无法更新wordCount: dictId=" + dictId);
    co_return;
  }
  const std::int64_t count = co_await attachedDatabase().dao<DictWordsDao>().getDictWordCount(dictId);
  // An equal count ends here, so the update time stays as it was and no change is logged.
  if (count == book->wordCount) co_return;
  SQLite::Database* db = co_await connection();
  const std::int64_t old = book->wordCount;
  book->wordCount = count;
  book->updateTime = storedNow();
  // `book` already carries the new count and time at this point, because the log entry records the
  // whole book while the update writes just those two columns.
  DbLogUtil::loggedWrite(*db, [&] {
    dicts().update(DictsCompanion{.wordCount = book->wordCount, .updateTime = book->updateTime}, "\"id\" = ?", {dictId});
    if (log) DbLogUtil::logOperation(*db, book->ownerId, kLogUpdateOp, sync_name::dicts, recordIdOf(*book), *book);
  });
  appLogger().d("已更新词书wordCount: dictId=" + dictId + ", 旧值=" + std::to_string(old) +
                ", 新值=" + std::to_string(count));
}

Task<int> DictsDao::addWordsToRawWordDict(std::string userId, std::vector<std::string> wordIds) {
  if (wordIds.empty()) co_return 0;
  // The rows and the recount commit together (inside the caller's transaction when there is one).
  co_return co_await attachedDatabase().transaction(
      [this](std::string user, std::vector<std::string> ids) { return addWordsNow(std::move(user), std::move(ids)); },
      std::move(userId), std::move(wordIds));
}

Task<int> DictsDao::addWordsNow(std::string userId, std::vector<std::string> wordIds) {
  auto book = co_await findUserRawDict(userId);
  if (!book) throw std::logic_error("用户 [" + userId + "] 缺少「生词本」词书，无法加入生词本");
  auto& words = attachedDatabase().dao<DictWordsDao>();
  const auto present = co_await words.getWordIdsInDict(book->id, wordIds);
  // Starts with the words the book already holds, so one insert test rejects both those and
  // repeats in the input. With b in the book, the input a, b, a keeps a single a. This matters
  // because insertEntities replaces existing rows, which would give b a new number and creation
  // time.
  std::set<std::string> taken(present.begin(), present.end());
  std::vector<std::string> kept;
  for (auto& id : wordIds) {
    // A word named twice is added once.
    if (taken.insert(id).second) kept.push_back(std::move(id));
  }
  if (kept.empty()) co_return 0;

  co_await connection();
  const DateTime now = storedNow();
  // Read inside the transaction, then counted up locally: after a last word at 7, three new words
  // get 8, 9 and 10.
  std::int64_t seq = nextBookPosition(attachedDatabase().dictWords(), book->id);
  std::vector<DictWord> rows;
  rows.reserve(kept.size());
  for (auto& id : kept) {
    rows.push_back(DictWord{.dictId = book->id, .wordId = std::move(id), .seq = seq++, .unit = 0,
                            .semanticSeq = std::nullopt, .createTime = now, .updateTime = now});
  }
  co_await words.insertEntities(rows, true);
  co_await updateWordCount(book->id, true);
  co_return static_cast<int>(rows.size());
}

}  // namespace vokra
