#pragma once
// The rows of a dictionary resource's records, for every writer of a resource (the import of a whole
// book, the repair that fetches a book's missing words). The writers differ only in what a record
// that lacks a field gets, so those defaults are parameters.

#include <optional>
#include <string>

#include "app/api/dict_res/dict_res.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/images.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"

namespace vokra::dict_res_rows {

struct Defaults {
  // A book's flags when its record lacks them; unset: derived from the book's name and owner.
  std::optional<bool> editable;
  std::optional<bool> deletable;
  // The owner and author of meanings, sentences and images whose record lacks them.
  std::string ownerId;
};

Dict rowOf(DictDto&& d, const Defaults& defaults);
// Throws std::invalid_argument when the embedding is not Base64; an embedding of another length than
// 256 bytes is left out (logged).
Word rowOf(WordDto&& w, const Defaults& defaults);
DictWord rowOf(DictWordDto&& d, const Defaults& defaults);
MeaningItem rowOf(MeaningItemDto&& m, const Defaults& defaults);
WordImage rowOf(WordImageDto&& i, const Defaults& defaults);
SimilarWord rowOf(SimilarWordDto&& s, const Defaults& defaults);
Synonym rowOf(SynonymDto&& s, const Defaults& defaults);
Sentence rowOf(SentenceDto&& s, const Defaults& defaults);
WordCoreImage rowOf(WordCoreImageDto&& c, const Defaults& defaults);
Cigen rowOf(CigenDto&& c, const Defaults& defaults);
CigenWordLink rowOf(CigenWordLinkDto&& l, const Defaults& defaults);

}  // namespace vokra::dict_res_rows
