#pragma once
// A learner's mastered words: the rows of the learner's "已掌握" book; there is no table of its own.
// Mastering moves a word into that book and finishes off or drops its study record; un-mastering
// moves it into "生词本" and drops its study record, so a later study starts it as a new word. After
// every change the users row's `masteredWordsCount` equals the book's row count and
// `maxMasteredWords` never falls; the level check (awaited) and the badge check (scheduled) follow,
// once the change has committed. Changes are logged through the book DAOs.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct DictWord;

class MasteredWordsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "MasteredWordsDao"; }

  // ---- reads: without the book every answer is empty, false or 0; two books fail (core-data error)
  Task<std::optional<std::string>> getMasteredDictId(std::string userId);
  Task<std::set<std::string>> getMasteredWordIdSet(std::string userId);
  // Those of the words that are mastered; empty at once for no words.
  Task<std::set<std::string>> getMasteredWordIdSetForWords(std::string userId, std::vector<std::string> wordIds);
  // Distinct mastered words that belong to at least one of the books; 0 for no books.
  Task<std::int64_t> getMasteredWordsCountInDicts(std::string userId, std::vector<std::string> dictIds);
  // The book's rows by `seq`.
  Task<std::vector<DictWord>> getMasteredWordsForUser(std::string userId);
  Task<bool> isWordMastered(std::string userId, std::string wordId);
  // 1-based position in the mastered list of the word spelt exactly so; -1 when it is not mastered or
  // on any failure (logged).
  Task<std::int64_t> getMasteredWordOrder(std::string userId, std::string spell);

  // ---- writes
  // Appends the word to the book with the recount, in one transaction; without the book a warning and
  // nothing written; a word already there is left as it is.
  Task<void> saveMasteredWord(std::string userId, std::string wordId);
  // The same move for a caller that runs it inside a transaction of its own: the checks are handed
  // back, for the caller to await once that transaction has committed.
  Task<std::function<Task<void>()>> saveMasteredWordDeferringChecks(std::string userId, std::string wordId);
  // Recounts the book into the users row, then the level and badge checks.
  Task<void> updateUserMasteredWordCount(std::string userId);
  // Masters the word, then (committed separately) updates its study record when today's study has
  // started, otherwise deletes it; also for a word that was mastered already.
  Task<void> setLearningWordAsMastered(std::string userId, std::string wordId);
  // Masters the words not yet mastered, in one transaction; returns how many. Fails without the book.
  Task<int> setLearningWordsAsMastered(std::string userId, std::vector<std::string> wordIds);
  // Takes the word out of the book with the recount, in one transaction; false when it was not there.
  Task<bool> removeFromMasteredDict(std::string userId, std::string wordId);
  // Un-masters one word in one transaction: out of "已掌握", into "生词本", study record deleted. A
  // failure (no "生词本") leaves the word mastered.
  Task<void> deleteMasteredWord(std::string userId, std::string wordId);
  // Un-masters the words in one transaction; returns how many left the book.
  Task<int> deleteMasteredWords(std::string userId, std::vector<std::string> wordIds);
  // Empties the book for an account deleted on this device: not logged, no counters, no order clear.
  Task<void> batchDeleteUserRecords(std::string userId);

 private:
  // Deletes the learner's study record of each word that has one, logged.
  Task<void> _deleteLearningRecords(std::string userId, std::vector<std::string> wordIds);

  // The users row's counters after a recount: what the checks need.
  struct Recount {
    std::int64_t count = 0;
    std::int64_t previous = 0;
    std::int64_t max = 0;
  };
  // What a move inside its transaction did: whether the book changed, and the recount (none without
  // the learner's row).
  struct Change {
    bool changed = false;
    std::optional<Recount> counts;
  };
  Task<std::optional<Recount>> recount(std::string userId, std::string dictId);
  Task<void> runChecks(std::optional<Recount> counts);
  Task<Change> saveNow(std::string dictId, std::string userId, std::string wordId);
  Task<Change> masterManyNow(std::string dictId, std::string userId, std::vector<std::string> wordIds,
                             std::optional<std::int64_t> todayLearnedTimes);
  Task<Change> removeNow(std::string dictId, std::string userId, std::string wordId);
  Task<Change> unmasterOneNow(std::string dictId, std::string userId, std::string wordId);
  Task<Change> unmasterManyNow(std::string dictId, std::string userId, std::vector<DictWord> rows);
  // The study record after mastering: updated when today's study has started (`todayLearnedTimes` is
  // then the group steps + 2), otherwise deleted.
  Task<void> finishStudyRecord(std::string userId, std::string wordId, std::optional<std::int64_t> todayLearnedTimes);
  // The group steps + 2 when the learner has started today's study, else nothing.
  Task<std::optional<std::int64_t>> todayLearnedTimesIfStarted(std::string userId);
};

}  // namespace vokra
