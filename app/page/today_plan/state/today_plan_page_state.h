#pragma once
// The state of the study tab: today's plan as stored, its counts and progress in track steps, the
// check-in flag, the result of preparing today's study, the study start, the pet's speech and the
// background. Toolkit-free; the screen (app/page/today_plan/today_plan_page.h) draws it and rebuilds on
// `listen`.
//
// Loads run one at a time: a load asked for while one runs waits for it, its own flags dropped. A load
// shows stored data first, then runs the entry sync (once per page), prepares the day, checks for
// dictionaries to download and reads the plan again. The state lives as long as the page; it is held
// by shared pointer, so a load still running when the page goes finishes its storage work but
// rebuilds nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/page/today_plan/state/pet_companion.h"
#include "app/page/today_plan/state/plan_wallpaper.h"
#include "app/page/today_plan/state/today_plan_ports.h"
#include "app/util/completion.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

// Which buttons the bottom island shows.
enum class PlanIslandMode { start, extraAgain, extraContinue, bookTooSmall };

class TodayPlanPageState : public std::enable_shared_from_this<TodayPlanPageState> {
 public:
  static constexpr std::chrono::seconds kRecentDownloadWindow{30};
  static constexpr const char* kCommonDictId = "0";
  static constexpr const char* kKivoArgsPref = "KivoPageArgs";
  static constexpr const char* kKivoArgs = R"({"fromPage":"before_kivo"})";
  static constexpr const char* kTrackExpandedPref = "today_plan_track_expanded";

  struct Deps {
    std::shared_ptr<TodayPlanSource> source;
    std::shared_ptr<TodayPlanHost> host;
    Scheduler* scheduler = nullptr;                // default: the main loop
    PetLinePicker petLines;                        // empty: the pet knows only its introduction
    std::function<std::size_t(std::size_t)> pick;  // uniform in [0, n); default: a random device
  };

  // Reads the page-start settings and subscribes to the five plan events.
  static std::shared_ptr<TodayPlanPageState> create(Deps deps);
  ~TodayPlanPageState();
  TodayPlanPageState(const TodayPlanPageState&) = delete;
  TodayPlanPageState& operator=(const TodayPlanPageState&) = delete;

  // The page went away: timers and subscriptions end, nothing rebuilds any more.
  void dispose();
  bool alive() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  // ---- loading
  // The page is in the tree: loads on the next turn of the loop unless content is ready or a load runs.
  void onAttached();
  Task<void> loadData(bool forceSupplement = false, bool isReturnFromStudy = false);
  void onAppResumed();
  bool isLoadingData() const { return _isLoadingData; }

  // ---- the screen's taps
  Task<void> onStartTap();
  Task<void> onExtraTap();
  Task<void> onSupplementTap() { return loadData(true); }
  // "选择词书": the book selection, then a topping-up reload when it returns.
  Task<void> onSelectBookTap();
  // "就这样吧": the study screen with the plan as it is.
  Task<void> onAcceptPlanTap();
  // The daily count and batch size items: the lock toast once started, else the sheet opens (true).
  bool onPlanSizeTap();
  void onPetTap();
  void dismissPetSpeech();

  // ---- what the screen shows
  bool contentReady() const { return _contentReady; }
  bool entrySyncing() const { return _entrySyncing; }
  bool starting() const { return _starting; }
  bool started() const;
  bool allDone() const { return _progressTotal >= 1 && _progressDone >= _progressTotal; }
  bool hasDakaToday() const { return _hasDakaToday; }
  std::int64_t dailyTarget() const;
  std::int64_t planWordCount() const { return static_cast<std::int64_t>(planWords().size()); }
  std::string dailyCountText() const;
  std::string batchText() const;
  // "已打卡", "学习中 P%" or "未开始".
  std::string statusText() const;
  // "加量中 X%" while extra words are left after the check-in, else none.
  std::optional<std::string> extraProgressText() const;
  PlanIslandMode islandMode() const;
  bool showSupplementNotice() const;
  bool showAcceptPlan() const { return _totalCount.value_or(0) > 0; }
  std::string startButtonLabel() const;
  bool trackEditing() const { return _trackEditing; }
  void setTrackEditing(bool editing);
  bool trackExpanded() const { return _trackExpanded; }

  PetMood petMood() const;
  const std::optional<std::string>& petSpeech() const { return _petSpeech; }

  // Background: `width` × `height` of the view.
  std::string effectiveWallpaperPath(double width, double height);
  std::optional<bool> wallpaperIsDark(double width, double height);
  // At every build: publishes the darkness after the frame when it changed.
  void publishWallpaperIsDark(double width, double height);
  // The dialog's choice of picture or key; "random" draws anew.
  void chooseWallpaper(std::string key);
  const std::string& wallpaperKey() const { return _wallpaperKey; }

  // ---- read by tests and the track editor
  const std::optional<UserVo>& user() const { return _user; }
  std::vector<LearningWord> planWords() const;
  std::vector<LearningWord> extraWords() const;
  std::optional<std::int64_t> newCount() const { return _newCount; }
  std::optional<std::int64_t> oldCount() const { return _oldCount; }
  std::optional<std::int64_t> totalCount() const { return _totalCount; }
  std::int64_t progressDone() const { return _progressDone; }
  std::int64_t progressTotal() const { return _progressTotal; }
  std::int64_t extraCount() const { return _extraCount; }
  std::int64_t extraDoneCount() const { return _extraDoneCount; }
  const std::optional<Result<std::vector<std::int64_t>>>& prepareResult() const { return _prepareResult; }
  bool supplementing() const { return _supplementing; }
  const std::optional<std::string>& newCheckStep() const { return _newCheckStep; }
  ThreeGroupConfig newTrack() const;
  ThreeGroupConfig reviewTrack() const;
  // Waits for the progress count that a load started.
  Task<void> progressSettled();

  // The process-wide time of the last download request per dictionary.
  static std::map<std::string, DateTime>& recentlyDownloadedAt();
  static bool isRecentlyDownloaded(const std::string& dictId);

 private:
  explicit TodayPlanPageState(Deps deps);
  void start();
  void rebuild();
  Task<void> prepareTodayPlan(bool forceSupplement, bool isReturnFromStudy);
  Task<bool> loadEssentialLocalData();
  void startProgressUpdate();
  Task<void> updateProgress();
  Task<void> checkAndDownloadDicts();
  static void markDictsDownloaded(const std::vector<std::string>& dictIds);
  void setCountsFromPlan();
  Task<void> awaitPlanReady();
  Task<void> gotoStudyPage(bool reloadOnReturn);
  void checkAndUpdateDailyWallpaper();
  std::string resolveDailyRandomWallpaper(bool forceNew);
  std::string todayText() const;

  Deps _d;
  Scheduler& _scheduler;
  engine::Signal<> _changed;
  bool _disposed = false;
  std::vector<engine::Subscription> _subscriptions;

  std::optional<UserVo> _user;
  std::optional<std::vector<LearningWord>> _todayWords;
  std::unordered_set<std::string> _masteredWordIds;
  std::optional<std::int64_t> _newCount, _oldCount, _totalCount;
  std::int64_t _progressDone = 0, _progressTotal = 0, _extraCount = 0, _extraDoneCount = 0;
  bool _hasDakaToday = false;
  std::optional<Result<std::vector<std::int64_t>>> _prepareResult;
  bool _contentReady = false;
  bool _isLoadingData = false;
  std::optional<Completion<bool>> _loadFuture;
  std::optional<Completion<bool>> _progressFuture;
  bool _entrySyncDone = false;
  bool _entrySyncing = false;
  bool _supplementing = false;
  bool _starting = false;
  bool _trackEditing = false;
  bool _trackExpanded = false;
  ScheduledCall _firstLoad;

  std::optional<std::string> _newCheckStep, _reviewCheckStep;
  std::vector<std::string> _newCorrectSteps, _newWrongSteps, _reviewCorrectSteps, _reviewWrongSteps;

  std::optional<std::string> _petSpeech;
  ScheduledCall _petSpeechTimer;
  std::optional<int> _lastPetLineIndex;
  bool _petIntroShown = false;

  std::string _wallpaperKey = std::string(PlanWallpaper::kNone);
  std::optional<std::string> _randomWallpaperPath;
};

}  // namespace vokra
