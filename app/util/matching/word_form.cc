/*
 * Decides by spelling whether two English words belong together: each word is turned into a set of
 * candidate stems, and the words match when the two sets share an entry. The stems need not be
 * real words, since they are only compared with each other. Both public checks trim and lower-case
 * first, and the wider family check tries the inflection check before its own repeated stripping.
 * Nothing is kept between calls.
 */
#include "app/util/matching/word_form.h"

#include <array>
#include <vector>

#include "app/util/text.h"

namespace vokra {

namespace {

constexpr std::array<std::string_view, 28> kFamilySuffixes = {
    "ation", "ness", "ment", "ance", "ence", "able", "ible", "ity", "ive", "ous", "ful", "less", "ish", "ism",
    "ist",   "ize",  "ify",  "ion",  "al",   "ic",   "ly",   "er",  "or",  "ant", "ent", "age",  "ary", "ery"};

std::string dropEnd(std::string_view s, std::size_t n) { return std::string(s.substr(0, s.size() - n)); }

bool _isPlainWord(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Undoes consonant doubling, as in stopp to stop; a doubled vowel, as in agree, stays.
std::string _unDouble(const std::string& s) {
  const std::size_t n = s.size();
  if (n > 2 && s[n - 1] == s[n - 2] && !isVowelLetter(s[n - 1])) return s.substr(0, n - 1);
  return s;
}

std::string _normalizeSpelling(const std::string& w) {
  if (w.ends_with("ise")) return dropEnd(w, 3) + "ize";
  if (w.ends_with("yse")) return dropEnd(w, 3) + "yze";
  std::string out = w;
  for (std::size_t at = out.find("isat"); at != std::string::npos; at = out.find("isat", at + 4)) out[at + 1] = 'z';
  return out;
}

bool sharesEntry(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const std::string& s : a)
    if (b.count(s)) return true;
  return false;
}

}  // namespace

namespace word_form_detail {

// The word itself is always in the set, and several rules may add to it: running gives runn,
// runne, runny and run, while runs gives run, so the two share run.
std::set<std::string> _stems(const std::string& w) {
  std::set<std::string> stems{w};
  const auto add = [&](std::string form) {
    if (form.size() >= 3) stems.insert(std::move(form));
  };
  const std::size_t n = w.size();
  // The word ties has 4 letters, so it skips this rule and gets tie from the plain s rule below.
  if (w.ends_with("ies") && n >= 5) add(dropEnd(w, 3) + "y");
  if (w.ends_with("es") && !w.ends_with("ies")) {
    for (std::string_view e : {"ses", "xes", "zes", "ches", "shes", "oes"})
      if (w.ends_with(e)) {
        add(dropEnd(w, 2));
        break;
      }
  }
  if (w.ends_with("s") && !w.ends_with("ss")) add(dropEnd(w, 1));
  if (w.ends_with("ied") && n >= 5) add(dropEnd(w, 3) + "y");
  if (w.ends_with("ed") && n >= 4) {
    const std::string s = dropEnd(w, 2);
    add(s);
    add(s + "e");
    add(_unDouble(s));
  }
  if (w.ends_with("ing") && n >= 5) {
    const std::string s = dropEnd(w, 3);
    add(s);
    add(s + "e");
    add(s + "y");
    add(_unDouble(s));
  }
  if (w.ends_with("ily") && n >= 5) add(dropEnd(w, 3) + "y");
  if (w.ends_with("ly") && n >= 4) {
    const std::string s = dropEnd(w, 2);
    add(s);
    // Brings true back from truly; the length test keeps the word "only" from yielding "one".
    if (s.size() >= 3) add(s + "e");
  }
  if (w.ends_with("iest") && n >= 6) add(dropEnd(w, 4) + "y");
  if (w.ends_with("ier") && n >= 5) add(dropEnd(w, 3) + "y");
  if (w.ends_with("est") && n >= 5) add(dropEnd(w, 3));
  if (w.ends_with("er") && n >= 4) add(dropEnd(w, 2));
  return stems;
}

// Works through a stack of remainders, stripping each again until it is under 5 letters or already
// seen. For example, happiness loses ness and gives happi, and happy gives happi by the y to i
// step, so they match.
std::set<std::string> _familyStems(const std::string& w) {
  std::set<std::string> stems;
  std::vector<std::string> stack{_normalizeSpelling(w)};
  while (!stack.empty()) {
    std::string f = std::move(stack.back());
    stack.pop_back();
    // The seen test also ends the loop, because _unDouble hands f back unchanged when nothing is
    // doubled.
    if (f.size() < 5 || stems.count(f)) continue;
    stems.insert(f);
    if (f.ends_with("y")) stack.push_back(dropEnd(f, 1) + "i");
    if (f.ends_with("e")) stack.push_back(dropEnd(f, 1));
    stack.push_back(_unDouble(f));
    if (f.ends_with("iz")) stack.push_back(dropEnd(f, 2));
    for (std::string_view suffix : kFamilySuffixes)
      if (f.ends_with(suffix)) stack.push_back(dropEnd(f, suffix.size()));
  }
  return stems;
}

}  // namespace word_form_detail

bool isSameWordForm(std::string_view a, std::string_view b) {
  const std::string x = text::toLower(text::trim(a));
  const std::string y = text::toLower(text::trim(b));
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  // Comes after the equality test, so don't still matches itself, but no other word.
  if (!_isPlainWord(x) || !_isPlainWord(y)) return false;
  return sharesEntry(word_form_detail::_stems(x), word_form_detail::_stems(y));
}

bool isSameWordFamily(std::string_view a, std::string_view b) {
  const std::string x = text::toLower(text::trim(a));
  const std::string y = text::toLower(text::trim(b));
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  if (!_isPlainWord(x) || !_isPlainWord(y)) return false;
  if (isSameWordForm(x, y)) return true;
  return sharesEntry(word_form_detail::_familyStems(x), word_form_detail::_familyStems(y));
}

}  // namespace vokra
