#pragma once
// "我的难词": the words answered wrongly three times or more, in the wrong-word book or not, most
// often wrong first. A word taken out of the book here comes back on the next load while its count
// stays at three or more.

#include "app/services/word_list_providers/wrong_words.h"

namespace vokra {

class DifficultWordsProvider final : public WrongBookWordsProvider {
 public:
  using WrongBookWordsProvider::WrongBookWordsProvider;
  WordListSourceKind kind() const override { return WordListSourceKind::difficult; }

  // The spelling found without regard to letter case.
  Task<int> getWordIndex(std::string spell) override;

 private:
  const char* deletedToast() const override { return "已从错题本移出"; }
  const char* masteredToast() const override { return "已标记掌握"; }
  Task<std::vector<WordVo>> wholeList(std::string userId) override;
};

class DifficultWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  explicit DifficultWordsBookMarkProvider(BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(traitsOf(WordListSourceKind::difficult).bookMarkName, "保存难词书签异常: ",
                              std::move(services)) {}
};

// "我的难词", with deletion and no progress.
WordListPageArgs difficultWordsListArgs();
Task<void> toDifficultWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
