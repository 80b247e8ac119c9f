#pragma once
// The wrong-word book (table user_wrong_words): per learner and word the number of wrong answers and
// whether the word is shown in the book; a removed word keeps its row. A word is difficult at 3 wrong
// answers or more, in the book or not; it is a historical wrong word while it is in the book and its
// last change lies before today's business day. Logged writes also ask for a sync.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct UserWrongWord;

class UserWrongWordsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserWrongWordsDao"; }
  const db::Table<UserWrongWord>& userWrongWords() const { return table<UserWrongWord>(); }

  Task<std::optional<UserWrongWord>> getEntity(std::string userId, std::string wordId);
  // Inserts the pair, or overwrites the stored row even when equal; with `log` "INSERT" or "UPDATE"
  // and a sync request.
  Task<void> saveEntity(UserWrongWord row, bool log);
  // With `log` "DELETE" and a sync request.
  Task<void> deleteEntity(UserWrongWord row, bool log);

  // One more wrong answer, and the word (back) in the book; returns the saved row.
  Task<UserWrongWord> recordWrongAnswer(std::string userId, std::string wordId);
  // Takes the word out of the book, keeping its count; false when the learner has no row for it.
  Task<bool> removeWrongWord(std::string userId, std::string wordId);

  // Most wrong answers first, then the latest change.
  Task<std::vector<UserWrongWord>> getDifficultWords(std::string userId);
  Task<std::int64_t> getDifficultWordsCount(std::string userId);
  // Words in the book last changed before today's business-day start, latest change first.
  Task<std::vector<UserWrongWord>> getHistoryWrongWords(std::string userId);
  Task<std::int64_t> getHistoryWrongWordsCount(std::string userId);

  // Builds or raises the counts from the learner's wrong answers (rating 1) in the learning logs;
  // returns how many rows it wrote. Never fails: a failure is logged, gives 0 and keeps what was
  // written before it.
  Task<int> backfillFromLearningLogs(std::string userId);
  // The same rebuild with its failure let through, for callers that must know whether it ran.
  Task<int> backfillFromLearningLogsOrThrow(std::string userId);

  // The server's bulk delete: "wordId" (text), "createTime" (date-time); not logged.
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);

 private:
  struct BackfillGroup {
    std::string wordId;
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> latestSeconds;
  };
  Task<int> backfillNow(std::string userId);
  // Saves the group's count when it raises the stored one; whether a row was written.
  Task<bool> backfillRow(const BackfillGroup& g, const std::string& userId,
                         const std::map<std::string, UserWrongWord>& stored);
};

}  // namespace vokra
