#pragma once
// The two words a choice question offers beside its target. A good distractor is a real word the
// learner may confuse with the target, but neither of its word family nor sharing a meaning with it
// or with the other distractor. Two strategies pick them (learning_words_… and shape_similar_…); the
// factory makes one by the name the learner chose. Strategies hold no state between calls.
//
// Every query runs on the shared connection with bound parameters; nothing here throws to the caller.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class WordBo;
class DistractorRandom;

struct DistractorCollaborators {
  // The learner's meanings of a word and the learning states of words.
  std::function<WordBo&()> words;
  std::shared_ptr<DistractorRandom> random;

  // The process's word business object and random source.
  static DistractorCollaborators app();
};

class DistractorStrategy {
 public:
  explicit DistractorStrategy(DistractorCollaborators collaborators) : _c(std::move(collaborators)) {}
  virtual ~DistractorStrategy() = default;

  // 0, 1 or 2 words with their row fields and the learner's meanings. Empty unless the step at
  // `stepIndex` of `trackSteps` is answerable; a step index outside the track counts as an error.
  // `learningWord` names the target (word id, user id); `todayWords` is today's plan in plan order.
  // Never fails: an error is logged "Error in <strategy>: <error>" and the strategy's fallback answers.
  Task<std::vector<WordVo>> getTwoOtherWords(MyDatabase& db, std::int64_t stepIndex,
                                             std::vector<MeaningItemVo> targetMeaningItems, LearningWord learningWord,
                                             std::vector<LearningWord> todayWords, std::vector<std::string> trackSteps);

 protected:
  // The class name the error line quotes.
  virtual const char* name() const = 0;
  // The answer; errors reach the caller.
  virtual Task<std::vector<WordVo>> pick(MyDatabase& db, std::int64_t stepIndex,
                                         std::vector<MeaningItemVo> targetMeaningItems, LearningWord learningWord,
                                         std::vector<LearningWord> todayWords, std::vector<std::string> trackSteps) = 0;
  // The answer after an error of pick(); none by default.
  virtual Task<std::vector<WordVo>> afterError(MyDatabase& db, std::int64_t stepIndex,
                                               std::vector<MeaningItemVo> targetMeaningItems,
                                               LearningWord learningWord, std::vector<LearningWord> todayWords,
                                               std::vector<std::string> trackSteps);

  DistractorCollaborators _c;
};

namespace distractor_detail {

// Whether the step at `stepIndex` is one a learner answers ("En2Ch", "Ch2En", "EnSentence2Ch",
// "ChSentence2En"). Throws std::out_of_range for an index outside the track.
bool isAnswerableStep(const std::vector<std::string>& trackSteps, std::int64_t stepIndex);
// The spelling of the word, empty when it has no row.
Task<std::string> spellOf(MyDatabase& db, std::string wordId);

// Picks up to `wanted` of `candidates` in order: words of the family of the target or of a word
// already chosen are passed over (at most 8 are kept), the kept words' meanings are loaded together
// (a word whose meanings fail to load is skipped with a warning), and a word sharing a meaning with
// the target or a chosen word is passed over. `alreadySelected` are not part of the answer.
Task<std::vector<WordVo>> _pickDistractors(DistractorCollaborators c, std::vector<Word> candidates,
                                           std::int64_t wanted, std::vector<MeaningItemVo> targetMeaningItems,
                                           std::string targetSpell, std::string userId,
                                           std::vector<WordVo> alreadySelected = {});

// The row's id, spellings, descriptions, pronunciations and popularity, and the given meanings.
WordVo _buildWordVo(const Word& word, std::vector<MeaningItemVo> meaningItems);
// Id, part of speech, meaning and popularity percent of each row.
std::vector<MeaningItemVo> _toMeaningItemVos(const std::vector<MeaningItem>& rows);
// The meaning texts cut on ; ； , ， 、 / into lower-cased pieces without white space and without
// punctuation and brackets; empty pieces dropped.
std::set<std::string> _meaningKeys(const std::vector<MeaningItemVo>& items);
// Whether the two lists have a meaning key in common.
bool _sharesMeaning(const std::vector<MeaningItemVo>& a, const std::vector<MeaningItemVo>& b);

}  // namespace distractor_detail

}  // namespace vokra
