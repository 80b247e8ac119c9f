#include "app/services/word_list_providers/learning_words.h"

#include "app/db/dao/local_params_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/db.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/local_data.h"
#include "app/services/word/word_bo.h"
#include "app/util/date_time.h"
#include "app/util/logger.h"
#include "engine/async/task.h"

namespace vokra {

Task<PagedResults<WordRow>> LearningWordsProvider::getAPageOfWords(int from, int count) {
  co_return plan_words::rowsOf(co_await services().wordBo().getLearningWordsForAPage(from, count, requireUser()));
}

Task<int> LearningWordsProvider::getWordIndex(std::string spell) {
  co_return plan_words::indexFromPlace(co_await services().wordBo().getLearningWordOrder(spell, requireUser()));
}

Task<std::map<std::string, LearningStatus>> LearningWordsProvider::getWordsLearningStatus(
    std::vector<std::string> wordIds) {
  std::map<std::string, LearningStatus> out;
  const auto user = services().userId();
  if (!user || wordIds.empty()) co_return out;
  auto db = services().wordBo().sources().database();
  const auto mastered = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSetForWords(*user, wordIds);
  for (const auto& id : wordIds) out[id] = mastered.count(id) > 0;
  co_return out;
}


Task<std::optional<BookMarkVo>> LearningWordsBookMarkProvider::getBookMark() {
  const auto user = _services.userId();
  if (!user) {
    appLogger().e("获取书签失败: 用户未登录, name=" + std::string(kName));
    co_return std::nullopt;
  }
  try {
    auto db = _services.database();
    if (const auto row = co_await db->dao<BookmarksDao>().findByUserIdAndName(*user, kName)) {
      appLogger().i("获取书签成功: name=" + std::string(kName) + ", position=" + std::to_string(row->position) +
                    ", spell=" + row->spell);
      co_return BookMarkVo{.bookMarkName = kName, .position = row->position, .spell = row->spell,
                           .sortAlg = row->sortAlg};
    }
    if (const auto value = co_await db->localParamsDao().getValue(kName)) {
      if (auto mark = legacyBookMark(kName, *value)) {
        co_await saveLocally(*user, *mark);
        co_await db->connection();
        db->localParams().deleteWhere(R"("name" = ?)", {std::string(kName)});
        co_return mark;
      }
    }
    appLogger().i("未找到书签: name=" + std::string(kName));
  } catch (const std::exception& e) {
    appLogger().e(std::string("获取书签失败: ") + e.what());
  }
  co_return std::nullopt;
}

Task<bool> LearningWordsBookMarkProvider::saveBookMark(BookMarkVo mark) {
  const auto user = _services.userId();
  if (!user) {
    appLogger().e("保存书签失败: 用户未登录, name=" + std::string(kName));
    co_return false;
  }
  co_return co_await saveLocally(*user, std::move(mark));
}

Task<bool> LearningWordsBookMarkProvider::saveLocally(const std::string& userId, BookMarkVo mark) {
  try {
    auto db = _services.database();
    auto& marks = db->dao<BookmarksDao>();
    const auto stored = co_await marks.findByUserIdAndName(userId, kName);
    const DateTime now = storedNow();
    co_await marks.saveBookmark(bookMarkRow(stored, userId, kName, mark, now), false);
    appLogger().i("书签已保存到本地: name=" + std::string(kName) + ", position=" + std::to_string(mark.position) +
                  ", spell=" + mark.spell.value_or(""));
  } catch (const std::exception& e) {
    appLogger().e(std::string("保存书签失败: ") + e.what());
    co_return false;
  }
  try {
    if (_services.requestSync) _services.requestSync();
  } catch (const std::exception& e) {
    appLogger().e(std::string("同步数据库异常: ") + e.what());
  }
  co_return true;
}

WordListPageArgs learningWordsListArgs() {
  return {.appBarTitle = "学习中",
          .wordsProvider = std::make_shared<LearningWordsProvider>(),
          .showDelBtn = true,
          .showWordProgress = true,
          .wordProgressLabel = "掌握度",
          .wordProgressProvider = progressProviderFor(WordListSourceKind::learning),
          .bookMarkProvider = std::make_shared<LearningWordsBookMarkProvider>()};
}

Task<void> toLearningWordsListPage(AppRouter* router) { return pushWordList(learningWordsListArgs(), router); }

}  // namespace vokra
