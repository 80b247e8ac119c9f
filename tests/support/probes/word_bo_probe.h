/*
 * Forwards each call to one underscore-named WordBo member and adds no logic, so a result or an
 * exception reaches the test unchanged. Calls that take a WordBo run on that instance; the others
 * are static and need none. The `auto` return types follow WordBo's own declarations.
 */
#pragma once
// Reaches the steps WordBo keeps to itself, so their edge cases are pinned without a whole lookup.

#include <utility>

#include "app/services/word/word_bo.h"

namespace vokra {

struct WordBoProbe {
  static auto commonDictMeaningItems(WordBo& bo, std::string wordId) {
    return bo._getCommonDictMeaningItems(std::move(wordId));
  }
  static auto groupMeaningItemsByWord(std::vector<MeaningItem> rows) {
    return WordBo::_groupMeaningItemsByWord(std::move(rows));
  }
  static auto wordByNormalizedSpell(WordBo& bo, std::string spell) {
    return bo._wordByNormalizedSpell(std::move(spell));
  }
  static auto wordBySpellVariants(WordBo& bo, std::string spell) { return bo._wordBySpellVariants(std::move(spell)); }
  // Both counts are plain arguments, so a test can change one and compare the signatures without
  // preparing any rows.
  static auto rootFamilySignature(std::vector<std::string> dictIds, std::int64_t linkCount, std::int64_t rootCount) {
    return WordBo::_rootFamilySignature(std::move(dictIds), linkCount, rootCount);
  }
  // The caller supplies `now`, which lets a test fix the time of the merge.
  static auto mergeLearningWords(const LearningWord& ofCustom, const LearningWord& ofCommon,
                                 const std::string& commonWordId, const DateTime& now) {
    return WordBo::_mergeLearningWords(ofCustom, ofCommon, commonWordId, now);
  }
  static auto loadConfusableWords(WordBo& bo, std::string userId) { return bo._loadConfusableWords(std::move(userId)); }
  static auto loadConfusableAnchors(WordBo& bo, std::string userId, std::vector<std::string> wordIds) {
    return bo._loadConfusableAnchors(std::move(userId), std::move(wordIds));
  }
  static auto confusableSignature(std::vector<std::string> dictIds, const WordBo::ConfusableAnchorTimes& anchorTimes) {
    return WordBo::_confusableSignature(std::move(dictIds), anchorTimes);
  }
};

}  // namespace vokra
