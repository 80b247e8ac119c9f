#pragma once
// Whether two English words are forms of one word, or of one word family, by spelling alone.
//
// Forms: the inflection stems of both words (plural, past, -ing, -ly, comparative and superlative
// endings undone, doubled consonants undoubled) share an entry. Family: besides that, the family stems
// (derivational endings such as -ation, -ness, -ful stripped repeatedly, -ise spelt -ize) share an entry
// of at least 5 letters. Only plain words of the letters a–z take part.

#include <set>
#include <string>
#include <string_view>

namespace vokra {

bool isSameWordForm(std::string_view a, std::string_view b);
bool isSameWordFamily(std::string_view a, std::string_view b);

namespace word_form_detail {
std::set<std::string> _stems(const std::string& word);
std::set<std::string> _familyStems(const std::string& word);
}  // namespace word_form_detail

}  // namespace vokra
