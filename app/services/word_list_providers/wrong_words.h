#pragma once
// "今日错词" (the wrong-word rows touched this business day, in the wrong-word book or not) and
// "历史错词" (those still in the book from before today). Both read the whole list on every page;
// deleting takes the word out of the wrong-word book, never out of the plan.

#include "app/services/word_list_providers/named_book_mark_provider.h"
#include "app/services/word_list_providers/word_list_opener.h"
#include "app/services/word_list_providers/words_provider.h"

namespace vokra {

// What the wrong-word and the difficult-word lists share.
class WrongBookWordsProvider : public WordsProvider {
 public:
  using WordsProvider::WordsProvider;

  // The one id through the domain's batch lookup; none without a user.
  Task<LearningStatus> getWordLearningStatus(std::string wordId) override;
  // A failure toasts the domain's message, else "标记掌握失败".
  Task<bool> masterWord(WordRow row) override;
  // Takes the word out of the wrong-word book with the list's success toast; a failure toasts the
  // domain's message, else "移出失败".
  Task<bool> deleteWord(WordRow row) override;
  // A slice of the whole list, fetched anew on every call.
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override;

 protected:
  virtual const char* deletedToast() const = 0;
  virtual const char* masteredToast() const { return nullptr; }
  // The whole list for the user; the lists need a logged-in user and throw without one.
  virtual Task<std::vector<WordVo>> wholeList(std::string userId) = 0;
  std::string requireUser() const;
  Task<std::vector<WordVo>> fetchAll() { return wholeList(requireUser()); }
};

class WrongWordsProvider final : public WrongBookWordsProvider {
 public:
  explicit WrongWordsProvider(bool isHistory, WordsProviderServices services = WordsProviderServices::app())
      : WrongBookWordsProvider(std::move(services)), _isHistory(isHistory) {}
  WordListSourceKind kind() const override { return WordListSourceKind::wrong; }
  bool isHistory() const { return _isHistory; }

  // Only the stored spelling finds the word.
  Task<int> getWordIndex(std::string spell) override;

 private:
  const char* deletedToast() const override { return "已移出错题本"; }
  Task<std::vector<WordVo>> wholeList(std::string userId) override;
  bool _isHistory;
};

class WrongWordsBookMarkProvider final : public NamedBookMarkProvider {
 public:
  explicit WrongWordsBookMarkProvider(bool isHistory, BookMarkServices services = BookMarkServices::app())
      : NamedBookMarkProvider(book_mark_names::wrong(isHistory), "保存书签异常: ", std::move(services)),
        _isHistory(isHistory) {}
  bool isHistory() const { return _isHistory; }

 private:
  bool _isHistory;
};

// "历史错词" or "今日错词", with deletion and no progress; source and bookmark of the same mode.
WordListPageArgs wrongWordsListArgs(bool isHistory = false);
Task<void> toWrongWordsListPage(bool isHistory = false, AppRouter* router = nullptr);
Task<void> toHistoryWrongWordsListPage(AppRouter* router = nullptr);

}  // namespace vokra
