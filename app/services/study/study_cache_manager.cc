/*
 * Serves the study plan and the mastered ids from memory, loading each on its first read and
 * keeping it in step with the writes that pass through here. Each method that takes a user id or a
 * row settles whose cache this is before it awaits anything. The write helpers store to the
 * database first, then build a changed copy and swap the shared pointer, so readers holding the
 * old value are undisturbed. A value that isn't loaded is left unloaded by writes and merges, and
 * the next read fetches it whole.
 */
#include "app/services/study/study_cache_manager.h"

#include <algorithm>

#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning_word_extensions.h"
#include "app/db/tables/words.h"

namespace vokra {

namespace {

// Mirrors the ORDER BY of queryTodayWords, so a merged list reads like a queried one: batch 1
// order 5 comes before batch 2 order 1. A missing batch counts as 0.
bool planOrder(const LearningWord& a, const LearningWord& b) {
  const auto ab = a.batchId.value_or(0), bb = b.batchId.value_or(0);
  return ab != bb ? ab < bb : a.learningOrder < b.learningOrder;
}

}  // namespace

StudyCacheManager& StudyCacheManager::instance() {
  static StudyCacheManager cache;
  return cache;
}

void StudyCacheManager::_checkUser(const std::string& userId) {
  if (_userId == userId) return;
  _userId = userId;
  _todayWords.reset();
  _masteredWordIds.reset();
  ++_generation;
}

// Moving the generation matters as much as the resets: without it, a query still running would put
// the old data back.
void StudyCacheManager::clear() {
  _userId.reset();
  _todayWords.reset();
  _masteredWordIds.reset();
  ++_generation;
}

Task<std::vector<LearningWord>> StudyCacheManager::queryTodayWords(MyDatabase& db, std::string userId) {
  co_await db.connection();
  // A row with a NULL batch_id fails the comparison in SQL and is left out, like batch 0.
  co_return db.table<LearningWord>().select(
      R"(WHERE "user_id" = ? AND "batch_id" > 0 ORDER BY "batch_id" ASC, "learning_order" ASC)", {userId});
}

Task<StudyCacheManager::Words> StudyCacheManager::getTodayWords(MyDatabase& db, std::string userId) {
  _checkUser(userId);
  if (_todayWords) co_return _todayWords;
  // Must be taken after _checkUser, which may move it, and before the await. If it is 4 here and a
  // logout makes it 5 during the query, the result is returned but not cached.
  const auto generation = _generation;
  auto loaded = std::make_shared<const std::vector<LearningWord>>(co_await queryTodayWords(db, userId));
  // A clear or a change of user while the query ran leaves the result to this caller alone.
  if (generation == _generation) _todayWords = loaded;
  co_return loaded;
}

Task<StudyCacheManager::Ids> StudyCacheManager::getMasteredWordIds(MyDatabase& db, std::string userId) {
  _checkUser(userId);
  if (_masteredWordIds) co_return _masteredWordIds;
  const auto generation = _generation;
  const auto ids = co_await db.dao<MasteredWordsDao>().getMasteredWordIdSet(userId);
  auto loaded = std::make_shared<const std::unordered_set<std::string>>(ids.begin(), ids.end());
  if (generation == _generation) _masteredWordIds = loaded;
  co_return loaded;
}

Task<void> StudyCacheManager::saveAndSyncWordState(MyDatabase& db, LearningWord row) {
  _checkUser(row.userId);
  co_await db.dao<LearningWordsDao>().saveEntity(row, true);
  // Checked again because the cache may have been cleared or passed to another user during the
  // write.
  if (!_todayWords || _userId != row.userId) co_return;
  auto it = std::find_if(_todayWords->begin(), _todayWords->end(),
                         [&](const LearningWord& w) { return w.wordId == row.wordId; });
  if (it == _todayWords->end()) co_return;
  // The iterator points into the old vector, so it is used only as an index, and the old vector
  // must stay in place until the swap.
  auto next = std::make_shared<std::vector<LearningWord>>(*_todayWords);
  (*next)[static_cast<std::size_t>(it - _todayWords->begin())] = std::move(row);
  _todayWords = std::move(next);
}

Task<void> StudyCacheManager::deleteAndSyncWordState(MyDatabase& db, LearningWord row) {
  _checkUser(row.userId);
  co_await db.dao<LearningWordsDao>().deleteEntity(row, true);
  if (!_todayWords || _userId != row.userId) co_return;
  auto next = std::make_shared<std::vector<LearningWord>>(*_todayWords);
  std::erase_if(*next, [&](const LearningWord& w) { return w.wordId == row.wordId; });
  _todayWords = std::move(next);
}

Task<void> StudyCacheManager::saveMasteredWordAndSync(MyDatabase& db, std::string userId, std::string wordId) {
  _checkUser(userId);
  co_await db.dao<MasteredWordsDao>().saveMasteredWord(userId, wordId);
  if (!_masteredWordIds || _userId != userId) co_return;
  auto next = std::make_shared<std::unordered_set<std::string>>(*_masteredWordIds);
  next->insert(std::move(wordId));
  _masteredWordIds = std::move(next);
}

Task<void> StudyCacheManager::removeFromMasteredDictAndSync(MyDatabase& db, std::string userId, std::string wordId) {
  _checkUser(userId);
  co_await db.dao<MasteredWordsDao>().removeFromMasteredDict(userId, wordId);
  if (!_masteredWordIds || _userId != userId) co_return;
  auto next = std::make_shared<std::unordered_set<std::string>>(*_masteredWordIds);
  next->erase(wordId);
  _masteredWordIds = std::move(next);
}

void StudyCacheManager::mergeSyncData(const std::string& userId, const std::vector<std::string>& newlyMasteredWordIds,
                                      const std::vector<std::string>& deletedWordIds,
                                      const std::vector<LearningWord>& syncedRows) {
  _checkUser(userId);
  if (_todayWords) {
    auto next = std::make_shared<std::vector<LearningWord>>(*_todayWords);
    for (const auto& row : syncedRows) {
      // Searches the growing copy, so a word synced twice gets one entry and its last row wins.
      auto it = std::find_if(next->begin(), next->end(), [&](const LearningWord& w) { return w.wordId == row.wordId; });
      if (it != next->end()) {
        *it = row;
      } else if (isInTodayPlan(row)) {
        next->push_back(row);
      }
    }
    std::stable_sort(next->begin(), next->end(), planOrder);
    // Deletions come after the merge, so a word both synced and deleted ends up absent.
    const std::unordered_set<std::string> deleted(deletedWordIds.begin(), deletedWordIds.end());
    std::erase_if(*next, [&](const LearningWord& w) { return deleted.contains(w.wordId); });
    _todayWords = std::move(next);
  }
  if (_masteredWordIds && !newlyMasteredWordIds.empty()) {
    auto next = std::make_shared<std::unordered_set<std::string>>(*_masteredWordIds);
    next->insert(newlyMasteredWordIds.begin(), newlyMasteredWordIds.end());
    _masteredWordIds = std::move(next);
  }
}

}  // namespace vokra
