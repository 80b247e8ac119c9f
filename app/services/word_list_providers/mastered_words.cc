#include "app/services/word_list_providers/mastered_words.h"

#include <stdexcept>

#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/words.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/book_edits.h"
#include "app/services/word_list_providers/plan_words_provider.h"

namespace vokra {

std::string MasteredWordsProvider::requireUser() const {
  auto user = services().userId();
  if (!user) throw std::runtime_error("用户未登录");
  return *user;
}

Task<PagedResults<WordRow>> MasteredWordsProvider::getAPageOfWords(int from, int count) {
  auto page = co_await services().wordBo().getMasteredWordsForAPage(from, count);
  PagedResults<WordRow> out(page.total);
  out.rows.reserve(page.rows.size());
  for (auto& row : page.rows) {
    auto word = std::make_shared<WordVo>(row.word);
    out.rows.push_back(std::make_shared<WordWrapper>(std::move(word), std::any(std::move(row))));
  }
  co_return out;
}

Task<int> MasteredWordsProvider::getWordIndex(std::string spell) {
  co_return plan_words::indexFromPlace(co_await services().wordBo().getMasteredWordOrder(spell, requireUser()));
}

Task<std::map<std::string, LearningStatus>> MasteredWordsProvider::getWordsLearningStatus(
    std::vector<std::string> wordIds) {
  std::map<std::string, LearningStatus> out;
  for (auto& id : wordIds) out[std::move(id)] = true;
  co_return out;
}

Task<bool> MasteredWordsProvider::deleteWord(WordRow row) {
  const std::string user = requireUser();
  if (!row || !row->word->id) co_return false;
  const auto result = co_await services().wordBo().deleteMasteredWord(user, *row->word->id);
  if (result.success) {
    ToastUtil::info(row->word->spell + " 已重新加入生词本");
  } else {
    ToastUtil::error(result.msg && !result.msg->empty() ? *result.msg : "操作失败");
  }
  co_return result.success;
}

Task<std::optional<std::vector<std::string>>> MasteredWordsProvider::getSelectableWordIds() {
  const auto user = services().userId();
  if (!user) co_return std::nullopt;
  auto db = services().wordBo().sources().database();
  const auto ids = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(*user);
  co_return std::vector<std::string>(ids.begin(), ids.end());
}

Task<std::optional<std::string>> MasteredWordsProvider::resolveTargetDictId() {
  const auto user = services().userId();
  if (!user) co_return std::nullopt;
  auto db = services().wordBo().sources().database();
  const auto book = co_await db->dao<DictsDao>().findUserMasteredDict(*user);
  co_return book ? std::optional<std::string>(book->id) : std::nullopt;
}

Task<bool> MasteredWordsProvider::addWord(std::string wordId) {
  co_return co_await book_edits::addWord(services().wordBo(), co_await resolveTargetDictId(), std::move(wordId));
}

Task<DictImportStats> MasteredWordsProvider::addWords(std::vector<DictWordImportItem> items, bool updateMeanings) {
  co_return co_await book_edits::addWords(services().wordBo(), co_await resolveTargetDictId(), std::move(items),
                                          updateMeanings);
}

Task<bool> MasteredWordsProvider::updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) {
  co_return co_await book_edits::updateMeanings(services().wordBo(), co_await resolveTargetDictId(), std::move(wordId),
                                                std::move(items));
}

Task<bool> MasteredWordsProvider::deleteMeaning(std::string wordId) {
  co_return co_await book_edits::deleteMeaning(services().wordBo(), co_await resolveTargetDictId(), std::move(wordId));
}

std::shared_ptr<WordProgressProvider> masteredWordsProgressProvider() {
  return progressProviderFor(WordListSourceKind::mastered);
}

WordListPageArgs masteredWordsListArgs(WordsProviderServices words, BookMarkServices marks) {
  return {.appBarTitle = "已掌握",
          .wordsProvider = std::make_shared<MasteredWordsProvider>(std::move(words)),
          .showDelBtn = true,
          .showWordProgress = true,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = masteredWordsProgressProvider(),
          .bookMarkProvider = std::make_shared<MasteredWordsBookMarkProvider>(std::move(marks)),
          .showImportMenu = true,
          .showEditBtn = true,
          .showAiStory = false};
}

Task<void> toMasteredWordsListPage(AppRouter* router) { return pushWordList(masteredWordsListArgs(), router); }

}  // namespace vokra
