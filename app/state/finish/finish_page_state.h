#pragma once
// The finish screen's state: the day's check-in once per visit (or, opened again on a day already
// checked in, only the completion and an extra batch), the rolled 智慧果, the follow-up actions,
// the poster's figures, and for admins the guardian pet with its feeding and cheering. Its view is
// app/page/finish/finish_page.
//
// Viewer mode (the route map {"fromPageViewer": true}) simulates a check-in and writes nothing.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/progression.h"
#include "app/model/poster_data.h"
#include "app/services/progression/finish_hooks.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;
struct User;

enum class FinishPetMood { excited, happy };

enum class FinishAction { extraStudy, wordList, dailyChallenge, poster, farm };

struct FinishActionRow {
  FinishAction action;
  std::string title;
  std::string subtitle;
  std::string key;         // empty: none
  std::string identifier;  // empty: none
};

class FinishPageState : public std::enable_shared_from_this<FinishPageState> {
 public:
  static constexpr std::chrono::milliseconds kCheerPeriod{2000};
  static constexpr std::int64_t kCheckInScore = 10;

  struct Collaborators {
    std::function<std::shared_ptr<User>()> currentUser;  // null when nobody is logged in
    std::function<Task<Result<bool>>(std::string userId)> hasDakaToday;
    std::function<Task<std::vector<LearningWord>>(std::string userId)> todayLearningWords;
    std::function<Task<Result<int>>()> saveDakaRecord;
    std::function<Task<Result<UserVo>>()> reloadUser;            // and make the row the cached user
    std::function<Task<void>(std::string userId)> setLoggedInUser;
    std::function<Task<void>()> scheduleDailyReminder;
    std::function<Task<Result<int>>()> throwDice;
    std::function<void(std::int64_t roll, std::int64_t streakDays)> trackFinishDaka;
    std::function<Task<Result<std::int64_t>>()> prepareExtraStudy;
    std::function<std::int64_t()> batchSize;
    std::function<Task<bool>(std::string key, std::string value)> writePref;
    std::function<int()> simulatedRoll;  // viewer mode: 1 to 5, uniform
    std::function<DateTime()> now;       // the poster's day

    std::function<Task<void>(bool celebrate)> checkStreakDays;
    std::function<Task<void>()> checkStudyTimeBadge;
    std::function<Task<void>()> checkStudyPerformance;
    std::function<Task<UserPetState>(std::string userId)> loadPetState;
    std::function<Task<std::optional<PetFeeding>>()> feedPet;
    std::function<std::optional<std::int64_t>(std::int64_t)> feedingsToNextStage;
    std::function<std::string(int)> petStageName;
    std::function<bool()> hasAnsweredChallengeToday;
  };
  // Global's user, the user and study business objects, today's plan, the reminder, the analytics
  // event, the preference store, AppClock and the installed FinishHooks.
  static Collaborators appCollaborators();

  // `routeExtra`: the route's extra value.
  static std::shared_ptr<FinishPageState> create(std::any routeExtra, AppRouter& router,
                                                 Collaborators collaborators = appCollaborators(),
                                                 Scheduler& scheduler = Scheduler::mainLoop());
  ~FinishPageState();

  // Whether the route extra asks for viewer mode.
  static bool isViewerMode(const std::any& routeExtra);

  // The check-in sequence; a second call (while it runs or after it finished) does nothing.
  Task<void> loadData();

  bool isLoaded() const { return _isLoaded; }
  bool viewerMode() const { return _viewerMode; }
  const std::optional<Result<int>>& dakaResult() const { return _dakaResult; }
  bool succeeded() const { return _dakaResult && _dakaResult->success; }
  bool alreadyDakaToday() const { return _alreadyDakaToday; }
  bool isExtraFinished() const { return _isExtraFinished; }
  std::int64_t cowDungCount() const { return _cowDungCount; }
  std::int64_t todayScore() const { return _todayScore; }
  FinishPetMood petMood() const { return _petMood; }
  const std::optional<UserPetState>& petState() const { return _petState; }
  bool isFeeding() const { return _isFeeding; }

  // What the loaded screen shows.
  std::string headline() const { return _isExtraFinished ? "加量完成" : "打卡成功"; }
  // The failure card's text.
  std::string failureText() const;
  std::int64_t streakDays() const;
  bool isAdmin() const;
  // The pet card is for admins, where the pet is installed.
  bool showsPetCard() const;
  std::vector<FinishActionRow> actions() const;
  PosterData posterData() const;

  // The pet card's texts.
  int petStageIndex() const;
  std::string petTitle() const;
  std::string petEvolutionLine() const;
  std::string petMoodTitle() const;
  std::string petMoodLine() const;
  bool canFeed() const;

  // Appends one batch to today's plan and opens the study screen; a tap while one runs is ignored.
  Task<void> startExtraStudy();
  Task<void> feedPet();
  void cheerPet();
  // The daily challenge card reported a right answer: the figure shows the current balance.
  void challengeAnswered();
  // The daily challenge dialog closed: the row's subtitle may have changed.
  void challengeDialogClosed() { _changed.emit(); }
  void goHome();
  void goWordLists();
  void openFarm();

  // The screen went away: nothing is shown or called back from then on.
  void close();
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  FinishPageState(std::any routeExtra, AppRouter& router, Collaborators collaborators, Scheduler& scheduler);
  Task<void> checkIn(std::shared_ptr<User> user);
  Task<void> runBadgeChecks();
  Task<void> loadPet();

  std::any _routeExtra;
  AppRouter& _router;
  Collaborators _c;
  Scheduler& _scheduler;

  bool _started = false;
  bool _isLoaded = false;
  bool _viewerMode = false;
  std::optional<Result<int>> _dakaResult;
  bool _alreadyDakaToday = false;
  bool _isExtraFinished = false;
  std::int64_t _cowDungCount = 0;
  std::int64_t _todayScore = 0;
  FinishPetMood _petMood = FinishPetMood::excited;
  std::optional<UserPetState> _petState;
  bool _isFeeding = false;
  bool _preparingExtra = false;
  ScheduledCall _cheerTimer;
  engine::Lifetime _lifetime;
  engine::Signal<> _changed;
};

}  // namespace vokra
