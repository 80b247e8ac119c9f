/*
 * Offers words spelled like the target, nearest first. pick collects candidates with their
 * distances, finds out which of them lie in the learner's scope, orders them by both and passes
 * their rows to _pickDistractors. Where that gives fewer than two, LearningWordsDistractorStrategy
 * fills the gap, and the same strategy answers alone when pick throws. The id is the link between
 * the steps: distances, scope and rows are all looked up by it.
 */
#include "app/services/study/distractor/shape_similar_distractor_strategy.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <unordered_map>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/services/study/distractor/distractor_random.h"
#include "app/services/study/distractor/learning_words_distractor_strategy.h"
#include "app/services/word/word_bo.h"
#include "app/util/matching/edit_distance.h"
#include "app/util/matching/word_form.h"
#include "app/util/text.h"

namespace vokra {

using namespace distractor_detail;

namespace {

// The distance of a candidate whose distance is not known, and how far out-of-scope words move back.
constexpr int kUnknownDistance = 2;
// Has to stay larger than any distance, or a far word in scope would fall behind a near one out of
// scope.
constexpr int kOutOfScope = 1000;

}  // namespace

// Goes through the public entry of the other strategy, so a second failure is logged there and
// ends in an empty list instead of an exception.
Task<std::vector<WordVo>> ShapeSimilarDistractorStrategy::afterError(
    MyDatabase& db, std::int64_t stepIndex, std::vector<MeaningItemVo> targetMeaningItems, LearningWord learningWord,
    std::vector<LearningWord> todayWords, std::vector<std::string> trackSteps) {
  co_return co_await LearningWordsDistractorStrategy(_c).getTwoOtherWords(
      db, stepIndex, std::move(targetMeaningItems), std::move(learningWord), std::move(todayWords),
      std::move(trackSteps));
}

Task<std::vector<WordVo>> ShapeSimilarDistractorStrategy::pick(MyDatabase& db, std::int64_t stepIndex,
                                                               std::vector<MeaningItemVo> targetMeaningItems,
                                                               LearningWord learningWord,
                                                               std::vector<LearningWord> todayWords,
                                                               std::vector<std::string> trackSteps) {
  std::vector<WordVo> result;
  if (!isAnswerableStep(trackSteps, stepIndex)) co_return result;
  const std::string targetSpell = co_await spellOf(db, learningWord.wordId);

  const Candidates candidates = co_await _collectCandidates(db, learningWord.wordId, targetSpell);
  std::vector<std::string> candidateIds;
  for (const auto& [id, spell] : candidates.spells) candidateIds.push_back(id);
  const auto inScope = co_await _loadInScopeWordIds(db, learningWord.userId, candidateIds);
  auto ordered = _orderCandidates(candidates, inScope);
  // Cut after ordering, so that the nearest words in scope are the ones whose rows are loaded.
  if (ordered.size() > kOrderedWords) ordered.resize(kOrderedWords);

  // The rows are put back into the order of ordered, since _pickDistractors takes the first that
  // fit and a read by ids need not follow the order of the list. Ids without a row are left out.
  // Moving a row out is fine because each id occurs once in ordered.
  std::unordered_map<std::string, Word> rows;
  for (auto& word : co_await db.dao<WordsDao>().getWordsByIds(ordered)) rows.emplace(word.id, std::move(word));
  std::vector<Word> words;
  for (const auto& id : ordered) {
    if (auto it = rows.find(id); it != rows.end()) words.push_back(std::move(it->second));
  }
  result = co_await _pickDistractors(_c, std::move(words), 2, targetMeaningItems, targetSpell, learningWord.userId);
  if (result.size() >= 2) co_return result;

  // Fill up from the learner's words, under the same rules of family and meaning.
  const auto more = co_await LearningWordsDistractorStrategy(_c).getTwoOtherWords(
      db, stepIndex, targetMeaningItems, learningWord, std::move(todayWords), std::move(trackSteps));
  const std::vector<MeaningItemVo> none;
  // The other strategy knows nothing of the words in result, so its answer may repeat one of them
  // or clash with it in family or meaning. Each word is tested against result as it grows, and
  // then against the target. With one word chosen and two offered, the second is looked at only if
  // the first was refused.
  for (const auto& word : more) {
    if (result.size() >= 2) break;
    // A word without meanings is compared as an empty list, which shares no meaning with anything.
    const auto& items = word.meaningItems ? *word.meaningItems : none;
    const bool clashes = std::any_of(result.begin(), result.end(), [&](const WordVo& chosen) {
      return chosen.id == word.id || isSameWordFamily(word.spell, chosen.spell) ||
             _sharesMeaning(items, chosen.meaningItems ? *chosen.meaningItems : none);
    });
    if (clashes || word.id == learningWord.wordId) continue;
    if (!targetSpell.empty() && isSameWordFamily(word.spell, targetSpell)) continue;
    if (_sharesMeaning(items, targetMeaningItems)) continue;
    result.push_back(word);
  }
  co_return result;
}

Task<ShapeSimilarDistractorStrategy::Candidates> ShapeSimilarDistractorStrategy::_collectCandidates(
    MyDatabase& db, std::string targetId, std::string targetSpell) {
  Candidates out;
  // Admits a candidate once: the target, ids already present and words of the target's family are
  // turned away. For an id met twice the first distance stands, so a stored similar word keeps its
  // recorded distance when it turns up again as a neighbour. distances is filled before the id is
  // moved into spells.
  auto add = [&](std::string id, std::string spell, int distance) {
    if (id == targetId || out.distances.count(id)) return;
    if (!targetSpell.empty() && isSameWordFamily(spell, targetSpell)) return;
    out.distances.emplace(id, distance);
    out.spells.emplace_back(std::move(id), std::move(spell));
  };

  SQLite::Database* c = co_await db.connection();
  for (auto& row : db.similarWords().select(R"(WHERE "word_id" = ?)", {targetId})) {
    add(std::move(row.similarWordId), std::move(row.similarWordSpell), static_cast<int>(row.distance));
  }
  // Two stored candidates are enough to skip the neighbour search. Without a spelling there is no
  // place in the alphabet to search from, so whatever was stored has to do.
  if (out.spells.size() >= 2 || targetSpell.empty()) co_return out;

  const std::string lowerTarget = text::toLower(targetSpell);
  // Reads the neighbours on both sides of the target in spelling order, going outward from it. The
  // strict comparisons leave out other rows spelled exactly like the target.
  for (const char* side : {R"(SELECT "id", "spell" FROM "words" WHERE "spell" > ? AND "id" <> ? ORDER BY "spell" ASC LIMIT ?)",
                           R"(SELECT "id", "spell" FROM "words" WHERE "spell" < ? AND "id" <> ? ORDER BY "spell" DESC LIMIT ?)"}) {
    SQLite::Statement st(*c, side);
    db::bindParams(st, {targetSpell, targetId, kNeighboursEachSide});
    while (st.executeStep()) {
      std::string spell = st.getColumn(1).getString();
      // Both sides are lower-cased, so a difference in case alone does not add to the distance. It
      // is computed before the next line moves the spelling away.
      const int distance = EditDistance::forStrings(text::toLower(spell), lowerTarget);
      add(st.getColumn(0).getString(), std::move(spell), distance);
    }
  }
  co_return out;
}

// A word is in scope when one of the learner's books, after the expansion, contains it or when it
// has a learning status. Scope only affects the order; words outside it remain candidates.
Task<std::unordered_set<std::string>> ShapeSimilarDistractorStrategy::_loadInScopeWordIds(
    MyDatabase& db, std::string userId, std::vector<std::string> candidateIds) {
  std::unordered_set<std::string> out;
  if (candidateIds.empty()) co_return out;
  const auto learningBooks = co_await db.dao<LearningDictsDao>().getLearningDictsOfUser(userId);
  if (learningBooks.empty()) {
    // A learner without books gives nothing to judge by, so every candidate counts as in scope and
    // distance alone decides.
    out.insert(candidateIds.begin(), candidateIds.end());
    co_return out;
  }
  std::vector<std::string> bookIds;
  for (const auto& row : learningBooks) bookIds.push_back(row.dictId);
  for (const auto& book : co_await _c.words().expandDictIdsWithBase(bookIds)) {
    for (auto& id : co_await db.dao<DictWordsDao>().getWordIdsInDict(book, candidateIds)) out.insert(id);
  }
  for (const auto& [id, status] : co_await _c.words().getWordsLearningStatusBatch(userId, candidateIds)) {
    // An entry without a status does not put the word in scope.
    if (status) out.insert(id);
  }
  co_return out;
}

// Sorts by one number, the distance plus 1000 for a word out of scope. Distances 1 and 3 in scope
// and 1 out of scope give the keys 1, 3 and 1001, so the far word in scope still precedes the near
// one outside.
std::vector<std::string> ShapeSimilarDistractorStrategy::_orderCandidates(
    const Candidates& candidates, const std::unordered_set<std::string>& inScope) {
  std::map<int, std::vector<std::string>> byKey;
  for (const auto& [id, spell] : candidates.spells) {
    const auto known = candidates.distances.find(id);
    int key = known == candidates.distances.end() ? kUnknownDistance : known->second;
    if (!inScope.count(id)) key += kOutOfScope;
    byKey[key].push_back(id);
  }
  std::vector<std::string> out;
  // The map yields its keys in ascending order, and the shuffle stays within one key, so equally
  // near words change places between calls but never overtake a nearer group.
  for (auto& [key, ids] : byKey) {
    _c.random->shuffle(ids);
    out.insert(out.end(), ids.begin(), ids.end());
  }
  return out;
}

}  // namespace vokra
