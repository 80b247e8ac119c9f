#pragma once
// The search box's candidate list: words whose spelling equals, begins with or contains the typed
// text, and, for a text that is not plain ASCII, words whose meaning does; ranked in that order, at
// most 30 by spelling and 50 in all, read from the local database only. Spellings and meanings are
// searched in in-memory indexes built off the UI thread and rebuilt when their table changes; until an
// index is current, in SQL.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/services/word/text_search_index.h"
#include "app/services/word/word_sources.h"
#include "engine/async/task.h"

namespace vokra {

// Each word once, in the order first found.
struct WordCandidates {
  std::unordered_map<std::string, Word> words;
  std::vector<std::string> order;

  std::size_t size() const { return order.size(); }
  // Adds the word unless it is a candidate already.
  void add(Word word);
};

class LocalWordCache {
 public:
  static constexpr std::size_t kExactLimit = 5;
  static constexpr std::size_t kPrefixLimit = 25;
  static constexpr std::size_t kSpellingCap = 30;
  static constexpr std::size_t kMeaningCap = 50;

  // How the stages that scan a column read: its index once it is current (SQL until then), or SQL only.
  enum class IndexUse { whenReady, sqlOnly };
  // The columns held in memory: the words' spellings, the meanings of every book.
  enum class SearchColumn { spellings, meanings };
  explicit LocalWordCache(WordSources sources, IndexUse indexUse = IndexUse::whenReady);
  LocalWordCache(const LocalWordCache&) = delete;
  LocalWordCache& operator=(const LocalWordCache&) = delete;

  // The process's instance: the one installed, else one over the app's sources made on first use.
  static LocalWordCache& instance();
  static void install(std::shared_ptr<LocalWordCache> cache);

  // The words matching the query as typed, in candidate order, with their meanings (see
  // _candidateMeanings) for the user logged in when the search started. Empty for an empty query,
  // when nothing matches, or on a database failure (reported to the error handling).
  Task<std::vector<WordVo>> fuzzySearchWord(std::string query);

  // Starts building the indexes in the background over connections of their own (after the first
  // frame); nothing for one that is current or being built, or for a database without a file.
  Task<void> warmSearchIndexes();
  // Builds the indexes now, on this thread, over the shared connection.
  Task<void> buildSearchIndexesNow();
  // The column's index when it is current for the shared database, else null (a build is started);
  // always null for SQL only.
  Task<std::shared_ptr<const TextSearchIndex>> currentIndex(SearchColumn column);

 private:
  friend struct LocalWordCacheProbe;
  // The search results of the candidates in the given order; empty on a database failure (reported).
  Task<std::vector<WordVo>> _batchBuildWordVos(std::unordered_map<std::string, Word> words,
                                               std::vector<std::string> order, std::optional<std::string> userId);
  // The candidates of the query's stages; database failures reach the caller. An empty query asks
  // nothing.
  Task<WordCandidates> _searchCandidates(std::string query);
  // The candidates' meanings: those of the user's learning books (uncut) where a word has any, else
  // its common meanings cut to the display limit; an empty list for a word without.
  Task<std::map<std::string, std::vector<MeaningItem>>> _candidateMeanings(std::vector<std::string> wordIds,
                                                                           std::optional<std::string> userId);
  // Both, lower-cased and trimmed, are equal.
  static bool _isTargetSpell(std::string_view spell, std::string_view query);

  struct IndexSlot;
  WordSources _sources;
  IndexUse _indexUse;
  std::array<std::shared_ptr<IndexSlot>, 2> _indexes;
};

}  // namespace vokra
