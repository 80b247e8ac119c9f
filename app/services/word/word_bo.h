#pragma once
// The word business object: every read of words, meanings and word roots that the screens and the
// study logic make, on the local database only. One process-wide instance, made over the app's
// sources at start-up; tests make their own over theirs.
//
// Lookups and batch reads hand database failures to the error handling and answer empty; the
// operations whose failure matters to the caller let it through (said at each).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "app/api/result.h"
#include "app/api/word_status_filter.h"
#include "app/api/vo/learning_vo.h"
#include "app/api/vo/word_vo.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/services/word/custom_word_types.h"
#include "app/util/completion.h"
#include "app/services/word/confusable_sort.h"
#include "app/services/word/missing_common_meaning.h"
#include "app/services/word/root_families.h"
#include "app/services/word/word_list_types.h"
#include "app/services/word/word_sources.h"
#include "engine/async/task.h"

namespace vokra {

struct Dict;
struct User;
struct UserWrongWord;
class MyDatabase;
struct Word;
struct WordImage;
namespace list_sql {
struct LearningList;
}

// One word of a root's expansion on the word detail screen.
struct CigenExpandedWord {
  WordVo word;  // id, spell, short description (the link's explanation or the first meanings), popularity
  bool isKnown = false;
  std::string rootLabel;
  std::string rootMeaning;
};

class WordBo {
 public:
  explicit WordBo(WordSources sources);
  WordBo(const WordBo&) = delete;
  WordBo& operator=(const WordBo&) = delete;

  // The process's instance: the one installed, else one over the app's sources made on first use.
  static WordBo& instance();
  static void install(std::shared_ptr<WordBo> bo);

  const WordSources& sources() const { return _sources; }

  // ---- learning status
  // Per distinct id: true mastered, false learning, none neither. Database failures reach the caller.
  Task<std::map<std::string, std::optional<bool>>> getWordsLearningStatusBatch(std::string userId,
                                                                                std::vector<std::string> wordIds);

  // ---- meanings (rows ascending by popularity)
  // The first source that has meanings: the priority books, then with their base books; the user's
  // learning books with their base books; the common dictionary cut to the display limit. Throws
  // MissingCommonMeaningException (logged) when no source has any.
  Task<std::vector<MeaningItem>> getWordMeaningItems(std::string wordId, std::optional<std::string> userId,
                                                     std::optional<std::vector<std::string>> priorityDictIds = {});
  // The same for many words with a fixed number of queries; a key for every input id, an empty list
  // for a word without meanings. Priority books are read together with their base books.
  Task<std::map<std::string, std::vector<MeaningItem>>> getWordMeaningItemsBatch(
      std::vector<std::string> wordIds, std::optional<std::string> userId,
      std::optional<std::vector<std::string>> priorityDictIds = {});
  // Learning books with their base books, else the common meanings cut to the limit; throws for the
  // first word without either.
  Task<std::map<std::string, std::vector<MeaningItem>>> getConfusableMeaningsInBatch(std::vector<std::string> wordIds,
                                                                                     std::string userId);
  // What asking the batch above for each word alone gives: the words with meanings, each missing one
  // logged and left out, a word whose own read fails left out. The tables are read once for all.
  Task<std::map<std::string, std::vector<MeaningItem>>> getConfusableMeaningsEach(std::vector<std::string> wordIds,
                                                                                  std::string userId);
  // The books followed by their (non-empty) base books, each once.
  Task<std::vector<std::string>> expandDictIdsWithBase(std::vector<std::string> dictIds);

  template <class T>
  static std::vector<T> applyMeaningDisplayLimit(std::vector<T> list, int limit) {
    if (limit > 0 && list.size() > static_cast<std::size_t>(limit)) list.resize(static_cast<std::size_t>(limit));
    return list;
  }
  // The same groups, looked up by word id.
  static std::unordered_map<std::string, std::vector<MeaningItem>> meaningItemsByWord(std::vector<MeaningItem> rows);

  // getWordMeaningItems without priority books, as value objects.
  Task<std::vector<MeaningItemVo>> getMeaningItemsForWord(std::string wordId, std::optional<std::string> userId);

  // ---- lookups (empty results on any failure, reported to the error handling)
  // The full word: meanings for the user or the priority books (else the common ones) with their
  // sentences, similar words, visible images, root links and the user's flags.
  Task<SearchWordResult> searchWordById(std::string wordId, std::optional<std::string> userId,
                                        std::optional<std::vector<std::string>> priorityDictIds = {});
  // The word as typed or tapped: bases and case variants of the cleaned spelling, then its normalised
  // spelling; meanings for the refreshed logged-in user, no sentences or similar words.
  Task<SearchWordResult> searchWordLocalOnly(std::string spell);
  // Image rows the current user may see: approved or unreviewed ones, and pending ones of their own.
  static bool isImageVisible(const WordImage& image, const std::optional<std::string>& currentUserId);
  // The builders of Word rows: the full word, a similar word, a search result.
  static WordVo fullWordVo(const Word& word);
  static WordVo similarWordVo(const Word& word);
  static WordVo searchWordVo(const Word& word);

  // ---- spellings
  // Trimmed lower-case spelling → id of the first of its variants that a word has; unmatched ones are
  // left out. Database failures reach the caller.
  Task<std::map<std::string, std::string>> matchWordIdsBySpells(std::vector<std::string> spells);
  // The word spelt exactly so. Two words of that spelling: the first of them.
  Task<std::optional<Word>> wordBySpell(std::string spell);

  // ---- root families
  // Database failures reach the caller; the cached families stay as they were.
  Task<std::vector<RootFamilyGroup>> getRootFamilyGroups(std::string userId);
  Task<std::size_t> getRootFamilyGroupCount(std::string userId);
  Task<std::map<std::string, std::string>> getRootFamilySpellMap(std::string userId);
  // All words of the root, the current word first, then the learner's known ones, then the rest, each
  // class by popularity value. Database failures reach the caller.
  Task<std::vector<CigenExpandedWord>> getCigenExpandedWords(std::string rootId, std::optional<std::string> userId,
                                                             std::optional<std::string> currentWordId);

  // ---- the learner's own books (custom_books.cc); writes request a sync when they finish
  // At most 30 books besides the two reserved ones, names unique per owner.
  Task<Result<std::string>> createCustomDict(std::string name, std::string userId);
  // Every book of the user, reserved ones included, newest first; stale word counts are repaired.
  Task<std::vector<DictVo>> getCustomDicts(std::string userId);
  static bool isSystemOwnedDictName(std::string_view name);
  // Refuses reserved and undeletable books; takes the book's meanings, words, study choices and
  // bookmarks with it, all in one transaction.
  Task<Result<void>> deleteCustomDict(std::string dictId);
  // Cached for the process once found.
  Task<std::optional<Dict>> getDict(std::string dictId);
  // The logged-in user's "生词本"; throws without a user or without the book.
  Task<DictVo> getRawWordDict();
  // Adds the word of that exact spelling to "生词本", taking it out of "已掌握".
  Task<Result<DictWordVo>> addRawWord(std::string spell);
  Task<Result<void>> deleteRawWord(std::string wordId);
  // Only the owner of the book or an inputor may change it.
  Task<Result<void>> removeWordFromDict(std::string dictId, std::string wordId, std::string userId);
  Task<Result<void>> addWordToCustomDict(std::string dictId, std::string wordId);
  // Book bookmarks seen this run, per user and bookmark name: a name alone would hand one learner's
  // position to the next one who logs in.
  std::optional<BookMarkVo> getBookmarkFromCache(const std::string& userId, const std::string& name) const;
  void updateBookmarkCache(const std::string& userId, const std::string& name, BookMarkVo mark);

  // ---- wrong and mastered words (wrong_mastered_words.cc)
  // The lists answer empty on any failure (logged).
  Task<std::vector<WordVo>> getAnswerWrongWords(std::string userId);
  Task<std::vector<WordVo>> getHistoryWrongWords(std::string userId);
  Task<std::vector<WordVo>> getDifficultWords(std::string userId);
  Task<WrongWordsCounts> getWrongWordsCounts(std::string userId);
  // 1-based place of the word in today's list or the wrong-word book; -1 when it is not there.
  Task<Result<std::int64_t>> getWrongWordOrder(std::string spell, std::string userId, bool isHistory);
  Task<Result<bool>> removeWrongWord(std::string userId, std::string wordId);
  // Rebuilds the wrong-word rows from the learning logs once per user.
  Task<void> backfillWrongWordsIfNeeded(std::string userId);
  Task<Result<void>> setLearningWordAsMastered(std::string userId, std::string wordId);
  Task<Result<std::int64_t>> setWordsAsMastered(std::string userId, std::vector<std::string> wordIds);
  Task<Result<std::int64_t>> unmasterWords(std::string userId, std::vector<std::string> wordIds);
  // Failures reach the caller.
  Task<Result<void>> deleteMasteredWord(std::string userId, std::string wordId);

  // ---- a book's own meanings and imports (word_import.cc)
  static std::vector<MeaningItem> buildCustomMeaningItems(const std::string& dictId,
                                                          const std::vector<MeaningUpdateItem>& items,
                                                          const DateTime& now, const std::string& ownerId,
                                                          const std::string& wordId);
  Task<Result<void>> updateMeaningForCustomDict(std::string dictId, std::string wordId,
                                                std::vector<MeaningUpdateItem> items);
  Task<Result<void>> deleteMeaningForCustomDict(std::string dictId, std::string wordId);
  // All or nothing; a word named twice is taken once.
  Task<Result<DictImportStats>> addWordsToCustomDict(std::string dictId, std::vector<DictWordImportItem> items,
                                                     bool updateMeanings = false);

  // ---- a learner's own spelling (custom_spelling.cc)
  // Renames the user's own word, or merges it into the other word of the new spelling; data = the id
  // of the word that carries the spelling. Failures inside the write reach the caller.
  Task<Result<std::string>> changeCustomWordSpell(std::string wordId, std::string newSpell);
  // ---- positions in the learner's lists: 1-based, -1 when the word is not in the list, under the
  // order in which the list is paged; failures become a failed result with the message
  // "查询单词位置失败: <error>" ("用户不存在" for an unknown user where the list needs the user row).
  Task<Result<int>> getLearningWordOrder(std::string spell, std::string userId);
  Task<Result<int>> getTodayWordOrder(std::string spell, std::string userId);
  Task<Result<int>> getTodayNewWordOrder(std::string spell, std::string userId);
  Task<Result<int>> getTodayOldWordOrder(std::string spell, std::string userId);
  // Code "200", never fails.
  Task<Result<int>> getMasteredWordOrder(std::string spell, std::string userId);
  // Under the book page's sort code and status filter.
  Task<Result<int>> getDictWordOrder(std::string dictId, std::string spell, std::string sortAlg,
                                     std::optional<WordStatusFilter> statusFilter = std::nullopt,
                                     std::optional<std::string> userId = std::nullopt);
  // A spelling not in the bucket is the failed result "未找到单词"; failures of the bucket (an unknown
  // user) reach the caller.
  Task<Result<int>> getLearningWordInBucketOrder(std::string spell, int bucket, std::string userId);

  // ---- the built-in word lists and their pages (word_lists.cc)
  // The eleven lists with their word counts for the logged-in user, in their fixed order.
  Task<Result<std::vector<WordList>>> getWordLists();
  // The same without waiting on a grouping: "形近词" and "同根词" are listed only when their groups are
  // known for the tables as they are now, and left out while they would have to be worked out.
  Task<Result<std::vector<WordList>>> getKnownWordLists();
  // "形近词" and "同根词", working their groups out where needed.
  Task<Result<std::vector<WordList>>> getGroupedWordLists();
  // Pages of the user's study rows. An unknown user throws "用户不存在"; other failures are reported as
  // database errors and thrown again.
  Task<PagedResults<LearningWordVo>> getTodayWordsForAPage(int from, int count, std::string userId);
  Task<PagedResults<LearningWordVo>> getTodayNewWordsForAPage(int from, int count, std::string userId);
  Task<PagedResults<LearningWordVo>> getTodayOldWordsForAPage(int from, int count, std::string userId);
  Task<PagedResults<LearningWordVo>> getLearningWordsForAPage(int from, int count, std::string userId);
  // The logged-in user's mastered words by their place in "已掌握"; empty on any failure (logged).
  Task<PagedResults<MasteredWordVo>> getMasteredWordsForAPage(int from, int count);

  // ---- book pages (book_pages.cc); a word's status for the user: mastered in "已掌握", else learning
  // with a study row, else unlearned
  // Never fails: any failure gives an empty page (logged).
  Task<PagedResults<DictWordVo>> getDictWordsForAPage(std::string dictId, int from, int count,
                                                      std::optional<std::string> sortAlg = std::nullopt,
                                                      std::optional<WordStatusFilter> statusFilter = std::nullopt,
                                                      std::optional<std::string> userId = std::nullopt);
  // Database failures reach the caller.
  Task<WordStatusCounts> getDictWordStatusCounts(std::string dictId, std::string userId);
  // The book's words that pass the filter and are not mastered. Database failures reach the caller.
  Task<std::vector<std::string>> getSelectableWordIds(std::string dictId, std::string userId,
                                                      std::optional<WordStatusFilter> statusFilter);

  // ---- review-due buckets (review_buckets.cc)
  // The bucket's words by last learning date, mastered words left out. An unknown user throws
  // "用户不存在"; database failures reach the caller.
  Task<PagedResults<LearningWordVo>> getLearningWordsByBucketForAPage(int bucket, int from, int count,
                                                                      std::string userId);

  // ---- semantic order
  // The book's semantic order: signed words in tour order, then the unsigned ones in read order.
  // Cached in memory and in dict_words.semantic_seq; an order computed while the book changed is
  // returned but never stored. Read failures of the stored order recompute it.
  Task<std::vector<std::string>> getTspSortedWordIds(std::string dictId);
  // The semantic order of any list of ids; not cached.
  Task<std::vector<std::string>> getTspSortedWordIdsForList(std::vector<std::string> wordIds);
  // Drops the book's order from memory at once and starts clearing the stored one on `db` (the
  // shared database when null) without waiting.
  static void clearTspCache(const std::string& dictId, MyDatabase* db = nullptr);
  // Forgets every book's order held in memory (a test's database starts without them).
  static void forgetTspOrdersForTesting();
  // Rewrites the derived book's words as the base book's in MD5-of-spelling order, seq 1..n, unit 0;
  // an empty base book changes nothing.
  Task<void> generateShuffledDictLocally(std::string derivedDictId, std::string baseDictId);

  // ---- confusable groups
  // The user's learning-book words in confusable-group order, recomputed only when the signature of
  // books, words and anchor times changes; concurrent callers with the same signature share one sort.
  Task<std::vector<std::string>> getConfusableWordIds(std::string userId);
  Task<std::set<std::string>> getConfusableAnchorIds(std::string userId);
  Task<std::int64_t> getConfusableGroupCount(std::string userId);
  struct ConfusableWords {
    std::vector<std::string> dictIds;
    std::vector<std::string> wordIds;  // distinct, first-seen order
    std::vector<std::string> spells;   // parallel; the id where a word has no row
  };
  // Every word with its study time (none when it has none), ascending by id.
  using ConfusableAnchorTimes = std::vector<std::pair<std::string, std::optional<DateTime>>>;
  // How many sorts have started (for the sharing of concurrent calls).
  std::size_t confusableSortsStarted() const { return _confusableSortsStarted; }

 private:
  friend struct WordBoProbe;
  // The common meanings, else every meaning of the word; no limit, never throws for none.
  Task<std::vector<MeaningItem>> _getCommonDictMeaningItems(std::string wordId);
  // Rows by word in the order given; words in order of first appearance.
  static std::vector<std::pair<std::string, std::vector<MeaningItem>>> _groupMeaningItemsByWord(
      std::vector<MeaningItem> rows);
  // Fills the items' sentences in one query, then the common dictionary's for the first item left
  // without any.
  Task<void> _loadSentencesForMeaningItems(std::vector<MeaningItemVo>& items, std::string wordId);
  Task<void> _attachFallbackSentences(std::vector<MeaningItemVo>& items, std::string wordId);
  // The alphabetically first word whose normalised spelling equals the spelling's.
  Task<std::optional<Word>> _wordByNormalizedSpell(std::string spell);
  // The first base candidate of the spelling found in one of its exact case variants.
  Task<std::optional<Word>> _wordBySpellVariants(std::string spell);
  Task<RootFamilies> _loadRootFamilies(std::vector<std::string> dictIds);
  static std::string _rootFamilySignature(std::vector<std::string> dictIds, std::int64_t linkCount,
                                          std::int64_t rootCount);
  // The word's root links, set when it has any (links without a root row skipped).
  Task<void> _loadCigenWordLinks(WordVo& word);
  // Inside the caller's transaction.
  Task<void> _replaceCustomMeanings(std::string dictId, std::vector<MeaningUpdateItem> items, DateTime now,
                                    std::string userId, std::string wordId);
  Task<Result<std::string>> _mergeCustomWordIntoCommonWord(Word common, Word custom, std::string userId);
  static LearningWord _mergeLearningWords(const LearningWord& ofCustom, const LearningWord& ofCommon,
                                          const std::string& commonWordId, const DateTime& now);
  // None when nothing is filtered: no filter, all three statuses, or no user.
  Task<std::optional<StatusFilterFragment>> _buildStatusFilterSql(std::optional<WordStatusFilter> statusFilter,
                                                                 std::optional<std::string> userId);
  static std::string _buildStatusCondition(const WordStatusFilter& statusFilter);
  Task<std::set<std::string>> _getVisibleWordIdSet(std::string dictId, StatusFilterFragment fragment);
  Task<ConfusableWords> _loadConfusableWords(std::string userId);
  Task<ConfusableAnchorTimes> _loadConfusableAnchors(std::string userId, std::vector<std::string> wordIds);
  static std::string _confusableSignature(std::vector<std::string> dictIds, const ConfusableAnchorTimes& anchorTimes);

  struct ConfusableCacheEntry {
    std::vector<std::string> orderedIds;
    std::string signature;
    std::set<std::string> anchorIds;
  };
  struct ConfusableOutcome {
    std::shared_ptr<const std::vector<std::string>> ids;
    std::exception_ptr error;
  };
  Task<std::vector<std::string>> _computeConfusableSorted(std::string userId, ConfusableWords words,
                                                          ConfusableAnchorTimes anchorTimes, std::string signature);
  Task<std::vector<std::string>> semanticOrderOf(std::string dictId);
  // Reads the learning and common meanings of the words into the memo unless it holds them for these
  // tables; true when it read.
  Task<bool> readConfusableMeanings(std::vector<std::string> wordIds, std::string userId);
  // From the memo: the word's learning meanings, else its common ones cut to the display limit; none
  // (logged) without either.
  std::optional<std::vector<MeaningItem>> confusableMeaningsOf(const std::string& wordId);
  Task<Result<int>> todayListOrder(std::string spell, std::string userId, bool newWords);

  struct RootFamilyCacheEntry {
    std::string signature;
    RootFamilies families;
  };

  Task<std::vector<std::string>> learningDictIds(std::string userId);
  // Images, the learning-book and new-words flags and the sound address for the user.
  Task<void> completeResult(SearchWordResult& result, std::optional<std::string> userId);
  Task<SearchWordResult> buildLocalResult(Word row);
  Task<std::vector<WordVo>> similarWordsOf(std::string wordId, std::optional<std::string> userId,
                                           std::optional<std::vector<std::string>> priorityDictIds);
  Task<std::vector<MeaningItem>> meaningsOfWordsIn(std::vector<std::string> wordIds, std::vector<std::string> dictIds,
                                                   std::string order, bool byWordAlone = false);

  // The wrong-word rows of today's business day, latest change first.
  Task<std::vector<UserWrongWord>> todayWrongWordRows(std::string userId);
  Task<std::vector<WordVo>> _convertWrongWordsToWordVos(std::vector<UserWrongWord> rows, std::string userId);
  Task<std::vector<WordVo>> wrongWordList(std::string userId, int which);
  Task<Result<void>> removeWordFromDictNow(std::string dictId, std::string wordId, std::string userId);

  // ---- word lists, book pages and buckets
  Task<PagedResults<LearningWordVo>> learningWordsPage(const list_sql::LearningList& list, int from, int count,
                                                       std::string userId);
  // The book's semantic order, narrowed to the words that pass the fragment.
  Task<std::vector<std::string>> visibleSemanticOrder(std::string dictId, std::optional<StatusFilterFragment> fragment);
  struct ListedRows {
    std::int64_t total = 0;          // every row of the list
    std::vector<LearningWord> rows;  // in page order, rows without a word left out
  };
  // Throws for an unknown user.
  Task<ListedRows> bucketRows(int bucket, std::string userId);
  // Page rows of study rows, in their order; rows without a word left out.
  Task<std::vector<LearningWordVo>> learningWordVos(std::vector<LearningWord> rows, const User& user);
  // Which of the built-in lists a call gives: every one, those known without grouping, or the two grouped.
  enum class WordListPart { all, known, grouped };
  Task<Result<std::vector<WordList>>> wordListsOf(WordListPart part);
  // `waitForGroups` false: the grouped lists only when known (getKnownWordLists).
  Task<std::vector<WordList>> wordListCounts(std::string userId, bool waitForGroups);
  Task<std::optional<std::int64_t>> knownConfusableGroupCount(std::string userId);
  Task<std::optional<std::size_t>> knownRootFamilyGroupCount(std::string userId);

  // Results kept while the tables they were read from are unchanged (app/services/word/word_bo_memos.h).
  struct Memos;
  Memos& memos();

  WordSources _sources;
  std::shared_ptr<Memos> _memos;  // made on first use
  std::map<std::string, RootFamilyCacheEntry> _rootFamilyCache;
  std::map<std::string, Dict> _dictCache;
  std::map<std::pair<std::string, std::string>, BookMarkVo> _bookmarkCache;  // (user, name)
  std::map<std::string, ConfusableCacheEntry> _confusableCache;
  std::map<std::string, Completion<ConfusableOutcome>> _confusableInflight;
  std::size_t _confusableSortsStarted = 0;
};

}  // namespace vokra
