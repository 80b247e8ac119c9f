/*
 * Runs the day's check-in and the follow-up actions of the finish screen, reaching storage,
 * reminders, analytics and the pet through the injected functions in _c. loadData settles which
 * case applies (viewer mode, already checked in, or a new check-in), fills _dakaResult and the
 * figures, then loads the pet for admins and emits _changed. The text and row getters compute
 * their answers from those fields and the current user at each call. The coroutines take a token
 * from _lifetime and test it after awaiting, so work resumed after close() ends early.
 */
#include "app/state/finish/finish_page_state.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/model/index_page_args.h"
#include "app/router/app_router.h"
#include "app/services/analytics_util.h"
#include "app/services/notifications/notification_util.h"
#include "app/services/prefs.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/study_bo.h"
#include "app/services/toast_util.h"
#include "app/services/user/user_bo.h"
#include "app/util/app_clock.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr const char* kKivoPageArgsKey = "KivoPageArgs";
constexpr const char* kNoFruitText = "智慧果不够了，明天打卡再来喂它";

// An empty message counts as a missing one, so a result whose msg is "" still gives the toast or
// failure card the fallback text.
std::string messageOr(const std::optional<std::string>& msg, const char* fallback) {
  return msg && !msg->empty() ? *msg : fallback;
}

}  // namespace

// The FinishHooks entries are taken as they stand when this runs: a hook installed later does not
// reach a state already built. They may be empty, so the callers test them before use, unlike the
// other entries, which are called without a test.
FinishPageState::Collaborators FinishPageState::appCollaborators() {
  return {
      .currentUser = [] { return Global::getLoggedInUser(); },
      .hasDakaToday = [](std::string id) { return UserBo::instance().hasDakaToday(std::move(id)); },
      .todayLearningWords =
          [](std::string id) { return LearningService::instance().getTodayLearningWordsFromDb(std::move(id)); },
      .saveDakaRecord = [] { return StudyBo::instance().saveDakaRecord(); },
      .reloadUser = [] { return UserBo::instance().getLoggedInUser(); },
      .setLoggedInUser = [](std::string id) { return Global::setLoggedInUser(std::move(id)); },
      .scheduleDailyReminder = [] { return NotificationUtil::scheduleDailyReminder(); },
      .throwDice = [] { return StudyBo::instance().throwDiceAndSave(); },
      .trackFinishDaka = [](std::int64_t roll, std::int64_t days) { AnalyticsUtil::trackFinishDaka(roll, days); },
      .prepareExtraStudy = [] { return StudyBo::instance().prepareExtraStudy(); },
      .batchSize = [] { return StudyBo::batchSize(); },
      .writePref = [](std::string key, std::string value) { return Prefs::write(key, value); },
      .simulatedRoll = [] { return StudyBo::rollDiceFresh(); },
      .now = [] { return AppClock::now(); },
      .checkStreakDays = FinishHooks::checkStreakDays,
      .checkStudyTimeBadge = FinishHooks::checkStudyTimeBadge,
      .checkStudyPerformance = FinishHooks::checkStudyPerformance,
      .loadPetState = FinishHooks::loadPetState,
      .feedPet = FinishHooks::feedPet,
      .feedingsToNextStage = FinishHooks::feedingsToNextStage,
      .petStageName = FinishHooks::petStageName,
      .hasAnsweredChallengeToday = FinishHooks::hasAnsweredChallengeToday,
  };
}

std::shared_ptr<FinishPageState> FinishPageState::create(std::any routeExtra, AppRouter& router,
                                                         Collaborators collaborators, Scheduler& scheduler) {
  // The constructor is private, which rules out std::make_shared here. The object must be owned by
  // a shared_ptr, because loadData, startExtraStudy and feedPet call shared_from_this.
  return std::shared_ptr<FinishPageState>(
      new FinishPageState(std::move(routeExtra), router, std::move(collaborators), scheduler));
}

FinishPageState::FinishPageState(std::any routeExtra, AppRouter& router, Collaborators collaborators,
                                 Scheduler& scheduler)
    : _routeExtra(std::move(routeExtra)), _router(router), _c(std::move(collaborators)), _scheduler(scheduler) {}

FinishPageState::~FinishPageState() { close(); }

// Called when the page goes and again by the destructor, so it has to tolerate a second run.
// Ending the lifetime turns the tokens held by suspended coroutines false; cancelling the timer
// covers the one callback that holds no token.
void FinishPageState::close() {
  _cheerTimer.cancel();
  _lifetime.end();
}

bool FinishPageState::isViewerMode(const std::any& routeExtra) {
  // The pointer form of any_cast gives null for an empty extra or another type instead of
  // throwing, so such routes count as a normal visit. The is_boolean test below likewise keeps
  // get<bool> from throwing on a value such as "true".
  const auto* map = std::any_cast<nlohmann::json>(&routeExtra);
  if (!map || !map->is_object()) return false;
  const auto it = map->find("fromPageViewer");
  return it != map->end() && it->is_boolean() && it->get<bool>();
}

// ---- the check-in sequence

Task<void> FinishPageState::loadData() {
  if (_started) co_return;
  _started = true;
  // Holds the object until the sequence ends, also for the private steps awaited below, which take
  // no reference of their own.
  auto self = shared_from_this();
  const auto alive = _lifetime.token();
  try {
    _viewerMode = isViewerMode(_routeExtra);
    const auto user = _c.currentUser();
    if (!_viewerMode && user) {
      const auto r = co_await _c.hasDakaToday(user->id);
      if (!alive) co_return;
      // A result without data counts as "not checked in yet", so the sequence goes on to checkIn.
      _alreadyDakaToday = r.data.value_or(false);
    }
    // The flag is set only in the branch that tested user, so user is not null here.
    if (_alreadyDakaToday) {
      const auto words = co_await _c.todayLearningWords(user->id);
      if (!alive) co_return;
      // One extra word is enough: flags false, false, true make the visit a finished extra batch.
      for (const auto& w : words) _isExtraFinished = _isExtraFinished || w.isExtra;
    }
    // Viewer mode comes first, and the query above was skipped for it, so neither saveDakaRecord
    // nor the analytics event is reached.
    if (_viewerMode) {
      _cowDungCount = _c.simulatedRoll();
      _todayScore = kCheckInScore;
      _dakaResult = Result<int>("SUCCESS", "页面查看器模式（模拟打卡，数据未入库）", true);
    } else if (_alreadyDakaToday) {
      _dakaResult = Result<int>("SUCCESS", _isExtraFinished ? "加量完成" : "学习完成", true);
    } else {
      co_await checkIn(user);
      if (!alive) co_return;
      // A check-in that was not saved earns nothing, not even a check-in-time badge.
      if (succeeded()) {
        co_await runBadgeChecks();
        if (!alive) co_return;
      }
    }
  } catch (...) {
    const auto error = std::current_exception();
    Global::logger().e("打卡流程异常: " + engine::describeError(error));
    if (!alive) co_return;
    // A result already set is kept. If the record was saved and the dice roll then threw, the
    // screen still reports success, with a score of 10 and a roll of 0; only the badge checks are
    // skipped.
    if (!_dakaResult) _dakaResult = Result<int>("ERROR", "打卡失败", false);
  }
  // Outside the try block, so an admin's pet is loaded even when the check-in failed.
  if (isAdmin()) {
    co_await loadPet();
    if (!alive) co_return;
  }
  // Set last, so a listener woken by this emit finds the result, the figures and the pet in place.
  _isLoaded = true;
  _changed.emit();
}

Task<void> FinishPageState::checkIn(std::shared_ptr<User> user) {
  const auto alive = _lifetime.token();
  _dakaResult = co_await _c.saveDakaRecord();
  // Without a saved record there is no reminder change, no score and no roll; loadData then skips
  // the badges too, and failureText shows the message.
  if (!alive || !_dakaResult->success) co_return;

  // The check-in granted a dice chance: the session's user must carry it before the roll.
  std::int64_t streak = 0;
  const auto reloaded = co_await _c.reloadUser();
  if (!alive) co_return;
  // A failed reload does not end the check-in: the roll still follows, and the analytics event
  // carries a streak of 0.
  if (reloaded.success && reloaded.data && reloaded.data->id) {
    streak = reloaded.data->continuousDakaDayCount.value_or(0);
    co_await _c.setLoggedInUser(*reloaded.data->id);
    if (!alive) co_return;
  } else {
    Global::logger().w("打卡后重新读取用户失败: " + messageOr(reloaded.msg, "无用户"));
  }

  // A reminder still due today moves to tomorrow.
  try {
    co_await _c.scheduleDailyReminder();
  } catch (...) {
    // Caught here because an exception leaving this step would skip the score and the roll of a
    // check-in that is already saved.
    Global::logger().e("打卡重置提醒失败: " + engine::describeError(std::current_exception()));
  }
  if (!alive) co_return;

  // Set before the roll, so a failed roll shows 10 points and no fruit.
  _todayScore = kCheckInScore;
  const auto dice = co_await _c.throwDice();
  if (!alive) co_return;
  if (dice.success && dice.data) {
    _cowDungCount = *dice.data;
    _c.trackFinishDaka(*dice.data, streak);
  } else {
    // A failed roll is reported by toast only; _dakaResult keeps its success.
    _cowDungCount = 0;
    ToastUtil::error(messageOr(dice.msg, "掷骰子失败"));
  }
}

Task<void> FinishPageState::runBadgeChecks() {
  const auto alive = _lifetime.token();
  // The streak check takes an argument, so it is wrapped to fit the list. A missing hook has to
  // become an empty function: a lambda around it would pass the test in the loop and throw when
  // called.
  const std::vector<std::function<Task<void>()>> checks = {
      _c.checkStreakDays ? std::function<Task<void>()>([this] { return _c.checkStreakDays(true); })
                         : std::function<Task<void>()>(),
      _c.checkStudyTimeBadge, _c.checkStudyPerformance};
  for (const auto& check : checks) {
    if (!check) continue;
    try {
      co_await check();
    } catch (...) {
      // Each check fails on its own. Without this catch the first exception would skip the
      // remaining checks and reach the handler in loadData.
      Global::logger().w("徽章检查失败: " + engine::describeError(std::current_exception()));
    }
    if (!alive) co_return;
  }
}

Task<void> FinishPageState::loadPet() {
  // After a missing hook, a missing user or a failed read, _petState stays empty, and the card's
  // texts count that as 0 feedings.
  if (!_c.loadPetState) co_return;
  const auto user = _c.currentUser();
  if (!user) co_return;
  const auto alive = _lifetime.token();
  try {
    auto state = co_await _c.loadPetState(user->id);
    if (!alive) co_return;
    _petState = std::move(state);
  } catch (...) {
    Global::logger().w("读取守护兽养成状态失败: " + engine::describeError(std::current_exception()));
  }
}

// ---- what the screen shows

std::string FinishPageState::failureText() const {
  return _dakaResult ? messageOr(_dakaResult->msg, "打卡失败") : "打卡失败";
}

std::int64_t FinishPageState::streakDays() const {
  const auto user = _c.currentUser();
  return user ? user->continuousDakaDayCount : 0;
}

bool FinishPageState::isAdmin() const {
  const auto user = _c.currentUser();
  return user && user->isAdmin.value_or(false);
}

bool FinishPageState::showsPetCard() const {
  // These are the hooks that the card's texts draw on. feedPet tests its own hook separately.
  return isAdmin() && _c.loadPetState && _c.petStageName && _c.feedingsToNextStage;
}

std::vector<FinishActionRow> FinishPageState::actions() const {
  // Rows are pushed in display order. An ordinary user's first check-in gives three (word list,
  // challenge, poster); an admin returning on a checked-in day gets five, with the extra batch
  // first and the farm last.
  std::vector<FinishActionRow> rows;
  if (_alreadyDakaToday)
    rows.push_back({FinishAction::extraStudy, "再来一组",
                    "趁状态正好，再背 " + std::to_string(_c.batchSize()) + " 个单词", "finish_extra_again_btn",
                    "e2e_finish_extra"});
  rows.push_back({FinishAction::wordList, "前往词表", "复习今日学习的单词", "finish_word_list_btn",
                  "e2e_finish_word_list"});
  // A missing hook reads as "not answered yet".
  const bool answered = _c.hasAnsweredChallengeToday && _c.hasAnsweredChallengeToday();
  rows.push_back({FinishAction::dailyChallenge, "每日问题挑战",
                  answered ? "今日已完成挑战 · 查看题目与解析" : "每天一题，答对赢 +1 智慧果 🍒",
                  "finish_daily_challenge_btn", ""});
  rows.push_back({FinishAction::poster, "生成打卡海报", "坚持开口，值得记录", "", ""});
  // The desktop has no app-store page, so there is no review row.
  if (isAdmin()) rows.push_back({FinishAction::farm, "进入我的小天地", "打理你的专属学习田园", "", ""});
  return rows;
}

PosterData FinishPageState::posterData() const {
  const auto user = _c.currentUser();
  // These figures stand when nobody is logged in. With a user, the name falls back from nickname
  // to user name to this default, and the ratio keeps 98 unless the stored share is above 0: 0.856
  // becomes 86.
  PosterData data{.name = "学习者", .streakDays = 1, .wordsPerDay = 30, .dakaRatioPercent = 98, .masteredWords = 0};
  if (user) {
    if (user->nickName && !user->nickName->empty()) {
      data.name = *user->nickName;
    } else if (!user->userName.empty()) {
      data.name = user->userName;
    }
    data.streakDays = user->continuousDakaDayCount;
    data.wordsPerDay = user->wordsPerDay;
    // The stored ratio is a share (0 to 1); the poster shows it in percent.
    if (user->dakaRatio && *user->dakaRatio > 0) data.dakaRatioPercent = std::llround(*user->dakaRatio * 100);
    data.masteredWords = user->masteredWordsCount;
  }
  const DateTime today = _c.now().toLocal();
  // A four-digit year needs 10 characters and the terminator, which fits in 16.
  char date[16];
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", today.year(), today.month(), today.day());
  data.dateText = date;
  return data;
}

// The namespace is spelled out because the plain name would find this member, which takes no
// argument.
int FinishPageState::petStageIndex() const { return vokra::petStageIndex(_petState ? _petState->totalFeedings : 0); }

std::string FinishPageState::petTitle() const {
  return "小宠物 · " + (_c.petStageName ? _c.petStageName(petStageIndex()) : std::string());
}

std::string FinishPageState::petEvolutionLine() const {
  // No value means there is no next stage. A missing hook gives the same, but showsPetCard already
  // requires the hook.
  const auto n = _c.feedingsToNextStage ? _c.feedingsToNextStage(_petState ? _petState->totalFeedings : 0)
                                        : std::nullopt;
  return n ? "再投喂 " + std::to_string(*n) + " 次就能进化" : "已经长到最终形态了";
}

std::string FinishPageState::petMoodTitle() const { return _petMood == FinishPetMood::happy ? "吃得开心" : "精神饱满"; }

std::string FinishPageState::petMoodLine() const {
  return _petMood == FinishPetMood::happy
             ? "Yummy! You mastered " + std::to_string(_c.batchSize()) + " words today."
             : "Crisp! Worth remembering.";
}

bool FinishPageState::canFeed() const {
  const auto user = _c.currentUser();
  return user && user->cowDung > 0 && !_isFeeding;
}

// ---- actions

Task<void> FinishPageState::startExtraStudy() {
  if (_preparingExtra) co_return;
  auto self = shared_from_this();
  const auto alive = _lifetime.token();
  // Set before the first await, so a second tap cannot append another batch meanwhile. It is
  // cleared before the result is examined, so a reported failure leaves the button usable.
  _preparingExtra = true;
  const auto r = co_await _c.prepareExtraStudy();
  if (!alive) co_return;
  _preparingExtra = false;
  if (!r.success) {
    ToastUtil::error(messageOr(r.msg, "加量失败"));
    co_return;
  }
  // Awaited before the route changes, so the write has finished when the study screen opens. The
  // stored value is {"fromPage":"before_kivo"}.
  co_await _c.writePref(kKivoPageArgsKey, nlohmann::json{{"fromPage", "before_kivo"}}.dump());
  if (!alive) co_return;
  _router.replace("/kivo");
}

Task<void> FinishPageState::feedPet() {
  if (_isFeeding || !_c.feedPet) co_return;
  const auto user = _c.currentUser();
  if (!user) co_return;
  if (user->cowDung <= 0) {
    ToastUtil::info(kNoFruitText);
    co_return;
  }
  auto self = shared_from_this();
  const auto alive = _lifetime.token();
  // Set and announced before the await: canFeed turns false at once, and a second tap returns at
  // the top of this method.
  _isFeeding = true;
  _changed.emit();
  try {
    const auto fed = co_await _c.feedPet();
    if (!alive) co_return;
    // An empty result means nothing was fed, so the pet, the figure and the mood stay as they are.
    if (!fed) {
      ToastUtil::info(kNoFruitText);
    } else {
      _petState = fed->state;
      // After a check-in _cowDungCount holds the roll; from here on it holds the user's balance,
      // read again after the feeding rather than calculated.
      if (const auto now = _c.currentUser()) _cowDungCount = now->cowDung;
      const std::string name = _c.petStageName ? _c.petStageName(static_cast<int>(fed->state.stageIndex)) : "";
      ToastUtil::success(fed->leveledUp ? "小宠物进化成了「" + name + "」" : "已投喂 1 颗智慧果");
      cheerPet();
    }
  } catch (...) {
    Global::logger().e("投喂守护兽失败: " + engine::describeError(std::current_exception()));
    ToastUtil::error("投喂失败，请稍后再试");
  }
  if (!alive) co_return;
  _isFeeding = false;
  _changed.emit();
}

void FinishPageState::cheerPet() {
  // A further feeding restarts the period: cheering at 0 s and again at 1.5 s ends at 3.5 s. The
  // mood is already happy the second time, so no change is emitted.
  _cheerTimer.cancel();
  if (_petMood != FinishPetMood::happy) {
    _petMood = FinishPetMood::happy;
    _changed.emit();
  }
  // The callback may hold a bare this because close() cancels the timer and the destructor calls
  // close().
  _cheerTimer = _scheduler.callAfter(kCheerPeriod, [this] {
    _petMood = FinishPetMood::excited;
    _changed.emit();
  });
}

void FinishPageState::challengeAnswered() {
  if (const auto user = _c.currentUser()) {
    // Takes the balance as the current user has it and adds nothing itself, so the reward must
    // already be booked on that user.
    _cowDungCount = user->cowDung;
    _changed.emit();
  }
}

void FinishPageState::goHome() { _router.go("/index"); }

void FinishPageState::goWordLists() { _router.go("/index", IndexPageArgs{NavTabKey::wordLists}); }

void FinishPageState::openFarm() { _router.push("/farm"); }

}  // namespace vokra
