/*
 * Moves words into and out of the learner's mastered book and keeps the counters derived from it
 * in step. Methods first look up the book; without one, reads give an empty result, while bulk
 * mastering throws. The mastering and un-mastering calls then run a "Now" method inside a
 * transaction, which changes the rows, refreshes the book's word count and finally recounts the
 * user. The resulting Change carries the old and new counts out of the transaction, and runChecks
 * uses them only after it has finished.
 */
#include "app/db/dao/mastered_words_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

constexpr const char* kInBook = R"("dict_id" = ?)";

// Both timestamps come from the one `now` passed in, so rows built in a single batch share the
// same instant.
DictWord masteredRow(const std::string& dictId, std::string wordId, std::int64_t seq, const DateTime& now) {
  return DictWord{.dictId = dictId, .wordId = std::move(wordId), .seq = seq, .unit = 0, .semanticSeq = std::nullopt,
                  .createTime = now, .updateTime = now};
}

std::string pair(const std::string& userId, const std::string& wordId) {
  return "userId=" + userId + ", wordId=" + wordId;
}

}  // namespace

// ---- reads

Task<std::optional<std::string>> MasteredWordsDao::getMasteredDictId(std::string userId) {
  const auto book = co_await attachedDatabase().dao<DictsDao>().findUserMasteredDict(std::move(userId));
  if (!book) co_return std::nullopt;
  co_return book->id;
}

Task<std::set<std::string>> MasteredWordsDao::getMasteredWordIdSet(std::string userId) {
  std::set<std::string> out;
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return out;
  SQLite::Database* db = co_await connection();
  SQLite::Statement st(*db, R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ?)");
  db::bindParams(st, {*book});
  while (st.executeStep()) out.insert(st.getColumn(0).getString());
  co_return out;
}

Task<std::set<std::string>> MasteredWordsDao::getMasteredWordIdSetForWords(std::string userId,
                                                                           std::vector<std::string> wordIds) {
  // With no ids the answer is known, so neither the book nor its words are queried.
  if (wordIds.empty()) co_return std::set<std::string>{};
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return std::set<std::string>{};
  co_return co_await attachedDatabase().dao<DictWordsDao>().getWordIdsInDict(*book, std::move(wordIds));
}

// Counts a mastered word once even if several of the books hold it. With a, b and c mastered and
// books holding {a, b} and {b, d}, the result is 2. An empty book list returns 0 before the SQL is
// built.
Task<std::int64_t> MasteredWordsDao::getMasteredWordsCountInDicts(std::string userId,
                                                                  std::vector<std::string> dictIds) {
  if (dictIds.empty()) co_return 0;
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return 0;
  SQLite::Database* db = co_await connection();
  SQLite::Statement st(*db, R"(SELECT COUNT(DISTINCT m."word_id") FROM "dict_words" m WHERE m."dict_id" = ?
       AND m."word_id" IN (SELECT "word_id" FROM "dict_words" WHERE "dict_id" IN ()" +
                                db::placeholders(dictIds.size()) + "))");
  // The book id must come first, because its placeholder stands ahead of the list in the
  // statement.
  db::Params params{*book};
  for (auto& p : db::paramsOf(dictIds)) params.push_back(std::move(p));
  db::bindParams(st, params);
  st.executeStep();
  co_return st.getColumn(0).getInt64();
}

Task<std::vector<DictWord>> MasteredWordsDao::getMasteredWordsForUser(std::string userId) {
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return std::vector<DictWord>{};
  co_await connection();
  // The row id settles equal seq values, so the order is stable; getMasteredWordOrder counts by
  // the same pair and must change together with this.
  co_return attachedDatabase().dictWords().select(std::string("WHERE ") + kInBook + R"( ORDER BY "seq", rowid)",
                                                  {*book});
}

Task<bool> MasteredWordsDao::isWordMastered(std::string userId, std::string wordId) {
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return false;
  co_return (co_await attachedDatabase().dao<DictWordsDao>().getById(*book, std::move(wordId))).has_value();
}

// Gives the 1-based position of the word in the mastered list. An unknown spelling, a missing
// book, a word that is not mastered and a failure all come back as -1, and only the failure is
// logged.
Task<std::int64_t> MasteredWordsDao::getMasteredWordOrder(std::string userId, std::string spell) {
  std::exception_ptr failure;
  try {
    co_await connection();
    // Two rows are enough to tell a unique spelling from an ambiguous one; the ambiguous case
    // throws and is turned into -1 below.
    const auto words = attachedDatabase().words().select(R"(WHERE "spell" = ? LIMIT 2)", {spell});
    if (words.size() > 1) throw std::runtime_error("多个单词拼写相同: " + spell);
    if (words.empty()) co_return -1;
    const auto book = co_await getMasteredDictId(userId);
    if (!book) co_return -1;
    // Numbered as the list is read: by seq, equal seqs by row id.
    SQLite::Database* db = co_await connection();
    // The position is the number of rows in the book whose (seq, rowid) pair is not greater than
    // the word's own. For rows (5, 10), (7, 11) and (7, 12), the word in the last one gets 3,
    // although two rows share seq 7.
    SQLite::Statement st(*db, R"(SELECT (SELECT COUNT(*) FROM "dict_words" WHERE "dict_id" = m."dict_id"
         AND ("seq", rowid) <= (m."seq", m.rowid))
       FROM "dict_words" m WHERE m."dict_id" = ? AND m."word_id" = ?)");
    db::bindParams(st, {*book, words.front().id});
    co_return st.executeStep() ? st.getColumn(0).getInt64() : -1;
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e("获取已掌握单词位置失败: " + engine::describeError(failure));
  co_return -1;
}

// ---- counters and checks

Task<std::optional<MasteredWordsDao::Recount>> MasteredWordsDao::recount(std::string userId, std::string dictId) {
  // The "Now" methods call this last, after changing the rows and refreshing the book's word
  // count, so the user row is written in the same transaction as the change.
  const std::int64_t count = co_await attachedDatabase().dao<DictWordsDao>().getDictWordCount(std::move(dictId));
  auto& users = attachedDatabase().dao<UsersDao>();
  auto user = co_await users.getUserById(userId);
  // Without a user row there are no counters to store, and the empty result makes runChecks do
  // nothing.
  if (!user) co_return std::nullopt;
  // The previous count has to be captured before the user row is overwritten. The maximum never
  // falls: with a stored count of 12, a stored maximum of 15 and a new count of 11, this yields
  // count 11, previous 12 and max 15.
  Recount out{.count = count,
              .previous = user->masteredWordsCount,
              .max = std::max(user->maxMasteredWords.value_or(0), count)};
  user->masteredWordsCount = out.count;
  user->maxMasteredWords = out.max;
  co_await users.saveUser(std::move(*user), true);
  co_return out;
}

Task<void> MasteredWordsDao::runChecks(std::optional<Recount> counts) {
  // Empty counts mean that no word moved or that the user row was missing.
  if (!counts) co_return;
  // A level or star gain is announced only when the count rose.
  co_await ProgressionHooks::checkProgress(counts->count, counts->previous);
  // This check gets the highest count reached rather than the current one, so un-mastering a word
  // does not lower the number it sees.
  ProgressionHooks::scheduleMasteredWordsCheck(counts->max);
}

Task<void> MasteredWordsDao::updateUserMasteredWordCount(std::string userId) {
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return;
  // Recounts without moving a word, then runs the checks on the difference from the stored count.
  co_await runChecks(co_await recount(std::move(userId), *book));
}

// ---- mastering

Task<void> MasteredWordsDao::saveMasteredWord(std::string userId, std::string wordId) {
  // The checks run once the move has committed: they are not database work, and their failure must
  // not undo it.
  const auto checks = co_await saveMasteredWordDeferringChecks(std::move(userId), std::move(wordId));
  co_await checks();
}

// Commits the move but hands the checks back as a function, so the caller chooses when to run
// them. The caller must await that function, or the checks are skipped. It captures `this`, so the
// DAO has to outlive it.
Task<std::function<Task<void>()>> MasteredWordsDao::saveMasteredWordDeferringChecks(std::string userId,
                                                                                   std::string wordId) {
  const auto book = co_await getMasteredDictId(userId);
  if (!book) {
    appLogger().w("用户的\"已掌握\"词书不存在，无法保存记录: userId=" + userId);
    // The caller can await the result without testing for this case, as checks without counts do
    // nothing.
    co_return [this] { return runChecks(std::nullopt); };
  }
  const Change change = co_await attachedDatabase().transaction(
      [this](std::string d, std::string u, std::string w) { return saveNow(std::move(d), std::move(u), std::move(w)); },
      *book, userId, wordId);
  // The counts are copied into the function, so it does not depend on this coroutine's locals
  // after the return.
  co_return [this, counts = change.counts] { return runChecks(counts); };
}

Task<MasteredWordsDao::Change> MasteredWordsDao::saveNow(std::string dictId, std::string userId,
                                                                         std::string wordId) {
  auto& words = attachedDatabase().dao<DictWordsDao>();
  // Mastering a word twice is harmless: the second call adds no row and returns a Change without
  // counts, so no checks follow.
  if (co_await words.getById(dictId, wordId)) {
    appLogger().d("单词已在已掌握词书中: wordId=" + wordId);
    co_return Change{};
  }
  co_await connection();
  // The position is taken before the insert and inside the same transaction, so the new word is
  // placed according to the rows present at that moment.
  const std::int64_t seq = nextBookPosition(attachedDatabase().dictWords(), dictId);
  co_await words.insertEntity(masteredRow(dictId, wordId, seq, storedNow()), true);
  // The book's count is refreshed after the insert and before the recount; keep this order so both
  // counters reflect the new row.
  co_await attachedDatabase().dao<DictsDao>().updateWordCount(dictId, true);
  co_return Change{true, co_await recount(userId, dictId)};
}

// The optional carries a decision as well as a number: finishStudyRecord keeps and updates a
// record when there is a value and deletes it when there is none. A missing user is treated like
// one whose study has not started today.
Task<std::optional<std::int64_t>> MasteredWordsDao::todayLearnedTimesIfStarted(std::string userId) {
  const auto user = co_await attachedDatabase().dao<UsersDao>().getUserById(userId);
  if (!user || !user->todayStudyStarted) co_return std::nullopt;
  const auto steps = co_await attachedDatabase().dao<UserStudyStepsDao>().getGroupSteps(userId);
  // The value depends on the number of the user's group steps; with 3 steps it is 5.
  co_return static_cast<std::int64_t>(steps.size()) + 2;
}

// Closes the study record of a word that has just been mastered. A word without a record is left
// alone, so callers need not check for one first.
Task<void> MasteredWordsDao::finishStudyRecord(std::string userId, std::string wordId,
                                               std::optional<std::int64_t> todayLearnedTimes) {
  auto& learning = attachedDatabase().dao<LearningWordsDao>();
  auto record = co_await learning.getById(std::move(userId), std::move(wordId));
  if (!record) co_return;
  if (!todayLearnedTimes) {
    co_await learning.deleteEntity(std::move(*record), true);
    co_return;
  }
  // The total grows by one while today's figure is replaced. A record with learnedTimes 4 and an
  // argument of 5 ends with learnedTimes 5 and todayLearnedTimes 5, whatever today's figure was
  // before.
  record->lastLearningDate = storedNow();
  record->learnedTimes += 1;
  record->todayLearnedTimes = *todayLearnedTimes;
  co_await learning.saveEntity(std::move(*record), true);
}

Task<void> MasteredWordsDao::setLearningWordAsMastered(std::string userId, std::string wordId) {
  // Knowing this up front spares the user and step queries for a word that was never in study;
  // finishStudyRecord reads the record afresh before changing it.
  const bool hadRecord = (co_await attachedDatabase().dao<LearningWordsDao>().getById(userId, wordId)).has_value();
  co_await saveMasteredWord(userId, wordId);
  if (!hadRecord) co_return;
  co_await finishStudyRecord(userId, wordId, co_await todayLearnedTimesIfStarted(userId));
}

// Returns how many words were newly mastered, not how many were passed in. Unlike the single-word
// call, it throws when the mastered book is missing, and it updates the study records in the same
// transaction as the book.
Task<int> MasteredWordsDao::setLearningWordsAsMastered(std::string userId, std::vector<std::string> wordIds) {
  if (wordIds.empty()) co_return 0;
  const auto book = co_await getMasteredDictId(userId);
  if (!book) throw std::logic_error("用户 [" + userId + "] 缺少「已掌握」词书，无法标记掌握");
  // Starting from the words already in the book lets one set filter out both mastered words and
  // repeats in the input. With b mastered and the input a, b, a, c, the kept words are a and c,
  // and the call returns 2.
  auto seen = co_await attachedDatabase().dao<DictWordsDao>().getWordIdsInDict(*book, wordIds);
  std::vector<std::string> kept;
  for (auto& id : wordIds) {
    // The set stores its own copy, so the id can be moved afterwards.
    if (seen.insert(id).second) kept.push_back(std::move(id));
  }
  if (kept.empty()) co_return 0;
  // Read once for the whole batch, so every word gets the same treatment and the same figure.
  const auto todayLearnedTimes = co_await todayLearnedTimesIfStarted(userId);
  // The size has to be read before the list is moved into the transaction.
  const int n = static_cast<int>(kept.size());
  const Change change = co_await attachedDatabase().transaction(
      [this](std::string d, std::string u, std::vector<std::string> w, std::optional<std::int64_t> t) {
        return masterManyNow(std::move(d), std::move(u), std::move(w), t);
      },
      *book, userId, std::move(kept), todayLearnedTimes);
  co_await runChecks(change.counts);
  appLogger().d("批量标记已掌握: userId=" + userId + ", 新增=" + std::to_string(n));
  co_return n;
}

// Expects ids without repeats that are not yet in the book, as setLearningWordsAsMastered prepares
// them. The rows go in as one batch and the counters are refreshed once at the end.
Task<MasteredWordsDao::Change> MasteredWordsDao::masterManyNow(
    std::string dictId, std::string userId, std::vector<std::string> wordIds,
    std::optional<std::int64_t> todayLearnedTimes) {
  co_await connection();
  const DateTime now = storedNow();
  std::int64_t seq = nextBookPosition(attachedDatabase().dictWords(), dictId);
  std::vector<DictWord> rows;
  rows.reserve(wordIds.size());
  // Positions follow the input order: if the next free position is 8, three words get 8, 9 and 10.
  for (const auto& id : wordIds) rows.push_back(masteredRow(dictId, id, seq++, now));
  co_await attachedDatabase().dao<DictWordsDao>().insertEntities(std::move(rows), true);
  co_await attachedDatabase().dao<DictsDao>().updateWordCount(dictId, true);
  // Done inside the transaction, so a failure on one record also undoes the book rows of the
  // batch.
  for (const auto& id : wordIds) co_await finishStudyRecord(userId, id, todayLearnedTimes);
  co_return Change{true, co_await recount(userId, dictId)};
}

// ---- un-mastering

Task<MasteredWordsDao::Change> MasteredWordsDao::removeNow(std::string dictId, std::string userId,
                                                                           std::string wordId) {
  // Takes the word out of the mastered book and nothing else; unmasterOneNow builds on this for
  // the full move. If the word is not there, the Change says so and carries no counts.
  auto& words = attachedDatabase().dao<DictWordsDao>();
  auto row = co_await words.getById(dictId, wordId);
  if (!row) {
    appLogger().w("要移出的已掌握单词不在词书中: " + pair(userId, wordId));
    co_return Change{};
  }
  co_await words.deleteEntity(std::move(*row), true);
  co_await attachedDatabase().dao<DictsDao>().updateWordCount(dictId, true);
  Change change{true, co_await recount(userId, dictId)};
  appLogger().d("已掌握单词已移出已掌握词书: " + pair(userId, wordId));
  co_return change;
}

// Leaves study records and the learner's other books alone, in contrast to deleteMasteredWord.
// False means there was no mastered book or the word was not in it.
Task<bool> MasteredWordsDao::removeFromMasteredDict(std::string userId, std::string wordId) {
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return false;
  const Change change = co_await attachedDatabase().transaction(
      [this](std::string d, std::string u, std::string w) { return removeNow(std::move(d), std::move(u), std::move(w)); },
      *book, userId, wordId);
  co_await runChecks(change.counts);
  co_return change.changed;
}

Task<MasteredWordsDao::Change> MasteredWordsDao::unmasterOneNow(std::string dictId,
                                                                                std::string userId,
                                                                                std::string wordId) {
  Change change = co_await removeNow(dictId, userId, wordId);
  // Stopping here keeps a word that was not mastered from being added to the other book or losing
  // its study record.
  if (!change.changed) co_return change;
  co_await attachedDatabase().dao<DictsDao>().addWordsToRawWordDict(userId, {wordId});
  co_await _deleteLearningRecords(userId, {wordId});
  co_return change;
}

// Returns quietly when there is no book or the word is not in it. Failures are logged with the
// user and word, then rethrown, so callers must still handle them.
Task<void> MasteredWordsDao::deleteMasteredWord(std::string userId, std::string wordId) {
  std::exception_ptr failure;
  try {
    const auto book = co_await getMasteredDictId(userId);
    if (!book) co_return;
    // One transaction: without a "生词本" the word stays mastered instead of vanishing from both books.
    const Change change = co_await attachedDatabase().transaction(
        [this](std::string d, std::string u, std::string w) {
          return unmasterOneNow(std::move(d), std::move(u), std::move(w));
        },
        *book, userId, wordId);
    if (!change.changed) co_return;
    co_await runChecks(change.counts);
    appLogger().d("已掌握单词删除成功并移动到生词本: " + pair(userId, wordId));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  appLogger().e("删除已掌握单词失败: " + pair(userId, wordId) + ", error=" + engine::describeError(failure));
  std::rethrow_exception(failure);
}

// Returns the number of rows found in the book: if 5 different ids are given and 3 of them are
// mastered, the result is 3. Ids that match nothing are ignored, and if none match no transaction
// is opened.
Task<int> MasteredWordsDao::deleteMasteredWords(std::string userId, std::vector<std::string> wordIds) {
  if (wordIds.empty()) co_return 0;
  const auto book = co_await getMasteredDictId(userId);
  if (!book) co_return 0;
  std::vector<DictWord> rows;
  SQLite::Database* db = co_await connection();
  // The ids are split to keep each statement within kIdsPerStatement. Every chunk needs the book
  // id again as its first parameter, and the matches from all chunks gather in `rows`.
  db::forEachChunk(wordIds, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    db::Params params{*book};
    for (auto& p : db::paramsOf(chunk)) params.push_back(std::move(p));
    for (auto& r : DictWordsTable(*db).select(std::string("WHERE ") + kInBook + R"( AND "word_id" IN ()" +
                                                  db::placeholders(chunk.size()) + ")",
                                              params))
      rows.push_back(std::move(r));
  });
  if (rows.empty()) co_return 0;
  // Taken now because the rows are moved into the transaction below.
  const int n = static_cast<int>(rows.size());
  const Change change = co_await attachedDatabase().transaction(
      [this](std::string d, std::string u, std::vector<DictWord> r) {
        return unmasterManyNow(std::move(d), std::move(u), std::move(r));
      },
      *book, userId, std::move(rows));
  co_await runChecks(change.counts);
  appLogger().d("批量取消掌握: userId=" + userId + ", 移出=" + std::to_string(n));
  co_return n;
}

// Does for many rows what unmasterOneNow does for one, with a single count refresh and recount.
// Expects rows that were read from the mastered book and at least one of them, since it reports a
// change unconditionally.
Task<MasteredWordsDao::Change> MasteredWordsDao::unmasterManyNow(std::string dictId,
                                                                                 std::string userId,
                                                                                 std::vector<DictWord> rows) {
  auto& words = attachedDatabase().dao<DictWordsDao>();
  std::vector<std::string> moved;
  moved.reserve(rows.size());
  for (auto& r : rows) {
    // The id is copied before the row is moved away, because the two steps after the loop need it.
    moved.push_back(r.wordId);
    // Clearing the cache is switched off for each row and done once after the loop; dropping that
    // later call would leave the book's cache uncleared.
    co_await words.deleteEntity(std::move(r), true, /*invalidateTspCache=*/false);
  }
  TspCacheHook::clear(dictId, attachedDatabase());
  co_await attachedDatabase().dao<DictsDao>().updateWordCount(dictId, true);
  co_await attachedDatabase().dao<DictsDao>().addWordsToRawWordDict(userId, moved);
  co_await _deleteLearningRecords(userId, moved);
  co_return Change{true, co_await recount(userId, dictId)};
}

Task<void> MasteredWordsDao::_deleteLearningRecords(std::string userId, std::vector<std::string> wordIds) {
  auto& learning = attachedDatabase().dao<LearningWordsDao>();
  for (auto& id : wordIds) {
    // Words without a study record are skipped, so the list may include words that were never
    // studied.
    if (auto record = co_await learning.getById(userId, std::move(id))) co_await learning.deleteEntity(std::move(*record), true);
  }
}

Task<void> MasteredWordsDao::batchDeleteUserRecords(std::string userId) {
  const auto book = co_await getMasteredDictId(std::move(userId));
  if (!book) co_return;
  co_await connection();
  // Deletes straight through the table instead of going row by row through DictWordsDao. The book
  // itself stays, and its word count is refreshed afterwards; neither recount nor runChecks is
  // called here.
  attachedDatabase().dictWords().deleteWhere(kInBook, {*book});
  co_await attachedDatabase().dao<DictsDao>().updateWordCount(*book, false);
}

}  // namespace vokra
