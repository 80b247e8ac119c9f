#pragma once
// How alike two English texts sound, from 0 to 100.
//
// Pronunciations come from the phoneme dictionary; a text it lacks is approximated letter by letter
// (pseudo-phonemes). Two pronunciations are compared by a weighted phoneme edit distance, both as
// stored and weakened (every vowel a neutral "@"), then penalised for differing word counts, syllable
// counts and lengths. A text whose words contain the other's words scores against them as a whole.
// Without any pronunciation the texts are compared by spelling.

#include <string>
#include <string_view>
#include <vector>

#include "app/util/phoneme/phoneme_dictionary.h"
#include "engine/async/task.h"

namespace vokra {

class PhonemeUtil {
 public:
  static constexpr const char* kAssetName = "cmudict.pho";  // in the app's assets folder

  // The process's dictionary: the packaged asset unless another was installed.
  static PhonemeDictionary& dictionary();
  // Installs the dictionary every static call uses (start-up wiring and tests); null restores the
  // packaged one. The caller keeps it alive while installed.
  static void useDictionary(PhonemeDictionary* dictionary);

  static Task<void> load();
  static Task<bool> ensureReady();
  static Task<std::vector<PhonemeVariant>> lookup(std::string text);
  // a: the spoken or given text, b: the reference.
  static Task<int> similarity(std::string a, std::string b);
  static Task<int> similarity(PhonemeDictionary& dictionary, std::string a, std::string b);
  // A vowel phoneme, its stress digit ignored ("AH0", "ER").
  static bool isVowel(std::string_view phoneme);

 private:
  friend class PhonemeUtilProbe;

  // The score once both lookups are known.
  static int similarityOf(std::string_view a, std::string_view b, const std::vector<PhonemeVariant>& va,
                          const std::vector<PhonemeVariant>& vb);
  static std::vector<std::string> _convertToPseudoPhonemes(std::string_view text);
  static std::vector<std::string> _weakenPhonemes(const PhonemeVariant& variant);
  static int _countSyllables(const std::vector<std::string>& phonemes);
  static double _phonemeMatchCost(const std::string& p, const std::string& q);
  static double _weightedPhonemeDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                         bool freeEnds);
  static int _phonemeSimilarity(const std::vector<std::string>& x, const std::vector<std::string>& y,
                                bool countsDiffer);
};

}  // namespace vokra
