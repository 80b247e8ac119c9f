#pragma once
// The spellings a typed or tapped word may stand for: its base forms with common inflections taken off
// (studies → study, stopped → stop, happiest → happy), and each of them in the case variants a word
// list may store it in.

#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// The spelling itself first, then the bases its ending suggests, each once and never empty. Endings
// match case-sensitively and are tried on the spelling as given, not on earlier results.
std::vector<std::string> spellBaseCandidates(std::string_view spell);

// For each base candidate: itself, lower case, upper case, capitalised; each once and never empty.
std::vector<std::string> spellMatchVariants(std::string_view spell);

// A tapped or typed token without the punctuation around it: trailing , ? . " ' ) ” ： : ; ! ， 。 ； ！ ？ ）
// and leading " ' “ ” ‘ ’ ( are removed, after trimming. A token with an inner blank is returned as given.
std::string purifySpell(std::string_view token);

// First character upper-cased, the rest lower-cased.
std::string capitalized(std::string_view text);

}  // namespace vokra
