#pragma once
// Today's plan words and the mastered word ids of one user, kept in memory so that every study step
// reads them without a query. Every operation first makes the cache belong to the user it is given
// (dropping another user's values) before it touches the database. A loaded empty value is a value and
// is not queried again. The write-through helpers only change-log; their callers request the sync.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/db/tables/learning.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

class StudyCacheManager {
 public:
  // The process's cache.
  static StudyCacheManager& instance();

  using Words = std::shared_ptr<const std::vector<LearningWord>>;
  using Ids = std::shared_ptr<const std::unordered_set<std::string>>;

  // The user's learning words with a positive batch, by batch then learning order. Cached values are
  // shared, never copied, and never changed in place: a change replaces them, so a reader's value
  // stays whole across its awaits.
  Task<Words> getTodayWords(MyDatabase& db, std::string userId);
  // The word ids of the user's "已掌握" book; empty without the book.
  Task<Ids> getMasteredWordIds(MyDatabase& db, std::string userId);

  // Stores the row change-logged; a cached row of the same word is replaced, an uncached one not added.
  Task<void> saveAndSyncWordState(MyDatabase& db, LearningWord row);
  // Deletes the row change-logged and every cached row of the word.
  Task<void> deleteAndSyncWordState(MyDatabase& db, LearningWord row);
  // Puts the word into the mastered book; the id joins a loaded set even when the book is missing.
  Task<void> saveMasteredWordAndSync(MyDatabase& db, std::string userId, std::string wordId);
  // Takes the word out of the mastered book; the id leaves a loaded set either way.
  Task<void> removeFromMasteredDictAndSync(MyDatabase& db, std::string userId, std::string wordId);

  // What a sync has just written: synced rows replace cached rows of their word or join the list when
  // they are in the plan; the list is re-sorted; newly mastered ids join a loaded set; deleted words
  // leave the list.
  void mergeSyncData(const std::string& userId, const std::vector<std::string>& newlyMasteredWordIds,
                     const std::vector<std::string>& deletedWordIds, const std::vector<LearningWord>& syncedRows);
  void clear();

  const std::optional<std::string>& userId() const { return _userId; }

  // The plan words straight from the database, in the order above.
  static Task<std::vector<LearningWord>> queryTodayWords(MyDatabase& db, std::string userId);

 private:
  void _checkUser(const std::string& userId);

  std::optional<std::string> _userId;
  Ids _masteredWordIds;  // null: not loaded
  Words _todayWords;     // null: not loaded
  // Moves on every drop of the cached values: a load that started before keeps its result to itself.
  std::uint64_t _generation = 0;
};

}  // namespace vokra
