/*
 * Holds one constant table with the fixed traits of each list kind, and forms bookmark names from
 * it. For dict, batch and bucket the table has only a stem; the functions below append an id or
 * number, so each book, batch or bucket keeps its own bookmark.
 */
#include "app/services/word_list_providers/word_list_sources.h"

namespace vokra {

namespace source_table {
using K = WordListSourceKind;
using M = WordProgressMeasure;
// kind, bookmark name, progress, maximum, browse only, no sort option, no status filter, leaves on change
constexpr std::array<WordListSourceTraits, 12> kSources{{
    {K::dict, "dict_", M::zero, 100, false, false, false, false},
    {K::mastered, "mastered_words_list", M::full, 5, false, false, true, true},
    {K::learning, "learning_words_list", M::stability, 120, false, false, true, true},
    {K::today, "today_words_list", M::stability, 120, false, false, true, true},
    {K::todayNew, "today_new_words_list", M::stability, 120, false, false, true, true},
    {K::todayOld, "today_old_words_list", M::stability, 120, false, false, true, true},
    {K::batch, book_mark_names::kBatchStem, M::stability, 120, false, false, true, true},
    {K::bucket, "bucket_words_list_", M::stability, 120, false, false, true, true},
    {K::wrong, "wrong_words_list", M::zero, 5, false, false, true, true},
    {K::difficult, "difficult_words_list", M::zero, 5, false, false, true, true},
    {K::confusable, "confusable_words_list", M::zero, 100, true, true, true, true},
    {K::rootFamily, "root_family_words_list", M::zero, 100, true, true, true, true},
}};
}  // namespace source_table

const std::array<WordListSourceTraits, 12>& wordListSources() { return source_table::kSources; }

// The kind's numeric value is the index and no row is searched for, so the rows must stand in the
// order of the enum's values.
const WordListSourceTraits& traitsOf(WordListSourceKind kind) {
  return source_table::kSources[static_cast<std::size_t>(kind)];
}

namespace book_mark_names {

std::string dict(std::string_view bookId) {
  // Book "42" gives "dict_42_words_list".
  return traitsOf(WordListSourceKind::dict).bookMarkName + std::string(bookId) + "_words_list";
}

std::string batch(std::int64_t batchId, std::int64_t index) {
  // Batch 7 with index 2 gives the stem followed by "_7_2".
  return std::string(kBatchStem) + "_" + std::to_string(batchId) + "_" + std::to_string(index);
}

// Bucket 3 gives "bucket_words_list_3"; the stem already ends in an underscore, so none is added.
std::string bucket(int bucket) { return traitsOf(WordListSourceKind::bucket).bookMarkName + std::to_string(bucket); }

std::string wrong(bool history) {
  const std::string today = traitsOf(WordListSourceKind::wrong).bookMarkName;
  // The history list gets "history_wrong_words_list", so its bookmark stays apart from today's.
  return history ? "history_" + today : today;
}

}  // namespace book_mark_names

}  // namespace vokra
