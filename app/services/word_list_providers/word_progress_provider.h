#pragma once
// The progress bar of a row: its value read from the row's source item, and the list's maximum.

#include <any>
#include <memory>

#include "app/services/word_list_providers/word_list_sources.h"

namespace vokra {

class WordProgressProvider {
 public:
  virtual ~WordProgressProvider() = default;
  virtual double getWordProgress(const std::any& sourceItem) const = 0;
  virtual double getWordProgressMax() const = 0;
};

// The measure of the sources' table. Stability is read from a LearningWordVo source item (held by
// value); any other item, or one without stability, gives 0.
std::shared_ptr<WordProgressProvider> progressProviderFor(WordListSourceKind kind);

}  // namespace vokra
