#pragma once
// Between the speech recogniser and the judging of answers: recognised text normalised (lower case,
// numbers spelled out, the dictionary abbreviations "sb" and "sth" written out), the phrases the
// recogniser is primed with, how close a recognised text is to a target word, and the best of the
// recogniser's candidates for that word.
//
// Scores are integers 0..100, rounded half away from zero. Lengths and edit distances count UTF-16
// code units, as the recogniser's texts are measured everywhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

struct AsrCandidateResult {
  std::string text;  // the chosen candidate exactly as the recogniser gave it
  int score = 0;
  // The first candidate is another form of the target (a plural, a past form): never to be passed.
  bool wrongWordForm = false;

  bool operator==(const AsrCandidateResult&) const = default;
};

class AsrUtil {
 public:
  // A recognised symbol and the words it stands for ("-" for "dash", "hyphen", "minus").
  using SymbolWords = std::vector<std::pair<std::string, std::vector<std::string>>>;
  static const SymbolWords& spokenSymbolWords();
  // `symbol` (already lower-cased and trimmed) is a symbol whose words contain `word`.
  static bool symbolStandsFor(std::string_view symbol, std::string_view word);

  // Lower case, trimmed, every digit run spelled out in English (no spaces added around it).
  static std::string preprocessEnglish(std::string_view text);
  // Lower case, trimmed, digit runs as Chinese numerals, one trailing "。，！？、,!?" removed.
  static std::string preprocess(std::string_view text);
  // "sb" and "sth" (any case, as words) written out: "sb/sth" → "somebody something",
  // "sb's" → "somebody's", "sth." → "something.".
  static std::string expandAbbreviations(std::string_view text);

  // The Chinese phrases of meaning texts, for priming the recogniser: bracketed notes dropped, split
  // at "；;，,", only U+4E00–U+9FA5 kept, empty pieces dropped, duplicates kept.
  static std::vector<std::string> extractContextualPhrases(const std::vector<std::optional<std::string>>& meanings);
  // Items with an optional text `meaning` (meaning items).
  template <class Item>
    requires requires(const Item& i) { i.meaning; }
  static std::vector<std::string> extractContextualPhrases(const std::vector<Item>& items) {
    std::vector<std::optional<std::string>> meanings;
    meanings.reserve(items.size());
    for (const Item& item : items) meanings.push_back(item.meaning);
    return extractContextualPhrases(meanings);
  }

  // How alike a recognised text sounds to the target: a symbol standing for it scores 100, else the
  // pronunciation score, else (when that fails) the spelling score.
  static Task<int> calculateOverallSimilarity(std::string recognised, std::string target);
  // The candidates best first, as the recogniser ranks them. Waits for the phoneme dictionary.
  static Task<AsrCandidateResult> selectBestCandidateWithPhonemeAndScore(std::vector<std::string> candidates,
                                                                         std::string target);

 private:
  friend struct AsrUtilProbe;
  // Spelling only: 70 % edit distance, 30 % shared beginnings, endings and 4-character pieces.
  static int _calculateSimilarityScore(std::string_view a, std::string_view b);
  static int _calculateOverlapSimilarity(std::string_view a, std::string_view b);
  // Words for 0..999999 ("twenty one", "one hundred five", no "and"); other numbers as digits.
  static std::string _convertArabicToEnglish(std::int64_t n);
  // Numerals for 0..9999 ("一百零一", "一千零一十"); other numbers as digits.
  static std::string _convertArabicToChinese(std::int64_t n);
};

}  // namespace vokra
