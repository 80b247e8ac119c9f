/*
 * Grades a learner's word against a target by a chain of tests, the closest relation first, where
 * the first that holds decides. Spelling alone settles equal words and listed variants; after that
 * both words need dictionary pronunciations, and only then do sound and stem matter. The two word
 * tables are built once, on first use, and are only read afterwards.
 */
#include "app/util/matching/word_form_judge.h"

#include <algorithm>
#include <map>

#include "app/util/matching/word_form.h"
#include "app/util/phoneme/phoneme_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Each spelling maps to one shared value, and that value also to itself, so judge can look up both
// words and compare the results.
const std::map<std::string, std::string, std::less<>>& spellingVariants() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"practice", "practice"}, {"practise", "practice"}, {"licence", "licence"}, {"license", "licence"},
      {"defence", "defence"},   {"defense", "defence"},   {"offence", "offence"}, {"offense", "offence"},
      {"pretence", "pretence"}, {"pretense", "pretence"}};
  return table;
}

const std::map<std::string, std::string, std::less<>>& irregularForms() {
  static const std::map<std::string, std::string, std::less<>> table = [] {
    const std::vector<std::pair<const char*, std::vector<const char*>>> bases = {
        {"man", {"man", "men"}},
        {"woman", {"woman", "women"}},
        {"child", {"child", "children"}},
        {"person", {"person", "people"}},
        {"mouse", {"mouse", "mice"}},
        {"goose", {"goose", "geese"}},
        {"foot", {"foot", "feet"}},
        {"tooth", {"tooth", "teeth"}},
        {"ox", {"ox", "oxen"}},
        {"go", {"go", "went", "gone"}},
        {"be", {"be", "am", "is", "are", "was", "were", "been", "being"}},
        {"have", {"have", "has", "had", "having"}},
        {"do", {"do", "does", "did", "done", "doing"}},
        {"good", {"good", "better", "best"}},
        {"bad", {"bad", "worse", "worst"}},
        {"far", {"far", "farther", "farthest", "further", "furthest"}}};
    std::map<std::string, std::string, std::less<>> m;
    // Inverts the lists into form to base, so went and gone both lead to go. A form listed under
    // two bases would keep the later one.
    for (const auto& [base, forms] : bases)
      for (const char* form : forms) m[form] = base;
    return m;
  }();
  return table;
}

// The returned pointer leads into the map, so it is valid only as long as the entry; both tables
// searched here are static.
template <typename Map>
const std::string* find(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool _anyVariantEqual(const std::vector<PhonemeVariant>& a, const std::vector<PhonemeVariant>& b) {
  for (const auto& x : a)
    if (std::find(b.begin(), b.end(), x) != b.end()) return true;
  return false;
}

// The target (b) sounds like the learner's word (a) plus final consonants only.
bool _isConsonantTailSwallowed(const std::vector<PhonemeVariant>& word, const std::vector<PhonemeVariant>& target) {
  for (const auto& x : target)
    for (const auto& y : word) {
      // The length test also keeps std::equal, which is given no end for x, from reading past it.
      if (y.size() >= x.size() || !std::equal(y.begin(), y.end(), x.begin())) continue;
      // The rest of the target must hold no vowel: one added t sound passes, an added syllable
      // does not.
      if (std::none_of(x.begin() + static_cast<std::ptrdiff_t>(y.size()), x.end(), PhonemeUtil::isVowel)) return true;
    }
  return false;
}

}  // namespace

const char* toString(WordFormRelation relation) {
  switch (relation) {
    case WordFormRelation::same: return "same";
    case WordFormRelation::sameSound: return "sameSound";
    case WordFormRelation::swallowedTail: return "swallowedTail";
    case WordFormRelation::differentForm: return "differentForm";
    case WordFormRelation::unrelated: return "unrelated";
  }
  return "unrelated";
}

// Turns don't into dont; a text without letters a–z becomes empty, which judge reports as
// unrelated.
std::string WordFormJudge::_normalize(std::string_view word) {
  std::string out;
  for (char c : text::toLower(word))
    if (c >= 'a' && c <= 'z') out.push_back(c);
  return out;
}

bool WordFormJudge::_isSameStem(const std::string& a, const std::string& b) {
  const std::string* baseA = find(irregularForms(), a);
  const std::string* baseB = find(irregularForms(), b);
  if (baseA && baseB && *baseA == *baseB) return true;
  if (isSameWordFamily(a, b)) return true;
  // Last resort is the common prefix: decide and decision share deci, leaving 2 and 4 letters, so
  // they pass. When the shorter word has under 4 letters, all of it must be the prefix, as with
  // run and runner.
  const std::size_t k = std::min(a.size(), b.size());
  std::size_t p = 0;
  while (p < k && a[p] == b[p]) ++p;
  return p >= std::min<std::size_t>(4, k) && a.size() - p <= 4 && b.size() - p <= 4;
}

Task<WordFormRelation> WordFormJudge::judge(std::string word, std::string other) {
  return judge(PhonemeUtil::dictionary(), std::move(word), std::move(other));
}

// The dictionary is a reference used across suspensions, so it must outlive the task; the words
// are taken by value and live in the coroutine.
Task<WordFormRelation> WordFormJudge::judge(PhonemeDictionary& dictionary, std::string word, std::string other) {
  const std::string a = _normalize(word);
  const std::string b = _normalize(other);
  if (a.empty() || b.empty()) co_return WordFormRelation::unrelated;
  if (a == b) co_return WordFormRelation::same;
  const std::string* canonicalA = find(spellingVariants(), a);
  const std::string* canonicalB = find(spellingVariants(), b);
  if (canonicalA && canonicalB && *canonicalA == *canonicalB) co_return WordFormRelation::sameSound;
  const std::vector<PhonemeVariant> va = co_await dictionary.lookup(a);
  const std::vector<PhonemeVariant> vb = co_await dictionary.lookup(b);
  // Two forms of one stem also end here as unrelated when either has no pronunciation.
  if (va.empty() || vb.empty()) co_return WordFormRelation::unrelated;
  if (_anyVariantEqual(va, vb)) co_return WordFormRelation::sameSound;
  // Direction matters: walk for the target walked can be a swallowed tail, but walked for the
  // target walk cannot.
  if (_isSameStem(a, b))
    co_return _isConsonantTailSwallowed(va, vb) ? WordFormRelation::swallowedTail : WordFormRelation::differentForm;
  co_return WordFormRelation::unrelated;
}

}  // namespace vokra
