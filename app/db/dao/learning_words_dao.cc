/*
 * Stores a learner's progress per word and answers questions that combine it with the word books.
 * Two of the reads, the id set and the count over books, leave out words in the learner's mastered
 * book, which masteredDictId looks up through DictsDao. The cloud and review-schedule reads join
 * the words table instead and do not filter out mastered words. Writes go through the shared
 * DaoBase helpers with an identity taken from the row.
 */
#include "app/db/dao/learning_words_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

ChangeIdentity identityOf(const LearningWord& row) {
  return {row.userId, std::string(sync_name::learningWords), recordIdOf(row)};
}

// Turns a missing value into JSON null, so the key stays in the output instead of disappearing.
template <class T>
nlohmann::ordered_json orNull(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// A learner without a mastered book gives nullopt, which callers treat as nothing mastered. Two or
// more such books make the lookup throw, and that failure reaches the callers.
Task<std::optional<std::string>> LearningWordsDao::masteredDictId(std::string userId) {
  const auto book = co_await attachedDatabase().dao<DictsDao>().findUserMasteredDict(std::move(userId));
  if (!book) co_return std::nullopt;
  co_return book->id;
}

// Keys keep the order written here. The last learning date goes out as epoch milliseconds, unlike
// the seconds stored in the database, and unknown values go out as null.
nlohmann::ordered_json CloudWord::toJson() const {
  nlohmann::ordered_json out;
  out["word"] = word;
  out["wordId"] = wordId;
  out["stability"] = orNull(stability);
  out["difficulty"] = orNull(difficulty);
  out["scheduledDays"] = orNull(scheduledDays);
  out["lastLearningDate"] = lastLearningDate ? nlohmann::ordered_json(lastLearningDate->millisecondsSinceEpoch())
                                             : nlohmann::ordered_json(nullptr);
  out["popularity"] = popularity;
  out["reps"] = orNull(reps);
  out["learnedTimes"] = learnedTimes;
  out["state"] = orNull(state);
  out["category"] = category;
  return out;
}

Task<std::optional<LearningWord>> LearningWordsDao::getById(std::string userId, std::string wordId) {
  co_await connection();
  co_return table<LearningWord>().selectFirst(R"(WHERE "user_id" = ? AND "word_id" = ?)", {userId, wordId});
}

Task<void> LearningWordsDao::saveEntity(LearningWord row, bool log) {
  std::exception_ptr failure;
  try {
    co_await saveNow(std::move(row), log);
    co_return;
  } catch (...) {
    // Kept so that the error and the stack can be logged after the handler, then rethrown: the
    // caller still sees the original failure.
    failure = std::current_exception();
  }
  appLogger().d("保存学习单词异常: " + engine::describeError(failure));
  appLogger().d("异常堆栈: " + engine::currentStackTrace());
  std::rethrow_exception(failure);
}

Task<void> LearningWordsDao::saveNow(LearningWord row, bool log) {
  // Must be read from the row before the move below.
  const ChangeIdentity id = identityOf(row);
  co_await saveByRule(std::move(row), log, id);
}

Task<void> LearningWordsDao::deleteEntity(LearningWord row, bool log) {
  const ChangeIdentity id = identityOf(row);
  co_await deleteByKey(std::move(row), log, id);
}

// Works in two passes over the same ids: collect those with a learning row, then erase those in
// the mastered book. For a, b, c with learning rows for a and b and with b mastered, the result is
// just a.
Task<std::unordered_set<std::string>> LearningWordsDao::getLearningWordIdSet(std::string userId,
                                                                             std::vector<std::string> wordIds) {
  std::unordered_set<std::string> out;
  if (wordIds.empty()) co_return out;
  SQLite::Database* db = co_await connection();
  // Runs `sql` once per chunk of ids, so a long list does not exceed what one statement may bind.
  // The text must end in IN, because the placeholder list is appended to it, and the `head` values
  // are bound before the ids. `each` receives the first column of every row.
  auto collect = [&](const std::string& sql, db::Params head, const std::vector<std::string>& ids,
                     const std::function<void(std::string)>& each) {
    db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
      SQLite::Statement stmt(*db, sql + "(" + db::placeholders(chunk.size()) + ")");
      db::Params params = head;
      for (auto& p : db::paramsOf(chunk)) params.push_back(std::move(p));
      db::bindParams(stmt, params);
      while (stmt.executeStep()) each(stmt.getColumn(0).getString());
    });
  };
  collect(R"(SELECT "word_id" FROM "learning_words" WHERE "user_id" = ? AND "word_id" IN )", {userId}, wordIds,
          [&](std::string id) { out.insert(std::move(id)); });
  // With nothing collected there is nothing to erase, so the mastered book is not looked up.
  if (out.empty()) co_return out;

  const auto masteredId = co_await masteredDictId(userId);
  if (!masteredId) co_return out;
  // Fetched again after the awaited lookup. `collect` captures `db` by reference, so the second
  // pass uses this new pointer.
  db = co_await connection();
  // Asks about all the given ids, not just the collected ones; erasing an id that is not in the
  // set does nothing.
  collect(R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? AND "word_id" IN )", {*masteredId}, wordIds,
          [&](std::string id) { out.erase(id); });
  co_return out;
}

Task<std::int64_t> LearningWordsDao::getLearningWordsCountInDicts(std::string userId,
                                                                  std::vector<std::string> dictIds) {
  if (dictIds.empty()) co_return 0;
  const auto masteredId = co_await masteredDictId(userId);
  SQLite::Database* db = co_await connection();
  // DISTINCT and the IN subquery make a word that sits in two of the books count once. The
  // mastered book is excluded even when it is itself among `dictIds`.
  SQLite::Statement stmt(*db, R"(SELECT COUNT(DISTINCT lw."word_id") AS "c" FROM "learning_words" lw
    WHERE lw."user_id" = ?
      AND lw."word_id" IN (SELECT "word_id" FROM "dict_words" WHERE "dict_id" IN ()" +
                                  db::placeholders(dictIds.size()) + R"())
      AND lw."word_id" NOT IN (SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ?))");
  // Values must follow the placeholders in the text: the user, then the books, then the mastered
  // book.
  db::Params params{userId};
  for (auto& p : db::paramsOf(dictIds)) params.push_back(std::move(p));
  // The statement has this last placeholder whether or not the learner has a mastered book, so a
  // value is bound in both cases.
  params.emplace_back(masteredId.value_or(""));
  db::bindParams(stmt, params);
  // A COUNT without GROUP BY yields exactly one row, even when nothing matches, so the step needs
  // no check.
  stmt.executeStep();
  co_return stmt.getColumn("c").getInt64();
}

Task<std::vector<CloudWord>> LearningWordsDao::getLearningWordsForCloud(std::string userId) {
  SQLite::Database* db = co_await connection();
  const LearningWordsTable lw(*db, "lw");
  // The inner join drops learning rows whose word is not in the words table. The left joins keep
  // words that have no category link. The aliases with a dot keep the joined columns apart from
  // those of the learning row and are the names read below.
  SQLite::Statement stmt(*db, "SELECT " + lw.columnsSql(true) +
                                  R"(, w."spell" AS "w.spell", w."popularity" AS "w.popularity",
       c."description" AS "c.description"
     FROM "learning_words" AS "lw"
     INNER JOIN "words" w ON w."id" = "lw"."word_id"
     LEFT JOIN "cigen_word_links" l ON l."word_id" = "lw"."word_id"
     LEFT JOIN "cigens" c ON c."id" = l."cigen_id"
     WHERE "lw"."user_id" = ?)");
  db::bindParams(stmt, {userId});
  std::vector<CloudWord> out;
  std::optional<LearningWordsTable::Mapper> mapper;
  while (stmt.executeStep()) {
    // Built on the first row and reused for the rest, so a learner without rows never needs one.
    if (!mapper) mapper.emplace(lw, stmt, "lw");
    const LearningWord row = (*mapper)(stmt);
    // NULL when the left joins found no category; it is then stored as empty text, so `category`
    // is not optional as the numbers are.
    const auto category = stmt.getColumn("c.description");
    out.push_back(CloudWord{.word = stmt.getColumn("w.spell").getString(),
                            .wordId = row.wordId,
                            .stability = row.stability,
                            .difficulty = row.difficulty,
                            .scheduledDays = row.scheduledDays,
                            .lastLearningDate = row.lastLearningDate,
                            .popularity = stmt.getColumn("w.popularity").getInt64(),
                            .reps = row.reps,
                            .learnedTimes = row.learnedTimes,
                            .state = row.state,
                            .category = category.isNull() ? std::string() : category.getString()});
  }
  co_return out;
}

// Reads just the four columns the schedule needs, by position, so the order in the SELECT must
// match the indexes below. Rows whose word is not in the words table are skipped, as in the cloud
// read.
Task<std::vector<ReviewScheduleRow>> LearningWordsDao::getReviewScheduleRows(std::string userId) {
  SQLite::Database* db = co_await connection();
  SQLite::Statement stmt(*db, R"(SELECT lw."word_id", lw."learned_times", lw."last_learning_date", lw."scheduled_days"
     FROM "learning_words" AS lw INNER JOIN "words" w ON w."id" = lw."word_id"
     WHERE lw."user_id" = ?)");
  db::bindParams(stmt, {userId});
  std::vector<ReviewScheduleRow> out;
  while (stmt.executeStep()) {
    // The date and the interval stay unset here and are filled in only when the column is not
    // NULL. A stored 1700000000 is multiplied to 1700000000000 for the millisecond constructor.
    ReviewScheduleRow row{.wordId = stmt.getColumn(0).getString(), .learnedTimes = stmt.getColumn(1).getInt64()};
    // Date-times are stored as epoch seconds.
    if (!stmt.getColumn(2).isNull())
      row.lastLearningDate = DateTime::fromMillisecondsSinceEpoch(stmt.getColumn(2).getInt64() * 1000);
    if (!stmt.getColumn(3).isNull()) row.scheduledDays = stmt.getColumn(3).getInt64();
    out.push_back(std::move(row));
  }
  co_return out;
}

Task<void> LearningWordsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  // Lists the accepted filter keys with their columns and value kinds; the kind tells how the JSON
  // value is to be read, such as a real number for stability.
  co_await bulkDeleteForServer(LearningWord::tableInfo(), std::move(userId), std::move(filters),
                               {{"wordId", "word_id", BulkDeleteFilter::Kind::text},
                                {"stability", "stability", BulkDeleteFilter::Kind::real},
                                {"lastLearningDate", "last_learning_date", BulkDeleteFilter::Kind::dateTime}});
}

}  // namespace vokra
