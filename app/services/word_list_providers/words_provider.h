#pragma once
// The words of one list as the word-list screen and the walkman see them: pages in the list's order
// and filter, positions, learning statuses, sorting and filtering, (un)mastering and deleting, and the
// grouping of rows into cards. Every source derives from it and keeps the defaults it does not replace.
//
// A learning status is tri-state: true mastered, false in learning, none not in learning.
// Sources never throw to the screen except where an operation says so: a failure is a toast and a
// false, 0, -1, none or empty answer.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/word_vo.h"
#include "app/api/word_status_filter.h"
#include "app/model/word_sort_alg.h"
#include "app/services/word/word_list_types.h"
#include "app/services/word_list_providers/word_list_sources.h"
#include "app/services/study/word_wrapper.h"
#include "engine/async/task.h"

namespace vokra {

class WordBo;

using WordRow = std::shared_ptr<WordWrapper>;
using LearningStatus = std::optional<bool>;

// What the defaults use of the rest of the app.
struct WordsProviderServices {
  std::function<WordBo&()> wordBo;
  // The logged-in user's id (a guest counts), none when nobody is logged in.
  std::function<std::optional<std::string>()> userId;
  // Asks the throttled user-data sync for a run.
  std::function<void()> requestSync;

  // The process's word business object, the session's user and the sync.
  static WordsProviderServices app();
};

class WordsProvider {
 public:
  explicit WordsProvider(WordsProviderServices services = WordsProviderServices::app());
  virtual ~WordsProvider() = default;
  WordsProvider(const WordsProvider&) = delete;
  WordsProvider& operator=(const WordsProvider&) = delete;

  virtual WordListSourceKind kind() const = 0;
  const WordListSourceTraits& traits() const { return traitsOf(kind()); }
  bool isBrowseOnly() const { return traits().isBrowseOnly; }
  bool hideSortOption() const { return traits().hideSortOption; }
  bool hideStatusFilter() const { return traits().hideStatusFilter; }
  bool removesWordOnStatusChange() const { return traits().removesWordOnStatusChange; }
  // The book list orders and filters in its query; every other list is read whole and cut in memory.
  bool pagesInDatabase() const { return kind() == WordListSourceKind::dict; }

  // At most `count` rows from the 0-based position `from`; `total` counts the whole list as shown.
  virtual Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) = 0;
  // The 0-based position of the spelling in the list as shown; -1 when it is not there.
  virtual Task<int> getWordIndex(std::string spell) = 0;

  // Default: none.
  virtual Task<LearningStatus> getWordLearningStatus(std::string wordId);
  // Default: the word domain's statuses for the user; empty without a user. Database failures reach
  // the caller.
  virtual Task<std::map<std::string, LearningStatus>> getWordsLearningStatus(std::vector<std::string> wordIds);

  // True when the word is mastered now.
  virtual Task<bool> masterWord(WordRow row) = 0;
  // Default: takes the word out of "已掌握" into "生词本" for the user; false without a user. No toast,
  // no sync request; a database failure reaches the caller.
  virtual Task<bool> unmasterWord(WordRow row);
  // The number of words changed: 0 on a browse-only list, for no ids or without a user. Success asks
  // for a sync (also when nothing changed); failure toasts the domain's message, else
  // "标记掌握失败" / "取消掌握失败".
  virtual Task<std::int64_t> masterWords(std::vector<std::string> wordIds);
  virtual Task<std::int64_t> unmasterWords(std::vector<std::string> wordIds);
  // True when the row leaves the list; what "delete" means is the source's.
  virtual Task<bool> deleteWord(WordRow row) = 0;

  // Defaults: original order, nothing saved, all three statuses, no counts, no select-all ids, no
  // units, every status visible, no groups and no headings.
  virtual Task<WordSortAlg> getSortAlg();
  virtual Task<void> saveSortAlg(WordSortAlg alg);
  virtual Task<WordStatusFilter> getStatusFilter();
  virtual Task<void> saveStatusFilter(WordStatusFilter filter);
  virtual Task<std::optional<WordStatusCounts>> getStatusCounts();
  // The ids that select-all selects; none makes select-all unavailable.
  virtual Task<std::optional<std::vector<std::string>>> getSelectableWordIds();
  virtual Task<bool> hasUnits();
  virtual bool isStatusVisible(LearningStatus status) const;
  // The card group of the row at that absolute position; 0 = a card of its own.
  virtual int groupOfWord(const WordWrapper& row, int absoluteIndex) const;
  // The group of a position not loaded yet; 0 outside the list.
  virtual int groupIndexOf(int absoluteIndex) const;
  // The heading row above the first row of a group; null for none. Never part of a page.
  virtual WordRow groupHeaderOf(const WordWrapper& row) const;

 protected:
  const WordsProviderServices& services() const { return _services; }
  // Mastered (in "已掌握"), else learning when the user has a plan row, else none; none without a user.
  Task<LearningStatus> masteredThenPlanRow(std::string wordId);

 private:
  WordsProviderServices _services;
};

}  // namespace vokra
