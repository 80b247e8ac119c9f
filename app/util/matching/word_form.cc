#include "app/util/matching/word_form.h"

#include <array>
#include <vector>

#include "app/util/text.h"

namespace vokra {

namespace {

constexpr std::array<std::string_view, 28> kFamilySuffixes = {
    "ation", "ness", "ment", "ance", "ence", "able", "ible", "ity", "ive", "ous", "ful", "less", "ish", "ism",
    "ist",   "ize",  "ify",  "ion",  "al",   "ic",   "ly",   "er",  "or",  "ant", "ent", "age",  "ary", "ery"};

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string dropEnd(std::string_view s, std::size_t n) { return std::string(s.substr(0, s.size() - n)); }

bool _isPlainWord(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

std::string _unDouble(const std::string& s) {
  const std::size_t n = s.size();
  if (n > 2 && s[n - 1] == s[n - 2] && !isVowelLetter(s[n - 1])) return s.substr(0, n - 1);
  return s;
}

std::string _normalizeSpelling(const std::string& w) {
  if (endsWith(w, "ise")) return dropEnd(w, 3) + "ize";
  if (endsWith(w, "yse")) return dropEnd(w, 3) + "yze";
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

std::set<std::string> _stems(const std::string& w) {
  std::set<std::string> stems{w};
  const auto add = [&](std::string form) {
    if (form.size() >= 3) stems.insert(std::move(form));
  };
  const std::size_t n = w.size();
  if (endsWith(w, "ies") && n >= 5) add(dropEnd(w, 3) + "y");
  if (endsWith(w, "es") && !endsWith(w, "ies")) {
    for (std::string_view e : {"ses", "xes", "zes", "ches", "shes", "oes"})
      if (endsWith(w, e)) {
        add(dropEnd(w, 2));
        break;
      }
  }
  if (endsWith(w, "s") && !endsWith(w, "ss")) add(dropEnd(w, 1));
  if (endsWith(w, "ied") && n >= 5) add(dropEnd(w, 3) + "y");
  if (endsWith(w, "ed") && n >= 4) {
    const std::string s = dropEnd(w, 2);
    add(s);
    add(s + "e");
    add(_unDouble(s));
  }
  if (endsWith(w, "ing") && n >= 5) {
    const std::string s = dropEnd(w, 3);
    add(s);
    add(s + "e");
    add(s + "y");
    add(_unDouble(s));
  }
  if (endsWith(w, "ily") && n >= 5) add(dropEnd(w, 3) + "y");
  if (endsWith(w, "ly") && n >= 4) {
    const std::string s = dropEnd(w, 2);
    add(s);
    if (s.size() >= 3) add(s + "e");
  }
  if (endsWith(w, "iest") && n >= 6) add(dropEnd(w, 4) + "y");
  if (endsWith(w, "ier") && n >= 5) add(dropEnd(w, 3) + "y");
  if (endsWith(w, "est") && n >= 5) add(dropEnd(w, 3));
  if (endsWith(w, "er") && n >= 4) add(dropEnd(w, 2));
  return stems;
}

std::set<std::string> _familyStems(const std::string& w) {
  std::set<std::string> stems;
  std::vector<std::string> stack{_normalizeSpelling(w)};
  while (!stack.empty()) {
    std::string f = std::move(stack.back());
    stack.pop_back();
    if (f.size() < 5 || stems.count(f)) continue;
    stems.insert(f);
    if (endsWith(f, "y")) stack.push_back(dropEnd(f, 1) + "i");
    if (endsWith(f, "e")) stack.push_back(dropEnd(f, 1));
    stack.push_back(_unDouble(f));
    if (endsWith(f, "iz")) stack.push_back(dropEnd(f, 2));
    for (std::string_view suffix : kFamilySuffixes)
      if (endsWith(f, suffix)) stack.push_back(dropEnd(f, suffix.size()));
  }
  return stems;
}

}  // namespace word_form_detail

bool isSameWordForm(std::string_view a, std::string_view b) {
  const std::string x = text::toLower(text::trim(a));
  const std::string y = text::toLower(text::trim(b));
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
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
