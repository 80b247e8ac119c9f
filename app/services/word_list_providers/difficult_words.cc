#include "app/services/word_list_providers/difficult_words.h"

#include "app/services/word/word_bo.h"
#include "app/util/text.h"

namespace vokra {

Task<std::vector<WordVo>> DifficultWordsProvider::wholeList(std::string userId) {
  return services().wordBo().getDifficultWords(std::move(userId));
}

Task<int> DifficultWordsProvider::getWordIndex(std::string spell) {
  const auto all = co_await fetchAll();
  const std::string wanted = text::toLower(spell);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (text::toLower(all[i].spell) == wanted) co_return static_cast<int>(i);
  co_return -1;
}

WordListPageArgs difficultWordsListArgs() {
  return {.appBarTitle = "我的难词",
          .wordsProvider = std::make_shared<DifficultWordsProvider>(),
          .showDelBtn = true,
          .showWordProgress = false,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::difficult),
          .bookMarkProvider = std::make_shared<DifficultWordsBookMarkProvider>()};
}

Task<void> toDifficultWordsListPage(AppRouter* router) { return pushWordList(difficultWordsListArgs(), router); }

}  // namespace vokra
