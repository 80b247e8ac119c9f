#pragma once
// A word's meanings as shown: merged into one item per part of speech and rendered as short lines;
// and its example sentences, loaded from the local database on demand and kept on the meaning items,
// borrowing the common dictionary's sentences for a meaning that has none.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

// New items, one per part of speech (see app/util/meaning_merge.h); the word's own are not changed.
// Merged items have no id, book, synonyms or sentences.
std::vector<MeaningItemVo> getMergedMeaningItems(const WordVo& word);
// The merged meanings' lines; without meaning items the word's `meaningStr`, else the empty text.
std::string getMeaningStr(const WordVo& word);
// The sentences already loaded on the word's meaning items, in item order; reads nothing.
std::vector<SentenceVo> loadedSentences(const WordVo& word);

class WordSentences {
 public:
  explicit WordSentences(std::function<std::shared_ptr<MyDatabase>()> database);

  // The meaning's sentences, else (for a meaning outside the common dictionary) the common
  // dictionary's sentences of the word marked as fallback. Empty for an item without id. None when
  // the database failed (logged at debug level), so that the caller does not keep an empty list.
  Task<std::optional<std::vector<SentenceVo>>> meaningItemSentences(MeaningItemVo item);
  // Loads the items whose sentences are absent, keeps what loaded on them, and returns all sentences
  // in item order. A failed item stays unloaded and is asked again next time.
  Task<std::vector<SentenceVo>> getSentences(WordVo& word);
  // Loaded the same way; the first sentence of every meaning, then the second of every meaning, ...
  Task<std::vector<SentenceVo>> getBalancedSentences(WordVo& word);

 private:
  Task<void> loadMissing(WordVo& word);

  std::function<std::shared_ptr<MyDatabase>()> _database;
};

// Round-robin over the lists: element 0 of each non-empty list in order, then element 1, ...
template <class T>
std::vector<T> interleave(const std::vector<std::vector<T>>& lists) {
  std::vector<T> out;
  std::size_t longest = 0;
  for (const auto& l : lists) longest = std::max(longest, l.size());
  for (std::size_t i = 0; i < longest; ++i)
    for (const auto& l : lists)
      if (i < l.size()) out.push_back(l[i]);
  return out;
}

}  // namespace vokra
