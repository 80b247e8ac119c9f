#pragma once
// How close a sentence answer is to its reference, and the recognised English sentence corrected
// towards the reference's words. Pure functions of their texts (the English ones ask the phoneme
// dictionary).

#include <string>
#include <string_view>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class SentenceScores {
 public:
  // 0..100: how much of the reference's ideographs the answer names in order.
  static int getChineseSentenceMatchScore(std::string_view input, std::string_view target);
  // 0..100: the reference's keywords named in order (a word that sounds alike counts three quarters),
  // or the whole sentence's phoneme similarity when that is higher.
  static Task<int> getEnglishSentenceMatchScore(std::string input, std::string target);
  // The recognised English sentence with words replaced by the target's spelling of them.
  static Task<std::string> phoneticAutoCorrectSentence(std::string input, std::string target);
  // The words of an English text, tags and punctuation dropped.
  static std::vector<std::string> extractEnglishWords(std::string_view text);
};

}  // namespace vokra
