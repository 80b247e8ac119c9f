#pragma once
// "同根词": the learner's words grouped by word root, prefix or suffix, each family under a heading row
// with the root, its kind, its Chinese meaning, its other spellings and the number of words shown.
// Browse only. The families are the word domain's (cached per user); a family keeps its card and its
// heading only with two words shown, and the kept families are numbered 1, 2, 3 in root order.

#include <map>
#include <string>

#include "app/services/word_list_providers/grouped_words.h"
#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"

namespace vokra {

namespace root_family_detail {

// What the heading of a shown word's family says. Missing texts are empty.
struct RootFamilyInfo {
  std::string label;  // the root's spelling, else its description
  std::string category;
  std::string meaning;
  std::string variants;
  int memberCount = 0;  // the family's shown words
};

}  // namespace root_family_detail

class RootFamilyWordsProvider final : public GroupedWordsProvider {
 public:
  using GroupedWordsProvider::GroupedWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::rootFamily; }

  // The whole grouped list, then the slice; an empty page without a user or on any failure (logged).
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;
  // The running place of the word among every member of every family the domain lists, counting the
  // members the page leaves out; -1 when none is spelt so.
  Task<int> getWordIndex(std::string spell) override;
  // The heading row of the row's family: id "cigen:" + label, the label as spelling, "<n> 词" as
  // meaning text and the root as its source item. None for a word of no listed family.
  WordRow groupHeaderOf(const WordWrapper& row) const override;

 private:
  const char* browseOnlyToast() const override { return "仅浏览：同根词词表不提供掌握操作"; }
  std::map<std::string, root_family_detail::RootFamilyInfo> _rootInfoOfWordId;
};

class RootFamilyWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  explicit RootFamilyWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(traitsOf(WordListSourceKind::rootFamily).bookMarkName, "保存同根词书签异常: ",
                              std::move(services)) {}
};

// "同根词": browse only, no delete action, no progress column.
WordListPageArgs rootFamilyWordsListArgs();
Task<void> toRootFamilyWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
