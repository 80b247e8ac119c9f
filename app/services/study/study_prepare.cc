// The study business object's entry points to today's plan: preparing it for study and adding an
// extra batch ("加量") on top.

#include <exception>

#include "app/db/tables/users.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/services/analytics_util.h"
#include "app/services/error_handler.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/study/study_config.h"
#include "app/util/app_clock.h"
#include "engine/async/task.h"

namespace vokra {

// Passes an unsuccessful result on unchanged and without a sync request. An exception becomes an
// error Result that carries two zeros as its data.
Task<Result<std::vector<std::int64_t>>> StudyBo::prepareForStudy(bool addNewWordsIfNotEnough) {
  // Carries the exception out of the handler, because handleDatabaseError must be awaited and
  // co_await is not allowed inside a catch block.
  std::exception_ptr failure;
  try {
    auto result = co_await _c.learning().prepareTodayStudy(addNewWordsIfNotEnough);
    if (!result.success) co_return result;
    AnalyticsUtil::trackStartStudy();
    if (_c.requestSync) _c.requestSync();
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  co_await ErrorHandler::handleDatabaseError(failure, "", "准备学习单词");
  co_return Result<std::vector<std::int64_t>>("ERROR", "准备学习失败: " + ErrorHandler::userMessageOf(failure), false,
                                              std::vector<std::int64_t>{0, 0});
}

// Extends today's plan by one batch and returns how many words were really added, which can be
// fewer than the batch size. Without a plan for today it refuses.
Task<Result<std::int64_t>> StudyBo::prepareExtraStudy() {
  const auto user = _c.currentUser();
  if (!user) {
    Global::logger().e("加量失败: 用户未登录");
    co_return Result<std::int64_t>("ERROR", "用户未登录", false);
  }
  std::string error;
  try {
    auto& learning = _c.learning();
    auto today = co_await learning.getTodayLearningWordsFromDb(user->id);
    if (today.empty()) co_return Result<std::int64_t>("ERROR", "请先完成今日学习", false);
    const auto size = _c.batchSize();
    // Counted before `today` is moved into genTodayWords, as both the target and the number added
    // depend on it.
    const auto n = static_cast<std::int64_t>(today.size());
    Global::logger().i("开始加量：当前今日词数=" + std::to_string(n) + ", 本次追加=" + std::to_string(size) +
                       ", 目标总数=" + std::to_string(n + size));
    const auto min = StudyConfig::fromCurrentUser().minNewWordsPerDay;
    auto plan = co_await learning.genTodayWords(
        user->id, AppClock::now(), std::move(today), min,
        LearningService::GenOptions{.isExtra = true, .targetTotalWords = n + size});
    // With 20 words today and a batch of 10 the target is 30. A returned plan of 27 gives 7 added
    // words, and one of 20 gives 0, which ends below without storing anything.
    const auto k = static_cast<std::int64_t>(plan.size()) - n;
    if (k < 1) {
      Global::logger().w("加量失败: 词书已没有更多单词可供加量");
      co_return Result<std::int64_t>("VOKRA-0012", "词书已没有更多单词可供加量", false);
    }
    // The order matters: the plan is stored and the cache emptied before the event, so a listener
    // that reloads the list does not meet the old plan in the cache.
    co_await learning.updateTodayLearningWords(std::move(plan));
    _c.cache().clear();
    EventBus::publishTodayStudyListChanged();
    if (_c.requestImmediateSync) _c.requestImmediateSync();
    Global::logger().i("加量完成：已追加 " + std::to_string(k) + " 个单词");
    co_return Result<std::int64_t>("SUCCESS", "已追加 " + std::to_string(k) + " 个单词", true, k);
  } catch (const std::exception& e) {
    Global::logger().e(std::string("加量失败: ") + e.what());
    error = ErrorHandler::userMessageOf(std::current_exception());
  }
  co_return Result<std::int64_t>("ERROR", "加量失败: " + error, false);
}

}  // namespace vokra
