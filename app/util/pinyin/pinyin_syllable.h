#pragma once
// One Mandarin syllable split into initial, final and tone, and how alike two syllables sound.
//
// Similarities run from 0 to 1. Initials and finals are compared through tables of confusable pairs
// (z/zh, n/l, an/ang …); a pair is looked up in the order given first, then reversed, so the few
// finals listed both ways take the value of the order asked. By convention the first argument is
// the answer's syllable and the second the expected one.

#include <array>
#include <string>
#include <string_view>

namespace vokra {

class PinyinParser {
 public:
  // Zero-initial finals, and the two-letter initials.
  static constexpr std::array<std::string_view, 13> zeroShengMuList = {
      "a", "ai", "an", "ang", "ao", "e", "ê", "ei", "en", "eng", "er", "o", "ou"};
  static constexpr std::array<std::string_view, 3> doubleShengMuList = {"zh", "ch", "sh"};

  // Parses a reading such as "zhong1" or "lv4".
  explicit PinyinParser(std::string reading);

  const std::string& text() const { return _text; }
  const std::string& shengMu() const { return _shengMu; }
  const std::string& yunMu() const { return _yunMu; }
  int tone() const { return _tone; }
  // Same initial and final (tones aside).
  bool sameSound(const PinyinParser& other) const;

 private:
  friend double similarityOf2ParsedPinyin(const PinyinParser& a, const PinyinParser& b);
  void parse();

  std::string _text;
  std::string _shengMu;
  std::string _yunMu;
  int _tone = 0;
  // Positions in the tables' known initials and finals (-1 for any other text), for fast comparison.
  int _shengMuId = -1;
  int _yunMuId = -1;
};

double similarityOf2ShengMu(std::string_view x, std::string_view y);
double similarityOf2YunMu(std::string_view x, std::string_view y);
double similarityOf2ParsedPinyin(const PinyinParser& a, const PinyinParser& b);

}  // namespace vokra
