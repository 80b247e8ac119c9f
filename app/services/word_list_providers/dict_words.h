#pragma once
// The list of one book: a system book, a learner's own book or "生词本". The only source that pushes
// its order and status filter into the database queries, so a book of any size is paged without being
// loaded. Its bookmark lives in book_marks (change-logged) and in the word domain's cache per user;
// its progress column is hidden. The opener finds the book locally or on the app server.

#include <functional>
#include <optional>
#include <string>

#include "app/api/vo/learning_vo.h"
#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/services/word_list_providers/words_provider.h"

namespace vokra {

struct DictDto;
template <class T>
struct Result;

// What the book list uses of the rest of the app.
struct DictWordsServices {
  WordsProviderServices words;
  BookMarkServices marks;
  // An effect sound on the effects pool, not waited for.
  std::function<void(std::string asset, double speed, double volume)> playEffect;

  static DictWordsServices app();
};

class DictWordsBookMarkProvider final : public BookMarkProvider {
 public:
  explicit DictWordsBookMarkProvider(DictVo book, DictWordsServices services = DictWordsServices::app());

  static std::string nameFor(std::string_view bookId);
  // The cache, then the book_marks row, then the older "spell:position" parameter (moved into
  // book_marks after the answer, then deleted). Never toasts.
  Task<std::optional<BookMarkVo>> getBookMark() override;
  // Cached at once; stored, read back, change-logged and synced. False without a user or on failure.
  Task<bool> saveBookMark(BookMarkVo mark) override;
  std::string bookMarkName() const override { return nameFor(_book.id); }

 private:
  Task<bool> storeLocally(std::string userId, BookMarkVo mark);
  DictVo _book;
  DictWordsServices _services;
};

class DictWordsProvider final : public WordsProvider, public WordModifier {
 public:
  explicit DictWordsProvider(DictVo book, DictWordsServices services = DictWordsServices::app());
  WordListSourceKind kind() const override { return WordListSourceKind::dict; }
  const DictVo& book() const { return _book; }

  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  Task<int> getWordIndex(std::string spell) override;
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override;
  Task<bool> masterWord(WordRow row) override;
  Task<bool> unmasterWord(WordRow row) override;
  // Takes the word out of the book (change-logged) and plays the delete sound once that is done.
  Task<bool> deleteWord(WordRow row) override;

  // The bookmark's order, else the learner's learning_dicts row's, else original.
  Task<WordSortAlg> getSortAlg() override;
  // Semantic order first drops the book's cached order; then the learning_dicts row (change-logged,
  // it is also the order new words are planned in) and the bookmark take the new code.
  Task<void> saveSortAlg(WordSortAlg alg) override;
  // Read from this device's parameters once, per user and book; blank or unknown codes are all three.
  Task<WordStatusFilter> getStatusFilter() override;
  Task<void> saveStatusFilter(WordStatusFilter filter) override;
  Task<std::optional<WordStatusCounts>> getStatusCounts() override;
  Task<std::optional<std::vector<std::string>>> getSelectableWordIds() override;
  Task<bool> hasUnits() override;
  bool isStatusVisible(LearningStatus status) const override { return _filter.allows(status); }

  Task<bool> addWord(std::string wordId) override;
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings = false) override;
  Task<bool> updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) override;
  Task<bool> deleteMeaning(std::string wordId) override;
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return _book.id; }
  const std::string& targetDictId() const { return _book.id; }

  // "dict_<user>_<book>_status_filter"; the user part is empty when nobody is logged in.
  std::string statusFilterKey() const;

 private:
  DictVo _book;
  DictWordsServices _services;
  DictWordsBookMarkProvider _marks;
  WordStatusFilter _filter = WordStatusFilter::all();
  bool _filterRead = false;
};

// Hidden on the book list: 0 of 100.
std::shared_ptr<WordProgressProvider> dictWordsProgressProvider();

// The list's arguments for a book at hand: `manageable` shows deleting, and with the book's editable
// flag importing and editing.
WordListPageArgs dictWordsListArgs(DictVo book, bool manageable, DictWordsServices services = DictWordsServices::app());

// What the opener uses to find a book.
struct DictListOpenerServices {
  std::function<std::shared_ptr<MyDatabase>()> database;
  std::function<Task<Result<DictDto>>(std::string bookId)> fetchDictInfo;

  static DictListOpenerServices app();
};

// The book as the list shows it, from the local dicts table, else fetched from the app server and
// stored; none when neither has it (logged and toasted "词书数据缺失，无法打开词表").
Task<std::optional<DictVo>> findDictForList(std::string bookId, DictListOpenerServices services = DictListOpenerServices::app());

// Opens the book's list; completes when the list page is closed. Nothing is pushed for a book found
// nowhere; any other failure toasts "无法打开词典" and reaches the caller.
Task<void> toDictWordsListPage(DictVo book, bool manageable, AppRouter* router = nullptr);
Task<void> toDictWordsListPage(std::string bookId, bool manageable, AppRouter* router = nullptr,
                               DictListOpenerServices services = DictListOpenerServices::app());

}  // namespace vokra
