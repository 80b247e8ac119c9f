#pragma once
// The twelve sources behind the word lists and what is fixed about each: the bookmark name (also the
// list's identity, from which the walkman rebuilds a source), the progress a row shows and its
// maximum, and the four flags the screen reads. One table; the sources read their values from it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vokra {

enum class WordListSourceKind {
  dict,
  mastered,
  learning,
  today,
  todayNew,
  todayOld,
  batch,
  bucket,
  wrong,
  difficult,
  confusable,
  rootFamily,
};

// What a row's progress is measured in.
enum class WordProgressMeasure {
  stability,  // the FSRS stability of the row's learning word, 0 without one
  full,       // always the maximum
  zero,       // always 0
};

struct WordListSourceTraits {
  WordListSourceKind kind;
  // The whole name, or the stem of names that carry an id: "dict_<book>_words_list",
  // "batch_word_list_<batch>_<index>", "bucket_words_list_<bucket>"; the wrong list's name for today's
  // words (the history list: "history_wrong_words_list").
  const char* bookMarkName;
  WordProgressMeasure progress;
  double progressMax;
  // The list can only be browsed: no batch selection, long press opens the word, no (un)mastering.
  bool isBrowseOnly;
  bool hideSortOption;
  // No status filter in the menu, and no status counts loaded.
  bool hideStatusFilter;
  // A word whose status changes leaves the list; else it stays while the filter shows its status.
  bool removesWordOnStatusChange;
};

// In the order of WordListSourceKind.
const std::array<WordListSourceTraits, 12>& wordListSources();
const WordListSourceTraits& traitsOf(WordListSourceKind kind);

namespace book_mark_names {
inline constexpr const char* kBatchStem = "batch_word_list";
std::string dict(std::string_view bookId);
// Without a current batch the list is the stem alone.
std::string batch(std::int64_t batchId, std::int64_t index);
std::string bucket(int bucket);
std::string wrong(bool history);
}  // namespace book_mark_names

}  // namespace vokra
