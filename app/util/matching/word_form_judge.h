#pragma once
// How a learner's word relates to the target word: the same word, the same sound (British and
// American spellings, homophones), the target with its final consonants swallowed, another form of
// the same stem, or unrelated. Pronunciations come from the phoneme dictionary; without one for both
// words only equal words and known spelling variants are related.

#include <string>
#include <string_view>

#include "engine/async/task.h"

namespace vokra {

class PhonemeDictionary;

enum class WordFormRelation { same, sameSound, swallowedTail, differentForm, unrelated };

const char* toString(WordFormRelation relation);

class WordFormJudge {
 public:
  // word: the learner's; other: the target. Uses the process's phoneme dictionary.
  static Task<WordFormRelation> judge(std::string word, std::string other);
  static Task<WordFormRelation> judge(PhonemeDictionary& dictionary, std::string word, std::string other);

 private:
  friend struct WordFormJudgeProbe;
  // Lower-case, letters a–z only.
  static std::string _normalize(std::string_view word);
  static bool _isSameStem(const std::string& a, const std::string& b);
};

}  // namespace vokra
