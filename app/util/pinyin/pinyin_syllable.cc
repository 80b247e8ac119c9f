/*
 * Splits a pinyin reading into initial, final and tone, and grades how alike two syllables sound,
 * from 0 to 1. Pair tables hold the values for similar initials and finals. On first use they are
 * spread into matrices over the known parts, and each parsed syllable carries its positions in
 * them, so that a comparison needs no string keys. A part outside the known lists is compared
 * through the pair tables directly.
 */
#include "app/util/pinyin/pinyin_syllable.h"

#include <map>
#include <vector>

namespace vokra {

namespace {

using PairTable = std::map<std::string, double, std::less<>>;

// Pairs of different initials that count as similar. A pair found in neither direction is worth 0,
// and equal initials never reach the table.
const PairTable& shengMuSimularityMap() {
  static const PairTable table = {
      {"b-p", 0.85},  {"d-t", 0.85},  {"g-k", 0.85},  {"b-d", 0.75},  {"b-m", 0.5},   {"p-m", 0.5},
      {"b-f", 0.5},   {"p-f", 0.6},   {"m-f", 0.4},   {"w-f", 0.6},   {"m-w", 0.6},   {"d-n", 0.6},
      {"t-n", 0.55},  {"n-l", 0.75},  {"d-l", 0.5},   {"t-l", 0.5},   {"l-r", 0.55},  {"g-h", 0.35},
      {"k-h", 0.7},   {"j-q", 0.8},   {"j-x", 0.7},   {"q-x", 0.75},  {"j-y", 0.5},   {"q-y", 0.4},
      {"x-y", 0.4},   {"z-zh", 0.6},  {"c-ch", 0.6},  {"s-sh", 0.6},  {"zh-ch", 0.7}, {"zh-sh", 0.7},
      {"ch-sh", 0.7}, {"zh-r", 0.55}, {"ch-r", 0.5},  {"sh-r", 0.5},  {"z-r", 0.35},  {"s-r", 0.35},
      {"c-r", 0.35},  {"f-h", 0.75},  {"m-n", 0.6},   {"r-y", 0.4},   {"n-y", 0.82},  {"b-w", 0.5},
      {"z-c", 0.85},  {"z-s", 0.8},   {"c-s", 0.8},
  };
  return table;
}

// Some pairs stand here in both directions with different values: "an-ian" is 0.7 and "ian-an" is
// 0.6. The order of the arguments therefore matters for finals.
const PairTable& yunMuSimularityMap() {
  static const PairTable table = {
      {"o-e", 0.35},     {"o-u", 0.85},    {"e-u", 0.85},    {"i-v", 0.7},     {"v-u", 0.4},     {"i-ie", 0.85},
      {"ai-ei", 0.6},    {"ai-ui", 0.4},   {"ei-ui", 0.45},  {"ao-ou", 0.65},  {"ao-iu", 0.35},  {"ie-ve", 0.7},
      {"ie-v", 0.65},    {"ve-v", 0.65},   {"ui-uei", 0.95}, {"ei-uei", 0.9},  {"iu-iou", 0.95}, {"an-en", 0.45},
      {"an-in", 0.35},   {"an-un", 0.35},  {"an-vn", 0.35},  {"en-in", 0.4},   {"en-vn", 0.4},   {"in-un", 0.35},
      {"in-vn", 0.8},    {"in-i", 0.85},   {"in-v", 0.8},    {"un-vn", 0.6},   {"ang-eng", 0.5}, {"ang-ing", 0.4},
      {"ang-ong", 0.6},  {"eng-ing", 0.6}, {"eng-ong", 0.65}, {"ing-ong", 0.55}, {"iong-ong", 0.6}, {"ong-ou", 0.6},
      {"iong-iu", 0.6},  {"an-ang", 0.75}, {"en-eng", 0.75}, {"in-ing", 0.8},  {"u-ou", 0.5},    {"u-iu", 0.6},
      {"v-iu", 0.7},     {"ou-iu", 0.75},  {"ou-v", 0.75},   {"a-ua", 0.65},   {"uo-o", 0.7},    {"ua-a", 0.65},
      {"ia-a", 0.6},     {"an-ian", 0.7},  {"an-uan", 0.7},  {"en-un", 0.75},  {"uan-un", 0.7},  {"en-uan", 0.5},
      {"ian-uan", 0.7},  {"iao-ao", 0.6},  {"uan-an", 0.6},  {"ian-ie", 0.65}, {"ian-an", 0.6},  {"e-an", 0.45},
      {"i-un", 0.35},    {"ie-ing", 0.4},  {"ao-o", 0.6},    {"an-a", 0.6},    {"ang-a", 0.6},   {"e-ang", 0.6},
      {"in-van", 0.6},   {"a-en", 0.2},    {"in-iang", 0.8}, {"i-yi", 0.95},   {"u-wu", 0.95},   {"v-yu", 0.95},
      {"an-ai", 0.45},   {"ai-ang", 0.35}, {"a-ai", 0.2},    {"i-ao", 0.2},    {"uan-ua", 0.8},  {"ang-ao", 0.6},
  };
  return table;
}

// Tries the key as given before the reversed one, so a pair listed once works both ways and a pair
// listed twice keeps a value for each direction.
double pairValue(const PairTable& table, std::string_view x, std::string_view y) {
  std::string key;
  key.reserve(x.size() + y.size() + 1);
  key.append(x).append("-").append(y);
  if (auto it = table.find(key); it != table.end()) return it->second;
  key.assign(y).append("-").append(x);
  if (auto it = table.find(key); it != table.end()) return it->second;
  return 0;
}

// The initials and finals that readings produce, numbered so that parsed syllables compare through
// precomputed tables instead of building keys.
const std::vector<std::string_view>& knownShengMu() {
  // The position in this list is the initial's id, and the empty string stands for a syllable
  // without one. The order is free, because the ids and the matrix both come from this list.
  static const std::vector<std::string_view> list = {"",  "b", "p", "m",  "f",  "d",  "t", "n", "l",
                                                     "g", "k", "h", "j",  "q",  "x",  "zh", "ch", "sh",
                                                     "r", "z", "c", "s",  "y",  "w"};
  return list;
}

const std::vector<std::string_view>& knownYunMu() {
  static const std::vector<std::string_view> list = {
      "",     "a",   "o",   "e",   "ê",    "i",    "u",    "v",   "ai",   "ei",  "ui",  "ao",  "ou",
      "iu",   "ie",  "ve",  "ue",  "er",   "an",   "en",   "in",  "un",   "vn",  "ang", "eng", "ing",
      "ong",  "ia",  "iao", "ian", "iang", "iong", "ua",   "uo",  "uai",  "uan", "van", "uang", "ueng",
      "uei",  "iou", "yi",  "wu",  "yu",   "ng",   "n",    "m",   "g",    "io"};
  return list;
}

// Returns -1 for a part that is not listed, which sends similarityOf2ParsedPinyin to the string
// comparison.
int idOf(const std::vector<std::string_view>& list, std::string_view s) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == s) return static_cast<int>(i);
  return -1;
}

// A square table stored row by row, the first argument choosing the row. Both indexes must be
// valid ids; at() does not check for -1.
struct Matrix {
  std::size_t n = 0;
  std::vector<double> values;
  double at(int a, int b) const { return values[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)]; }
};

// Fills both directions of each pair separately, which preserves values that depend on the order.
template <typename Similarity>
Matrix buildMatrix(const std::vector<std::string_view>& list, Similarity similarity) {
  Matrix m{list.size(), std::vector<double>(list.size() * list.size())};
  for (std::size_t a = 0; a < list.size(); ++a)
    for (std::size_t b = 0; b < list.size(); ++b) m.values[a * m.n + b] = similarity(list[a], list[b]);
  return m;
}

const Matrix& shengMuMatrix() {
  static const Matrix m = buildMatrix(knownShengMu(), similarityOf2ShengMu);
  return m;
}

const Matrix& yunMuMatrix() {
  static const Matrix m = buildMatrix(knownYunMu(), similarityOf2YunMu);
  return m;
}

}  // namespace

PinyinParser::PinyinParser(std::string reading) : _text(std::move(reading)) { parse(); }

// Fills the tone, then the initial and final, then their ids. An initial w or y is kept as an
// initial of its own.
void PinyinParser::parse() {
  std::string_view rest = _text;
  // The tone digit comes off first, since the comparisons below expect bare letters.
  if (!rest.empty() && rest.back() >= '0' && rest.back() <= '9') {
    _tone = rest.back() - '0';
    rest.remove_suffix(1);
  }
  if (!rest.empty()) {
    bool zero = false;
    for (std::string_view z : zeroShengMuList) zero = zero || rest.starts_with(z);
    if (zero) {
      // A reading that starts with one of the listed zero-initial forms becomes the final as a
      // whole.
      _yunMu = rest;
    } else if (rest[0] == 'w') {
      _shengMu = "w";
      // "wo" gives the final "o", and a lone "w" gets the final "u".
      _yunMu = rest.size() > 1 ? rest.substr(1) : "u";
    } else if (rest[0] == 'y') {
      _shengMu = "y";
      // "you" takes the final "iu", so that it equals the final of "liu"; "yi" gives "i" by
      // dropping the y.
      _yunMu = rest == "you" ? "iu" : (rest.size() > 1 ? rest.substr(1) : "i");
    } else {
      bool twoLetters = false;
      for (std::string_view d : doubleShengMuList) twoLetters = twoLetters || (rest.size() >= 2 && rest.substr(0, 2) == d);
      _shengMu = rest.substr(0, twoLetters ? 2 : 1);
      _yunMu = rest.substr(_shengMu.size());
      // After j, q and x a written u stands for ü, spelled v here: "xue" gets the final "ve" and
      // "quan" gets "van".
      if ((_shengMu == "j" || _shengMu == "q" || _shengMu == "x") && _yunMu.starts_with("u")) _yunMu[0] = 'v';
    }
  }
  // The ids must be looked up after the rewriting above, or they would name the wrong final.
  _shengMuId = idOf(knownShengMu(), _shengMu);
  _yunMuId = idOf(knownYunMu(), _yunMu);
}

// Leaves the tone out, so that a syllable repeated in another tone still counts as a repeat in the
// alignment.
bool PinyinParser::sameSound(const PinyinParser& other) const {
  return _shengMu == other._shengMu && _yunMu == other._yunMu;
}

double similarityOf2ShengMu(std::string_view x, std::string_view y) {
  if (x == y) return 1;
  // A missing initial is fairly close to y and w. Against other initials it finds no pair and gets
  // 0.
  if ((x.empty() && (y == "y" || y == "w")) || (y.empty() && (x == "y" || x == "w"))) return 0.6;
  return pairValue(shengMuSimularityMap(), x, y);
}

double similarityOf2YunMu(std::string_view x, std::string_view y) {
  if (x == y) return 1;
  return pairValue(yunMuSimularityMap(), x, y);
}

// The initial weighs 0.4, the final 0.5 and an equal tone 0.1. Initials z and zh with the same
// final and tone give 0.4 * 0.6 + 0.5 + 0.1 = 0.84.
double similarityOf2ParsedPinyin(const PinyinParser& a, const PinyinParser& b) {
  const double s = a._shengMuId >= 0 && b._shengMuId >= 0 ? shengMuMatrix().at(a._shengMuId, b._shengMuId)
                                                          : similarityOf2ShengMu(a._shengMu, b._shengMu);
  const double y = a._yunMuId >= 0 && b._yunMuId >= 0 ? yunMuMatrix().at(a._yunMuId, b._yunMuId)
                                                      : similarityOf2YunMu(a._yunMu, b._yunMu);
  const double t = a._tone == b._tone ? 0.1 : 0;
  if (!a._shengMu.empty() || !b._shengMu.empty()) return 0.4 * s + 0.5 * y + t;
  // With no initial on either side the remaining weights sum to 0.6, so dividing restores the
  // range up to 1. Finals "an" and "ang" in the same tone give (0.375 + 0.1) / 0.6 = 0.79.
  return (0.5 * y + t) / 0.6;
}

}  // namespace vokra
