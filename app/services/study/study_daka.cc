// The daily check-in and the dice roll it earns. Each operation's writes are one transaction: a failure
// part-way leaves none of them, and the session's cached user is read back from the database.
#include <random>

#include "app/db/dao/progression_daos.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/study/study_bo.h"
#include "app/services/user/user_bo.h"
#include "app/util/date_time.h"
#include "app/util/date_utils.h"
#include "app/util/ids.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr const char* kDakaText = "好好学习，天天向上";
constexpr const char* kDiceReason = "throw dice after learning";


}  // namespace

// Both bounds are inclusive, so a roll is 1, 2, 3, 4 or 5. The generator is seeded anew on each
// call and shares no state between rolls.
int StudyBo::rollDiceFresh() {
  std::random_device entropy;
  std::mt19937 generator(entropy());
  return std::uniform_int_distribution<int>(1, 5)(generator);
}

// Brings the session's user back in line with the database after a failed transaction. It does
// nothing when userId is not the current user. A row that no longer exists clears the session's
// user, whereas a failed read is only logged and leaves the user as it was.
Task<void> StudyBo::reloadCachedUser(MyDatabase& db, std::string userId) {
  if (Global::currentUserId != userId) co_return;
  try {
    auto row = co_await db.dao<UsersDao>().getUserById(userId);
    Global::loggedInUser = row ? std::make_shared<User>(std::move(*row)) : nullptr;
  } catch (const std::exception& e) {
    Global::logger().e(std::string("重新读取当前用户失败: ") + e.what());
  }
}

// Reports failures as a Result instead of throwing. The success value carries 1 as its data.
Task<Result<int>> StudyBo::saveDakaRecord() {
  Global::logger().i(std::string("开始保存打卡记录: content=") + kDakaText);
  const auto user = _c.currentUser();
  if (!user) {
    Global::logger().e("保存打卡记录失败: 用户未登录");
    co_return Result<int>("ERROR", "用户未登录", false);
  }
  const std::string userId = user->id;
  auto db = _c.database();
  // co_await is not allowed inside a catch handler, so the handler only keeps the messages and the
  // reload follows after it. `error` goes to the log, `shown` to the learner.
  std::string error, shown;
  try {
    co_await db->transaction(
        [this, &db](std::string id, DateTime now) { return writeDaka(*db, std::move(id), now); }, userId,
        _c.now());
  } catch (const std::exception& e) {
    error = e.what();
    shown = ErrorHandler::userMessageOf(std::current_exception());
  }
  if (!error.empty()) {
    Global::logger().e("保存打卡记录失败: " + error);
    co_await reloadCachedUser(*db, userId);
    co_return Result<int>("ERROR", "保存打卡记录失败: " + shown, false);
  }
  // Reached only once the transaction has succeeded, so neither the sync nor the listeners can act
  // on a check-in that was rolled back.
  if (_c.requestSync) _c.requestSync();
  EventBus::publishTodayStudyPlanFinished();
  co_return Result<int>("SUCCESS", "保存成功", true, 1);
}

// Whether the check-in row is new.
Task<bool> StudyBo::writeDaka(MyDatabase& db, std::string userId, DateTime now) {
  // The business date, not the calendar date of `now`, decides which day the check-in counts for,
  // and together with the user it is the key looked up below.
  const DateTime date = DateUtils::businessDate(now);
  auto& dakas = db.dao<DakasDao>();
  auto row = co_await dakas.findById(userId, date);
  const bool isNew = !row;
  if (isNew) {
    row = Daka{.userId = userId, .forLearningDate = date, .textContent = kDakaText, .createTime = now, .updateTime = now};
  } else {
    Global::logger().w("今日已打卡，更新打卡记录: userId=" + userId + ", date=" + DateUtils::formatYmd(date));
    // A repeated check-in on the same business day refreshes the text and update time but keeps
    // the row's createTime.
    row->textContent = kDakaText;
    row->updateTime = now;
  }
  co_await dakas.saveDaka(std::move(*row), true);
  // Written for a repeated check-in too, each time under a new id.
  co_await db.dao<UserOpersDao>().saveUserOper(
      UserOper{.id = newUuid(), .userId = userId, .operType = std::string(UserOpersDao::kDaka), .operTime = now,
               .createTime = now, .updateTime = now},
      true);
  co_await UserBo({.database = _c.database, .restClient = {}}).updateAndSyncUserDakaStats(userId);
  // Only the first check-in of a business day earns a roll: with 2 chances left the user goes to
  // 3, and checking in again that day leaves 3.
  if (isNew) {
    auto& users = db.dao<UsersDao>();
    // Read from the database after the statistics update, not taken from the session, so that
    // saving the whole row builds on what is stored at this point.
    auto fresh = co_await users.getUserById(userId);
    // Throwing here also undoes the check-in and operation rows written above, since all of them
    // belong to the caller's transaction.
    if (!fresh) throw std::runtime_error("用户不存在: " + userId);
    fresh->throwDiceChance += 1;
    co_await users.saveUser(std::move(*fresh), true);
  }
  co_return isNew;
}

Task<Result<int>> StudyBo::throwDiceAndSave() {
  const auto user = _c.currentUser();
  if (!user) {
    Global::logger().e("掷骰子失败: 用户未登录");
    co_return Result<int>("ERROR", "用户未登录", false);
  }
  if (user->throwDiceChance < 1) {
    Global::logger().e("掷骰子失败: 没有掷骰子机会");
    co_return Result<int>("ERROR", "没有掷骰子机会", false);
  }
  const std::string userId = user->id;
  auto db = _c.database();
  std::string error;
  std::string stack;
  int roll = 0;
  try {
    // Rolled before the transaction so that the stored rows and the returned Result carry the same
    // number. It sits inside the try so that a throwing rollDice also ends as an error Result.
    roll = _c.rollDice();
    Global::logger().i("掷骰子结果: " + std::to_string(roll));
    Global::logger().i("最终魔法嘟嘟数: " + std::to_string(roll));
    co_await db->transaction(
        [this, &db](std::string id, int r, DateTime now) { return writeRoll(*db, std::move(id), r, now); }, userId,
        roll, _c.now());
  } catch (const std::exception& e) {
    error = e.what();
    stack = engine::currentStackTrace();
  }
  if (!error.empty()) {
    Global::logger().e("掷骰子异常: " + error);
    Global::logger().e("异常堆栈: " + stack);
    co_await reloadCachedUser(*db, userId);
    co_return Result<int>("ERROR", "掷骰子失败: " + error, false);
  }
  if (_c.requestSync) _c.requestSync();
  co_return Result<int>("SUCCESS", "保存成功", true, roll);
}

Task<void> StudyBo::writeRoll(MyDatabase& db, std::string userId, int roll, DateTime now) {
  // The stored row, not the session's copy, is what the roll adds to.
  auto stored = co_await db.dao<UsersDao>().getUserById(userId);
  if (!stored) throw std::runtime_error("用户不存在: " + userId);
  User user = std::move(*stored);
  // With a balance of 20, 2 chances and a roll of 4, the user ends at 24 with 1 chance. The ledger
  // row then records delta 4 and the balance after it, 24.
  user.cowDung += roll;
  user.throwDiceChance -= 1;
  const std::int64_t balance = user.cowDung;
  co_await db.dao<UsersDao>().saveUser(user, true);
  // The ledger row and the operation share one id.
  const std::string id = newUuid();
  co_await db.dao<UserCowDungLogsDao>().insertEntity(
      UserCowDungLog{.id = id, .userId = user.id, .delta = roll, .cowDung = balance, .theTime = now,
                     .reason = kDiceReason, .createTime = now, .updateTime = now},
      true);
  co_await db.dao<UserOpersDao>().saveUserOper(
      UserOper{.id = id, .userId = user.id, .operType = std::string(UserOpersDao::kThrowDice), .operTime = now,
               .createTime = now, .updateTime = now},
      true);
}

}  // namespace vokra
