#pragma once
// The mutable answer state of one word: hint letters, matched and revealed meaning parts, the AI
// referee's verdict and the drills' flags of the word lists. The study session makes one per word it
// shows and changes it in place; the word lists make one per row. Its spelling field and focus handle
// are made on first use and live as long as the wrapper.
//
// Two wrappers are equal when both words have ids and the ids are equal, else when the spellings are.
// That relation does not fit a hash (a word with an id equals one without it by spelling), so the
// wrapper has none: keep wrappers in lists, not in hashed sets.

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/services/study/text_field_controller.h"
#include "app/util/matching/word_util.h"
#include "app/util/pinyin/pinyin.h"

namespace vokra {

class WordWrapper {
 public:
  explicit WordWrapper(std::shared_ptr<WordVo> word, std::any source = {});

  std::any source;  // the list row the word came from; empty in the study session
  std::shared_ptr<WordVo> word;
  int hintLetterCount = 0;
  bool answerRevealed = false;
  std::vector<MeaningPartAddress> matchedMeaningParts;
  std::vector<MeaningPartAddress> revealedMeaningParts;
  PinyinCache pinyinCache;
  bool meaningsCompleted = false;
  bool spellingPassed = false;
  bool checkWrong = false;
  bool laterWrong = false;
  std::optional<bool> loadedLearningStatus;  // true mastered, false in learning, none not loaded
  std::optional<bool> learningStatus;
  std::optional<int> sentenceScore;
  bool answerVisible = false;
  std::optional<SentenceVo> practiceSentence;
  bool sentencePassed = false;
  bool passedByAi = false;
  bool aiJudging = false;
  std::optional<std::string> aiExplanation;
  std::optional<std::string> sentenceAnswerText;
  std::optional<double> asrMatchScore;
  bool heardNothing = false;
  bool wrongWordForm = false;
  // The word lists' drills: every meaning shown at once, the answer shown with its pronunciation, and
  // the spoken answer as recognised.
  bool meaningsRevealed = false;
  bool pronunciationRevealed = false;
  std::optional<std::string> recognizedText;
  std::optional<double> progress;     // none counts as 0
  std::optional<double> progressMax;  // none counts as 100

  FocusHandle& focusNode();
  // Colours typed letters against this wrapper's word.
  SpellingFieldController& spellController();
  bool hasFocusNode() const { return _focusNode != nullptr; }
  bool hasSpellController() const { return _spellController != nullptr; }
  // Drops the field and focus handle; a later use makes them anew. The word lists call it on closing.
  void releaseFieldHandles() {
    _focusNode.reset();
    _spellController.reset();
  }

  // The same word and source with every field copied except the field and focus handle (made anew)
  // and the two wrong-today flags (false).
  std::shared_ptr<WordWrapper> clone() const;

  // Every meaning part of the word, meanings in order, parts in order.
  std::vector<MeaningPartAddress> allMeaningParts() const;
  // The AI referee accepted `explanation` for all meanings: adds every part not yet matched.
  void markAllMeaningsAsAiMatched(std::string explanation);
  // Shows every part that is neither matched nor revealed.
  void revealAllRemainingMeanings();

  bool operator==(const WordWrapper& other) const;

 private:
  std::unique_ptr<FocusHandle> _focusNode;
  std::unique_ptr<SpellingFieldController> _spellController;
};

}  // namespace vokra
