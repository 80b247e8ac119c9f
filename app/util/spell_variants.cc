/*
 * Cleans a tapped token and guesses which dictionary spellings it may stand for.
 * spellBaseCandidates takes inflection endings off by table, and spellMatchVariants expands each
 * candidate into its case forms. The results are guesses, not checked words, and their order
 * matters: the spelling as given comes first, and addOnce keeps the first place of a duplicate.
 */
#include "app/util/spell_variants.h"

#include <glib.h>

#include <algorithm>
#include <initializer_list>

#include "app/util/text.h"

namespace vokra {

namespace {

void addOnce(std::vector<std::string>& list, std::string text) {
  if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(std::move(text));
}

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

// An inflection ending: taken off (and replaced) when the spelling has more than `minLength` characters.
struct Ending {
  std::string_view suffix;
  std::size_t minLength;
  std::string_view replacement;  // the y of "ies" → "y"
  bool stemForms;                // also stem + "e" and a doubled final consonant undone
};

// Every matching row adds candidates, not just the first: "cities" yields "city", "citi" and
// "citie", in table order.
constexpr Ending kEndings[] = {
    {"'s", 2, "", false},  {"ies", 4, "y", false}, {"es", 3, "", false},  {"s", 2, "", false},
    {"ied", 4, "y", false}, {"ed", 3, "", true},   {"ing", 4, "", true},  {"iest", 5, "y", false},
    {"est", 4, "", true},  {"ier", 4, "y", false}, {"er", 3, "", true},
};

// The first UTF-8 character of a non-empty valid text, and the last.
std::string_view firstCharacter(std::string_view text) {
  return text.substr(0, static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
}
std::string_view lastCharacter(std::string_view text) {
  const char* last = g_utf8_find_prev_char(text.data(), text.data() + text.size());
  return text.substr(static_cast<std::size_t>(last - text.data()));
}

bool isOneOf(std::string_view c, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

}  // namespace

std::string purifySpell(std::string_view token) {
  std::string text = text::trim(token);
  // A token with a blank inside is returned exactly as given, without even the trimming.
  if (text.find(' ') != std::string::npos) return std::string(token);
  // The character helpers below step through UTF-8 and need valid text; they also need it
  // non-empty, hence the test that opens each loop condition.
  text = text::validUtf8(text);
  std::string_view rest = text;
  while (!rest.empty() && isOneOf(lastCharacter(rest), {",", "?", ".", "\"", "'", ")", "”", "：", ":", ";", "!", "，",
                                                         "。", "；", "！", "？", "）"})) {
    rest.remove_suffix(lastCharacter(rest).size());
  }
  while (!rest.empty() && isOneOf(firstCharacter(rest), {"\"", "'", "“", "”", "‘", "’", "("})) {
    rest.remove_prefix(firstCharacter(rest).size());
  }
  return std::string(rest);
}

std::vector<std::string> spellBaseCandidates(std::string_view spell) {
  std::vector<std::string> out{std::string(spell)};
  const std::size_t length = characterCount(spell);
  for (const Ending& e : kEndings) {
    // The length must exceed the minimum, so "sing", with 4 characters, keeps its "ing".
    if (length <= e.minLength || !spell.ends_with(e.suffix)) continue;
    const std::string stem(spell.substr(0, spell.size() - e.suffix.size()));
    addOnce(out, stem + std::string(e.replacement));
    if (!e.stemForms) continue;
    addOnce(out, stem + "e");
    // From "running" the stem "runn" is added first, then "runne", and here "run".
    if (stem.size() >= 2 && stem[stem.size() - 1] == stem[stem.size() - 2]) addOnce(out, stem.substr(0, stem.size() - 1));
  }
  return out;
}

std::string capitalized(std::string_view text) {
  if (text.empty()) return {};
  const std::string valid = text::validUtf8(text);
  const char* second = g_utf8_next_char(valid.c_str());
  // Splitting at the first character's byte length keeps a multi-byte initial whole. "hELLO"
  // becomes "Hello".
  const auto firstLength = static_cast<std::size_t>(second - valid.c_str());
  return text::toUpper(std::string_view(valid).substr(0, firstLength)) +
         text::toLower(std::string_view(valid).substr(firstLength));
}

// "Cats" gives "Cats", "cats", "CATS", then "Cat", "cat", "CAT"; the capitalized forms repeat
// earlier entries and are dropped. An empty spelling gives an empty list, since addOnce skips
// empty texts.
std::vector<std::string> spellMatchVariants(std::string_view spell) {
  std::vector<std::string> out;
  for (const std::string& base : spellBaseCandidates(spell)) {
    addOnce(out, base);
    addOnce(out, text::toLower(base));
    addOnce(out, text::toUpper(base));
    addOnce(out, capitalized(base));
  }
  return out;
}

}  // namespace vokra
