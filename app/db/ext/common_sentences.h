#pragma once
// Example sentences of the common dictionary for a meaning of another book, which has none of its own:
// the common meanings are ranked by how well they match the meaning's part of speech and text, and
// their sentences come by that rank, then by net votes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/tables/meanings.h"

namespace vokra {

// 20 when the part of speech matches (dots removed, blanks trimmed, case ignored); plus, for a
// non-empty meaning hint (trimmed, case ignored): 50 when equal, else 30 when one contains the other,
// else 1 per character of the hint (by code point, each occurrence) found anywhere in the meaning.
int commonMeaningScore(const MeaningItem& meaning, const std::optional<std::string>& partOfSpeechHint,
                       const std::optional<std::string>& meaningHint);

// By score descending, equal scores by popularity ascending (then as given). Without a non-empty hint
// the order is left as given.
std::vector<MeaningItem> rankCommonMeanings(std::vector<MeaningItem> meanings,
                                            const std::optional<std::string>& partOfSpeechHint,
                                            const std::optional<std::string>& meaningHint);

// By the rank of their meaning in `rankedMeanings` (999 for a meaning not there), then net votes
// (hand − foot) descending, then id ascending.
std::vector<Sentence> orderBySentenceRank(std::vector<Sentence> sentences, const std::vector<MeaningItem>& rankedMeanings);

}  // namespace vokra
