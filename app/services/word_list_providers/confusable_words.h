#pragma once
// "形近词": the learner's words in groups of look-alikes, each group opened by an anchor word and
// followed by the words easily confused with it. Browse only. The order and the anchors are the word
// domain's (cached per user); a group keeps its card only with two words shown, and the kept groups are
// numbered 1, 2, 3 in list order.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/services/word_list_providers/grouped_words.h"
#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

class ConfusableWordsProvider final : public GroupedWordsProvider {
 public:
  using GroupedWordsProvider::GroupedWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::confusable; }

  // The whole grouped list, then the slice; an empty page without a user or on any failure (logged).
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  // The place of the word spelt exactly so in the domain's ordered ids, counting the ids the page
  // leaves out; -1 when it is not there.
  Task<int> getWordIndex(std::string spell) override;

 private:
  const char* browseOnlyToast() const override { return "仅浏览：形近词词表不提供掌握操作"; }
};

class ConfusableWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  explicit ConfusableWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(traitsOf(WordListSourceKind::confusable).bookMarkName, "保存形近词书签异常: ",
                              std::move(services)) {}
};

namespace confusable_words {

struct Grouping {
  std::vector<std::string> ids;  // the listed words in order
  std::vector<int> groups;       // parallel: 1, 2, 3 … in order of each group's first row
};

// Each anchor opens the next provisional group (words before the first anchor share group 0), counted
// also when the anchor itself is not shown; groups with fewer than two shown words are dropped.
Grouping groupShownWords(const std::vector<std::string>& orderedIds, const std::set<std::string>& anchorIds,
                         const std::function<bool(const std::string&)>& isShown);

}  // namespace confusable_words

// "形近词": browse only, no delete action, no progress column.
WordListPageArgs confusableWordsListArgs();
Task<void> toConfusableWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
