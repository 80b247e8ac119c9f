/*
 * Keeps the answer state of one word and works out the meaning parts that state refers to.
 * allMeaningParts() derives the addresses from the word, and the two marking methods add the ones
 * still missing to the matched or revealed list, so a repeated call adds no part twice. A clone
 * shares the WordVo itself, so a change to the word shows in both wrappers.
 */
#include "app/services/study/word_wrapper.h"

#include <algorithm>

#include "app/services/word/word_meanings.h"

namespace vokra {

// A null word becomes an empty WordVo, so the other methods read `word` without a check.
WordWrapper::WordWrapper(std::shared_ptr<WordVo> word, std::any source)
    : source(std::move(source)), word(word ? std::move(word) : std::make_shared<WordVo>()) {}

FocusHandle& WordWrapper::focusNode() {
  if (!_focusNode) _focusNode = std::make_unique<FocusHandle>();
  return *_focusNode;
}

// The callback holds its own pointer to the WordVo: putting another WordVo into `word` does not
// reach an existing controller until releaseFieldHandles() lets it be made anew.
SpellingFieldController& WordWrapper::spellController() {
  if (!_spellController)
    _spellController = std::make_unique<SpellingFieldController>([w = word] { return w->spell; });
  return *_spellController;
}

// Fields are copied one by one, so a field added to the class keeps its default in clones until it
// is copied here too.
std::shared_ptr<WordWrapper> WordWrapper::clone() const {
  auto c = std::make_shared<WordWrapper>(word, source);
  c->hintLetterCount = hintLetterCount;
  c->answerRevealed = answerRevealed;
  c->matchedMeaningParts = matchedMeaningParts;
  c->revealedMeaningParts = revealedMeaningParts;
  for (const auto& entry : pinyinCache) c->pinyinCache.insert(entry);
  c->meaningsCompleted = meaningsCompleted;
  c->spellingPassed = spellingPassed;
  c->loadedLearningStatus = loadedLearningStatus;
  c->learningStatus = learningStatus;
  c->sentenceScore = sentenceScore;
  c->answerVisible = answerVisible;
  c->practiceSentence = practiceSentence;
  c->sentencePassed = sentencePassed;
  c->passedByAi = passedByAi;
  c->aiJudging = aiJudging;
  c->aiExplanation = aiExplanation;
  c->sentenceAnswerText = sentenceAnswerText;
  c->asrMatchScore = asrMatchScore;
  c->heardNothing = heardNothing;
  c->wrongWordForm = wrongWordForm;
  c->meaningsRevealed = meaningsRevealed;
  c->pronunciationRevealed = pronunciationRevealed;
  c->recognizedText = recognizedText;
  c->progress = progress;
  c->progressMax = progressMax;
  return c;
}

std::vector<MeaningPartAddress> WordWrapper::allMeaningParts() const {
  std::vector<MeaningPartAddress> out;
  const auto items = getMergedMeaningItems(*word);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An item without a meaning still uses up its index: when item 0 has none and item 1 splits
    // into two parts, the result is (1,0), (1,1).
    if (!items[i].meaning) continue;
    const auto parts = splitMeaning2Parts(*items[i].meaning);
    for (std::size_t j = 0; j < parts.size(); ++j) out.emplace_back(static_cast<int>(i), static_cast<int>(j));
  }
  return out;
}

namespace {
bool has(const std::vector<MeaningPartAddress>& list, const MeaningPartAddress& p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}
}  // namespace

void WordWrapper::markAllMeaningsAsAiMatched(std::string explanation) {
  passedByAi = true;
  meaningsCompleted = true;
  aiExplanation = std::move(explanation);
  for (const auto& p : allMeaningParts())
    if (!has(matchedMeaningParts, p)) matchedMeaningParts.push_back(p);
}

void WordWrapper::revealAllRemainingMeanings() {
  for (const auto& p : allMeaningParts())
    if (!has(matchedMeaningParts, p) && !has(revealedMeaningParts, p)) revealedMeaningParts.push_back(p);
}

bool WordWrapper::operator==(const WordWrapper& other) const {
  if (word->id && other.word->id) return *word->id == *other.word->id;
  return word->spell == other.word->spell;
}

}  // namespace vokra
