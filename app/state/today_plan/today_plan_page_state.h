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

#include "app/services/progression/pet_companion.h"
#include "app/state/today_plan/plan_wallpaper.h"
#include "app/state/today_plan/today_plan_ports.h"
#include "app/util/completion.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

// Which buttons the bottom island shows.
enum class PlanIslandMode { start, extraAgain, extraContinue, bookTooSmall };

// A step being dragged in the track editor: from a branch (scope, group, index) or from the tray
// (empty scope, no group, index -1).
struct TrackDragPayload {
  std::string scope;
  std::optional<std::string> group;
  int index = -1;
  std::string step;

  bool fromTrack() const { return group.has_value(); }
  bool operator==(const TrackDragPayload&) const = default;
};

// Where the drag feedback stands relative to the pointer: its right edge `gap` left of it and `dy`
// above, never closer than 8 to the screen's left edge.
struct FeedbackRightAligned {
  double gap = 10;
  double dy = -58;
  std::optional<double> pointerX;

  // The child's top-left relative to the pointer.
  double childX(double childWidth) const;
  double childY() const { return dy; }
  bool shouldRelayout(const FeedbackRightAligned& old) const { return dy != old.dy || pointerX != old.pointerX; }
};

// One line of the count block measured at a font size, weight (400, 600, 700) and letter spacing.
using TrackTextMeasure = std::function<double(const std::string& text, double size, int weight, double letterSpacing)>;

// The plan quick settings' option sheets.
struct PlanOptionSheet {
  std::vector<std::int64_t> options;
  std::int64_t current = 0;  // the option drawn selected; none when it is not among them
};

class TodayPlanPageState : public std::enable_shared_from_this<TodayPlanPageState> {
 public:
  static constexpr std::chrono::seconds kRecentDownloadWindow{30};
  static constexpr const char* kCommonDictId = "0";
  static constexpr const char* kKivoArgsPref = "KivoPageArgs";
  static constexpr const char* kKivoArgs = R"({"fromPage":"before_kivo"})";
  static constexpr const char* kTrackExpandedPref = "today_plan_track_expanded";
  static constexpr const char* kPlanLockedText = "今日学习已开始，设置已锁定";
  static constexpr const char* kCheckGroup = "check";
  static constexpr const char* kCorrectGroup = "correct";
  static constexpr const char* kWrongGroup = "wrong";
  static constexpr std::size_t kMaxBranchSteps = 4;
  // What the tray offers, in order.
  static const std::vector<std::string>& trayTrackSteps();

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
  // The app came back after being away (hidden, minimized): the plan is read again.
  void onAppResumed();
  // The window took the focus back without the app having been away (a dialog closed, another window
  // left): the plan is read again only when the business day turned since it was last read, or when a
  // load failed.
  void onFocusReturned();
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

  // ---- the study-track editor
  // Track-only changes (a drag, an edit, the expanded view): the track area redraws, the page not.
  engine::Subscription listenTrack(std::function<void()> fn) { return _trackChanged.listen(std::move(fn)); }
  // Switches the expanded view and stores it; collapsing ends edit mode.
  void toggleTrackExpanded();
  // The branch's steps; for "check" a list of the check step (empty without one).
  std::vector<std::string> trackStepsOf(const std::string& scope, const std::string& group) const;
  // Stores the branch; for "check" the first step becomes the check step, an empty list is ignored.
  void setTrackStepsOf(const std::string& scope, const std::string& group, std::vector<std::string> steps);
  // The check step as shown and saved.
  std::string shownCheckStep(const std::string& scope) const;
  std::optional<std::string> trackStepBlockReason(const TrackDragPayload& payload, const std::string& scope,
                                                  const std::string& group) const;
  bool canPlaceTrackStep(const TrackDragPayload& payload, const std::string& scope, const std::string& group) const {
    return !trackStepBlockReason(payload, scope, group);
  }
  Task<void> onDropTrackStep(TrackDragPayload payload, std::string scope, std::string group, int position);
  // A track step dropped on the tray; a tray chip is refused (false) without a message.
  bool trayAccepts(const TrackDragPayload& payload) const { return payload.fromTrack(); }
  Task<void> removeTrackStep(TrackDragPayload payload);
  // Writes both scopes as they stand. One save runs at a time; changes made meanwhile are written
  // once it ends, only the latest of them. Failures are logged and toasted, never thrown.
  Task<void> saveTrackConfig();
  bool trackSaving() const { return _trackSaving; }

  // The drag lifecycle.
  void onTrackDragStart(TrackDragPayload payload);
  void onTrackDragMove(double pointerX) { _trackDragPointerX.set(pointerX); }
  // The drag entered a zone of (scope, group): true when the zone accepts it.
  bool onTrackDragEnterZone(const std::string& scope, const std::string& group);
  // The drag left a zone, or was released over one that refused it.
  void onTrackDragLeaveZone();
  void onTrackDragFinish(bool accepted);
  const std::optional<TrackDragPayload>& activeTrackDrag() const { return _activeTrackDrag; }
  engine::Observable<std::optional<std::string>>& trackDragHint() { return _trackDragHint; }
  engine::Observable<std::optional<double>>& trackDragPointerX() { return _trackDragPointerX; }
  const std::optional<std::string>& pendingTrackHint() const { return _pendingTrackHint; }
  FeedbackRightAligned feedbackLayout() const { return {.pointerX = _trackDragPointerX.get()}; }

  // The count cards and blocks.
  std::int64_t extraNewCount() const;
  std::int64_t extraOldCount() const;
  // clamp((W − 128) / 2, 88, 150) for the width W of the track area.
  static double countCardWidth(double areaWidth);
  // The width the two count blocks' lines must fit.
  static double countScaleWidth(double areaWidth);
  // One scale in [0.22, 1] for both scopes' count lines; `entries` hold (count, extra) per scope.
  static double sharedTrackCountScale(const TrackTextMeasure& measure,
                                      const std::vector<std::pair<std::int64_t, std::int64_t>>& entries,
                                      double availableWidth);
  // Today's new (`fresh`) or old words' list, then a reload as on return from study.
  Task<void> openTodayWordList(bool fresh);

  // ---- the plan quick settings
  static const std::vector<std::int64_t>& batchSizePresets();
  static const std::vector<std::int64_t>& wordsPerDayPresets();
  // The openers: the pet's bubble goes; once started the lock toast and none.
  std::optional<PlanOptionSheet> showBatchSizeSheet();
  std::optional<PlanOptionSheet> showWordsPerDaySheet();
  Task<void> applyBatchSize(std::int64_t size);
  Task<void> applyWordsPerDay(std::int64_t count);
  // The dialog opens: the pet's bubble goes; its summary is read once here.
  std::string planSummary() const;
  // "每日计划与词量设置": false (with the lock toast) once started; otherwise true, and the settings
  // page opens and a topping-up reload follows when it returns.
  bool onPlanSettingsRowTap();
  void onStudyDateRulesTap();
  // A wallpaper pill: "random" draws anew; the choice is stored, then shown.
  Task<void> pickWallpaper(std::string path);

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
  void trackRebuild();
  std::int64_t wordsPerDayShown() const;

  Deps _d;
  Scheduler& _scheduler;
  engine::Signal<> _changed;
  engine::Signal<> _trackChanged;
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
  std::optional<DateTime> _loadedAt;  // when the last load that succeeded began
  std::optional<Completion<bool>> _loadFuture;
  std::optional<Completion<bool>> _progressFuture;
  bool _entrySyncDone = false;
  bool _entrySyncing = false;
  bool _supplementing = false;
  bool _starting = false;
  bool _trackEditing = false;
  bool _trackExpanded = false;
  ScheduledCall _firstLoad;
  ScheduledCall _wordListReturn;

  std::optional<std::string> _newCheckStep, _reviewCheckStep;
  std::vector<std::string> _newCorrectSteps, _newWrongSteps, _reviewCorrectSteps, _reviewWrongSteps;

  std::optional<TrackDragPayload> _activeTrackDrag;
  engine::Observable<std::optional<std::string>> _trackDragHint{std::nullopt};
  std::optional<std::string> _pendingTrackHint;
  engine::Observable<std::optional<double>> _trackDragPointerX{std::nullopt};
  bool _trackSaving = false;
  bool _trackSaveWanted = false;
  std::optional<Completion<bool>> _trackSaveDone;

  std::optional<std::string> _petSpeech;
  ScheduledCall _petSpeechTimer;
  std::optional<int> _lastPetLineIndex;
  bool _petIntroShown = false;

  std::string _wallpaperKey = std::string(PlanWallpaper::kNone);
  std::optional<std::string> _randomWallpaperPath;
};

}  // namespace vokra
