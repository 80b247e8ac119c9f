/*
 * Runs today's plan page: it loads the day's words and progress, fetches missing dictionaries,
 * starts the study and keeps the pet's speech and the background. loadData() is the gate before
 * prepareTodayPlan(), and overlapping calls wait for the running load. A load shows local data
 * first, syncs on the first entry, prepares the plan, checks the dictionaries and then reads the
 * words again. Results land in fields and are announced by rebuild(), which is silent after
 * dispose(). Coroutines hold `self` across awaits, while timers and listeners hold weak pointers.
 */
#include "app/state/today_plan/today_plan_page_state.h"

#include <algorithm>
#include <random>

#include "app/event/events.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/services/error_handler.h"
#include "app/services/study/study_steps_service.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

// A result with this code is not a success, yet its counts are still taken, and islandMode()
// answers bookTooSmall for it.
constexpr const char* kPreparingResultCode = "VOKRA-0012";

std::string errorText(std::exception_ptr e) { return engine::describeError(e); }

bool usableResult(const Result<std::vector<std::int64_t>>& r) { return r.success || r.code == kPreparingResultCode; }

// Division rounds down: 2 of 3 gives 66 and 199 of 200 gives 99, so 100 appears only when
// everything is done. An empty total gives 0 and avoids a division by zero.
std::int64_t percent(std::int64_t done, std::int64_t total) {
  if (total < 1) return 0;
  return std::clamp<std::int64_t>(done * 100 / total, 0, 100);
}

// `n` must be at least 1, since n - 1 would wrap at zero; the wallpaper draw returns early when it
// has no candidates.
std::size_t randomIndex(std::size_t n) {
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
}

}  // namespace

// Shared by all instances of the page, so reopening it does not offer the same download again. It
// lives in memory only and starts empty with each process.
std::map<std::string, DateTime>& TodayPlanPageState::recentlyDownloadedAt() {
  static std::map<std::string, DateTime> at;
  return at;
}

// An entry exactly as old as the window still counts; an older one is removed as it is found.
bool TodayPlanPageState::isRecentlyDownloaded(const std::string& dictId) {
  auto& at = recentlyDownloadedAt();
  const auto it = at.find(dictId);
  if (it == at.end()) return false;
  if (AppClock::now().difference(it->second) <= kRecentDownloadWindow) return true;
  at.erase(it);
  return false;
}

void TodayPlanPageState::markDictsDownloaded(const std::vector<std::string>& dictIds) {
  const auto now = AppClock::now();
  // A known id gets the new time, which restarts its window.
  for (const auto& id : dictIds) recentlyDownloadedAt().insert_or_assign(id, now);
}

// start() is called here and not in the constructor because weak_from_this() is empty until a
// shared_ptr owns the object.
std::shared_ptr<TodayPlanPageState> TodayPlanPageState::create(Deps deps) {
  std::shared_ptr<TodayPlanPageState> state(new TodayPlanPageState(std::move(deps)));
  state->start();
  return state;
}

// `deps` has been moved from by the time the scheduler is chosen, so the choice reads `_d`.
TodayPlanPageState::TodayPlanPageState(Deps deps)
    : _d(std::move(deps)), _scheduler(_d.scheduler ? *_d.scheduler : Scheduler::mainLoop()) {
  if (!_d.pick) _d.pick = randomIndex;
}

// Stops the timers and subscriptions even if the owner never called dispose(); a second call
// returns at once.
TodayPlanPageState::~TodayPlanPageState() { dispose(); }

void TodayPlanPageState::start() {
  _trackExpanded = _d.source->readPref(kTrackExpandedPref) == "true";
  _wallpaperKey = PlanWallpaper::keyFromStored(_d.source->readPref(kPlanWallpaperPref));
  // Drawn before the first display, so a random background has its picture from the start.
  if (_wallpaperKey == PlanWallpaper::kRandom) _randomWallpaperPath = resolveDailyRandomWallpaper(false);
  _d.source->warmUp();

  std::weak_ptr<TodayPlanPageState> weak = weak_from_this();
  // An event during a load starts no second one. The weak pointer keeps the event bus from holding
  // the page alive.
  auto reload = [weak](bool isReturnFromStudy) {
    auto self = weak.lock();
    if (!self || self->_disposed || self->_isLoadingData) return;
    engine::detach(self->loadData(false, isReturnFromStudy));
  };
  _subscriptions.push_back(EventBus::onTodayStudyPlanFinished([reload](const auto&) { reload(false); }));
  _subscriptions.push_back(EventBus::onWordDeletedFromWordList([reload](const auto&) { reload(false); }));
  _subscriptions.push_back(EventBus::onWordMastered([reload](const auto&) { reload(false); }));
  _subscriptions.push_back(EventBus::onWordUnMastered([reload](const auto&) { reload(false); }));
  // Only this event counts as a return from study, which lets the load reuse a successful
  // preparation.
  _subscriptions.push_back(EventBus::onTodayStudyListChanged([reload](const auto&) { reload(true); }));
}

void TodayPlanPageState::dispose() {
  if (_disposed) return;
  _disposed = true;
  _petSpeechTimer.cancel();
  _firstLoad.cancel();
  _wordListReturn.cancel();
  _subscriptions.clear();
}

void TodayPlanPageState::rebuild() {
  if (!_disposed) _changed.emit();
}

// ---- loading ----------------------------------------------------------------------------------------

void TodayPlanPageState::onAttached() {
  // The load is put off by a zero-delay timer, and the same conditions are tested again when it
  // fires, because another load may have begun or the page may have gone in between.
  if (_disposed || _contentReady || _isLoadingData) return;
  std::weak_ptr<TodayPlanPageState> weak = weak_from_this();
  _firstLoad = _scheduler.callAfter(std::chrono::milliseconds(0), [weak] {
    auto self = weak.lock();
    if (!self || self->_disposed || self->_contentReady || self->_isLoadingData) return;
    engine::detach(self->loadData());
  });
}

void TodayPlanPageState::onAppResumed() {
  // A drag's pointer grab turns the window's focus out and in: that is no return to the app, and a
  // reload would rebuild the track under the drag.
  if (activeTrackDrag()) return;
  Global::logger().d("今日计划: 应用回到前台");
  checkAndUpdateDailyWallpaper();
  // Before the first content is ready nothing is reloaded here: that load belongs to onAttached().
  if (!_disposed && _contentReady && !_isLoadingData) engine::detach(loadData());
}

void TodayPlanPageState::onFocusReturned() {
  if (activeTrackDrag()) return;
  checkAndUpdateDailyWallpaper();
  // A focus change within the same business day keeps the data. After a failed load `_loadedAt` is
  // empty, so the next focus return tries again.
  if (_loadedAt && DateUtils::isSameBusinessDay(*_loadedAt, AppClock::now())) return;
  if (!_disposed && _contentReady && !_isLoadingData) engine::detach(loadData());
}

// Lets one load run at a time. The first caller does the work and publishes a Completion; later
// callers wait on it and return, sharing its outcome, and their own arguments start nothing.
Task<void> TodayPlanPageState::loadData(bool forceSupplement, bool isReturnFromStudy) {
  auto self = shared_from_this();
  checkAndUpdateDailyWallpaper();
  if (!forceSupplement) _supplementing = false;
  if (_loadFuture) {
    co_await _loadFuture->wait();
    co_return;
  }
  Completion<bool> done;
  _loadFuture = done;
  std::exception_ptr failure;
  try {
    co_await prepareTodayPlan(forceSupplement, isReturnFromStudy);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the waiters are released, so one that calls loadData() again starts a new load
  // and does not find the finished one.
  _loadFuture.reset();
  if (failure) {
    done.fail(failure);
    std::rethrow_exception(failure);
  }
  done.complete(true);
}

// Loads in stages and catches the failures of them all in one place, so the closing lines run in
// either case: they release the loading flag and show whatever was read.
Task<void> TodayPlanPageState::prepareTodayPlan(bool forceSupplement, bool isReturnFromStudy) {
  auto self = shared_from_this();
  auto& log = Global::logger();
  log.d(std::string("Entering loadData: forceSupplement=") + (forceSupplement ? "true" : "false") +
        ", _isLoadingData=" + (_isLoadingData ? "true" : "false"));
  _isLoadingData = true;
  // Taken before the reads, so a load that crosses into the next business day counts for the day
  // it began in, and the next focus return reloads.
  const DateTime began = AppClock::now();
  auto& src = *_d.source;
  std::exception_ptr failure;
  try {
    const bool newDay = co_await loadEssentialLocalData();
    const bool localPlan = _todayWords && !_todayWords->empty();
    // The page may show early only with a user and a non-empty plan of the current day; otherwise
    // it waits for the preparation.
    _contentReady = !newDay && _user && localPlan;
    rebuild();

    // Runs once for each page state and not for guests. With a local plan the sync goes on in the
    // background; without one the page waits for it, since the plan may come from there. A failed
    // sync also counts as done, so later loads do not wait for it again.
    if (!src.isGuest() && !_entrySyncDone) {
      try {
        if (localPlan) {
          src.requestSync(false);
        } else {
          _entrySyncing = true;
          rebuild();
          co_await src.requestSyncAndWait();
        }
      } catch (...) {
        log.w("进入页面同步失败: " + errorText(std::current_exception()));
      }
      _entrySyncDone = true;
      if (_entrySyncing) {
        _entrySyncing = false;
        rebuild();
      }
      // Read again because a sync that was waited for may have changed the user, the steps or the
      // words.
      co_await loadEssentialLocalData();
    }

    // Coming back from study with a plan already prepared skips the preparation and keeps the
    // earlier result.
    if (!(isReturnFromStudy && _prepareResult && _prepareResult->success)) {
      _prepareResult = co_await src.prepareForStudy(forceSupplement);
      auto userResult = co_await src.loggedInUser();
      if (userResult.success && userResult.data) _user = std::move(*userResult.data);
    }

    // Has to come before the counts are taken, as a download prepares the plan again and replaces
    // `_prepareResult`.
    co_await checkAndDownloadDicts();

    if (_prepareResult && usableResult(*_prepareResult)) {
      if (forceSupplement) _supplementing = true;
      const auto& data = _prepareResult->data;
      // The first number is taken as new words and the second as old ones. They stand until
      // setCountsFromPlan() recounts below, or remain if a step before it fails.
      if (data && data->size() >= 2) {
        _newCount = (*data)[0];
        _oldCount = (*data)[1];
        _totalCount = *_newCount + *_oldCount;
      }
    }

    // Caught below like the other failures, so it ends in the log and a toast.
    if (!_user) throw std::runtime_error("用户未登录");
    const std::string userId = _user->id.value_or("");
    const auto daka = co_await src.hasDakaToday(userId);
    _hasDakaToday = daka.data.value_or(false);
    _todayWords = co_await src.todayWords(userId);
    _masteredWordIds = co_await src.masteredWordIds(userId);
    setCountsFromPlan();
    startProgressUpdate();
    log.d("Progress calculated: " + std::to_string(_progressDone) + " / " + std::to_string(_progressTotal));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) _loadedAt.reset();
  else _loadedAt = began;
  if (failure && !_disposed) {
    log.e("加载今日学习计划数据失败: " + errorText(failure));
    _d.host->toastError("加载失败: " + ErrorHandler::userMessageOf(failure));
  }
  // Also set after a failure: the page leaves its loading view, and the reloads on resume and on
  // focus, which require it, become possible.
  _contentReady = true;
  _isLoadingData = false;
  rebuild();
}

// Returns true only when there is a user whose last learning date is not in the current business
// day, so that the plan must still be prepared. Without a user it returns false with the words
// untouched.
Task<bool> TodayPlanPageState::loadEssentialLocalData() {
  auto self = shared_from_this();
  auto& src = *_d.source;
  auto userResult = co_await src.loggedInUser();
  if (userResult.success && userResult.data) _user = std::move(*userResult.data);
  const auto fresh = co_await src.stepConfig(StudyStepsService::kNewScope);
  const auto review = co_await src.stepConfig(StudyStepsService::kReviewScope);
  // While a track save runs, the edits it is writing stand; storage catches up when it ends.
  if (!_trackSaving) {
    _newCheckStep = fresh.check;
    _newCorrectSteps = fresh.correct;
    _newWrongSteps = fresh.wrong;
    _reviewCheckStep = review.check;
    _reviewCorrectSteps = review.correct;
    _reviewWrongSteps = review.wrong;
  }
  if (!_user) co_return false;

  _masteredWordIds = co_await src.masteredWordIds(_user->id.value_or(""));
  const DateTime now = AppClock::now();
  // The stored words belong to the last learning date; without this test yesterday's plan would be
  // shown as today's.
  if (_user->lastLearningDate && DateUtils::isSameBusinessDay(*_user->lastLearningDate, now)) {
    _todayWords = co_await src.todayWords(_user->id.value_or(""));
    startProgressUpdate();
    if (!_todayWords->empty()) setCountsFromPlan();
    co_return false;
  }
  Global::logger().d("今日计划: 本地没有今天的计划，等待准备");
  // The old day's words and numbers are cleared at once, so they do not stay on the page while the
  // new plan is being prepared.
  _todayWords = std::vector<LearningWord>{};
  _newCount = _oldCount = _totalCount = 0;
  _progressDone = _progressTotal = 0;
  co_return true;
}

// Counts the plan without the extra words: 20 plan words of which 8 are new give 8, 12 and 20,
// however many extras there are.
void TodayPlanPageState::setCountsFromPlan() {
  const auto plan = planWords();
  const auto fresh = std::count_if(plan.begin(), plan.end(), [](const LearningWord& w) { return w.isTodayNewWord; });
  _newCount = fresh;
  _oldCount = static_cast<std::int64_t>(plan.size()) - fresh;
  _totalCount = static_cast<std::int64_t>(plan.size());
}

std::vector<LearningWord> TodayPlanPageState::planWords() const {
  std::vector<LearningWord> out;
  if (_todayWords)
    for (const auto& w : *_todayWords)
      if (!w.isExtra) out.push_back(w);
  return out;
}

std::vector<LearningWord> TodayPlanPageState::extraWords() const {
  std::vector<LearningWord> out;
  if (_todayWords)
    for (const auto& w : *_todayWords)
      if (w.isExtra) out.push_back(w);
  return out;
}

// Runs the count beside the load, which does not wait for it. The Completion is fulfilled after a
// failure as well, so progressSettled() returns and the old figures stay.
void TodayPlanPageState::startProgressUpdate() {
  Completion<bool> done;
  _progressFuture = done;
  engine::startTask(updateProgress(), [done](std::exception_ptr e) mutable {
    if (e) Global::logger().w("今日进度计算失败: " + errorText(e));
    done.complete(true);
  });
}

Task<void> TodayPlanPageState::progressSettled() {
  auto self = shared_from_this();
  // Waits for the count that is newest at this moment; one started later is not included.
  if (_progressFuture) co_await _progressFuture->wait();
}

Task<void> TodayPlanPageState::updateProgress() {
  auto self = shared_from_this();
  if (!_todayWords) {
    _progressDone = _progressTotal = 0;
    co_return;
  }
  // A copy, because a reload may replace `_todayWords` while this coroutine is suspended.
  const auto words = *_todayWords;
  auto& src = *_d.source;
  std::map<std::string, int> firstRating;
  const auto userId = src.cachedUserId();
  if (userId && !words.empty()) {
    std::vector<std::string> ids;
    for (const auto& w : words) ids.push_back(w.wordId);
    for (const auto& [wordId, rating] : co_await src.todayRatings(*userId, ids))
      firstRating.try_emplace(wordId, static_cast<int>(rating));
  }
  const auto freshCfg = co_await src.stepConfig(StudyStepsService::kNewScope);
  const auto reviewCfg = co_await src.stepConfig(StudyStepsService::kReviewScope);
  const auto mastered = _masteredWordIds;
  struct Steps {
    std::int64_t length, done;
  };
  const auto stepsOf = [&](const LearningWord& w) {
    const auto it = firstRating.find(w.wordId);
    const std::optional<int> rating = it == firstRating.end() ? std::nullopt : std::optional<int>(it->second);
    const auto length = static_cast<std::int64_t>(StudyTrack::trackOf(w.isTodayNewWord, freshCfg, reviewCfg, rating).size());
    // A mastered word counts as finished. Otherwise the learnt times are capped by the track: 6
    // times on a track of 4 steps count as 4, so one word cannot make up for another.
    const std::int64_t done = mastered.contains(w.wordId) ? length : std::min(length, w.todayLearnedTimes);
    return Steps{length, done};
  };
  std::int64_t total = 0, doneSteps = 0, extra = 0, extraDone = 0;
  for (const auto& w : words) {
    const auto s = stepsOf(w);
    // Plan words add up in steps, extra words in whole words. Plan tracks of 4 and 3 steps with 4
    // and 1 done give 5 of 7, while an extra word counts only once its track is complete.
    if (w.isExtra) {
      ++extra;
      if (s.done >= s.length) ++extraDone;
    } else {
      total += s.length;
      doneSteps += s.done;
    }
  }
  // All four are set with no await between them, so a reader never sees figures from two different
  // counts.
  _progressTotal = total;
  _progressDone = doneSteps;
  _extraCount = extra;
  _extraDoneCount = extraDone;
  rebuild();
}

// Collects the dictionaries that lack data on this device, offers them in one download and
// prepares the plan again afterwards. Guests are left out.
Task<void> TodayPlanPageState::checkAndDownloadDicts() {
  auto self = shared_from_this();
  auto& src = *_d.source;
  if (src.isGuest() || !_user) co_return;
  std::vector<std::string> queue;
  const auto queued = [&](const std::string& id) { return std::find(queue.begin(), queue.end(), id) != queue.end(); };
  auto& recent = recentlyDownloadedAt();
  for (const auto& dictId : co_await src.learningDictIds(_user->id.value_or(""))) {
    if (const auto it = recent.find(dictId); it != recent.end()) {
      // A recent offer or download is skipped without a database check; an expired mark is dropped
      // and the dictionary is examined again.
      if (AppClock::now().difference(it->second) <= kRecentDownloadWindow) continue;
      recent.erase(it);
    }
    const auto dict = co_await src.findDict(dictId);
    // A dictionary without a row is queued straight away. With a row, only one owned by the system
    // user and without words is queued.
    if (dict) {
      if (dict->ownerId != kSystemUserId) continue;
      if (co_await src.hasDictWords(dictId)) continue;
      // The base dictionary goes in ahead of the one built on it: if both lack words, the queue
      // holds the base first. The `queued` test keeps out a base that several dictionaries share.
      if (dict->baseDictId && !dict->baseDictId->empty() && !queued(*dict->baseDictId) &&
          !(co_await src.hasDictWords(*dict->baseDictId)))
        queue.push_back(*dict->baseDictId);
      if (queued(dictId)) continue;
    }
    queue.push_back(dictId);
  }
  // The common dictionary is checked whatever books the learner has, and it is queued once even if
  // it is among them.
  if (!isRecentlyDownloaded(kCommonDictId) && !queued(kCommonDictId)) {
    const auto common = co_await src.findDict(kCommonDictId);
    if (!common || !(co_await src.hasDictWords(kCommonDictId))) queue.push_back(kCommonDictId);
  }
  auto& host = *_d.host;
  // Only over the plan itself: a dialog over another tab or a pushed page (a running duel) would take
  // that screen's taps.
  if (queue.empty() || _disposed || !host.pageShown() || !host.canDownloadDicts() || host.dictDownloadOpen())
    co_return;
  // Marked before the download opens, so one that is closed or fails is not offered again at each
  // reload. Completion marks them again, and the window then counts from there.
  markDictsDownloaded(queue);
  co_await host.downloadDicts(queue, [queue] {
    markDictsDownloaded(queue);
    EventBus::publishDictDownloadCompleted();
  });
  // The earlier preparation ran without the new dictionaries' words, so the plan is prepared once
  // more.
  _prepareResult = co_await src.prepareForStudy(false);
}

// ---- derived values ---------------------------------------------------------------------------------

bool TodayPlanPageState::started() const { return _user && _user->todayStudyStarted.value_or(false); }

std::int64_t TodayPlanPageState::dailyTarget() const { return _user ? _user->effectiveWordsPerDay() : 0; }

// With 12 plan words and a target of 20 this reads "今日 12 / 20 词" before the start and "今日 12 词"
// after it. Without a user the count is its own target, so the short form is used.
std::string TodayPlanPageState::dailyCountText() const {
  const auto n = planWordCount();
  const auto t = _user ? dailyTarget() : n;
  if (!started() && n < t) return "今日 " + std::to_string(n) + " / " + std::to_string(t) + " 词";
  return "今日 " + std::to_string(n) + " 词";
}

std::string TodayPlanPageState::batchText() const { return "每组 " + std::to_string(_d.source->batchSize()) + " 词"; }

// The check-in is tested first, so a checked-in day reads as such even if the step progress is
// below 100%.
std::string TodayPlanPageState::statusText() const {
  if (_hasDakaToday) return "已打卡";
  if (started()) return "学习中 " + std::to_string(percent(_progressDone, _progressTotal)) + "%";
  return "未开始";
}

// Shown only after the check-in and while extra words remain: 3 of 4 done gives 75%, and 4 of 4
// gives no text.
std::optional<std::string> TodayPlanPageState::extraProgressText() const {
  if (!_hasDakaToday || _extraCount - _extraDoneCount <= 0) return std::nullopt;
  return "加量中 " + std::to_string(percent(_extraDoneCount, _extraCount)) + "%";
}

// The order decides: a plan the book cannot fill comes before the extra modes, and those need both
// the check-in and a finished plan. One unfinished extra word is enough for extraContinue.
PlanIslandMode TodayPlanPageState::islandMode() const {
  if (_prepareResult && _prepareResult->code == kPreparingResultCode) return PlanIslandMode::bookTooSmall;
  if (!started() && _supplementing && _totalCount.value_or(0) < dailyTarget()) return PlanIslandMode::bookTooSmall;
  if (_hasDakaToday && allDone())
    return _extraCount - _extraDoneCount < 1 ? PlanIslandMode::extraAgain : PlanIslandMode::extraContinue;
  return PlanIslandMode::start;
}

// `_supplementing` separates this from the island: before a supplement a short plan shows the
// notice, and after one it turns the island to bookTooSmall. The target is 20 without a user.
bool TodayPlanPageState::showSupplementNotice() const {
  const std::int64_t target = _user ? dailyTarget() : 20;
  return !started() && _prepareResult && _prepareResult->success && _totalCount.value_or(0) < target &&
         !_supplementing;
}

std::string TodayPlanPageState::startButtonLabel() const {
  switch (islandMode()) {
    case PlanIslandMode::extraAgain: return "再来一组（加量）";
    case PlanIslandMode::extraContinue: return "继续学习（加量）";
    default: break;
  }
  // Tested after the extra modes, so their labels stay even while a tap is waiting for the plan.
  if (_starting) return "正在准备今日计划…";
  return !_user || !started() ? "开始学习" : "继续学习";
}

void TodayPlanPageState::setTrackEditing(bool editing) {
  if (_trackEditing == editing) return;
  _trackEditing = editing;
  rebuild();
}

// A missing check step becomes empty text here, so code that must know whether one is set tests
// `_newCheckStep` itself, as onStartTap() does.
ThreeGroupConfig TodayPlanPageState::newTrack() const {
  return {_newCheckStep.value_or(""), _newCorrectSteps, {}, _newWrongSteps};
}
ThreeGroupConfig TodayPlanPageState::reviewTrack() const {
  return {_reviewCheckStep.value_or(""), _reviewCorrectSteps, {}, _reviewWrongSteps};
}

// ---- the study start --------------------------------------------------------------------------------

bool TodayPlanPageState::onPlanSizeTap() {
  // True lets the caller go on to the setting; once the study has started the tap is answered by
  // the toast alone.
  if (!started()) return true;
  _d.host->toastInfo("今日学习已开始，设置已锁定");
  return false;
}

// Joins a running load, or starts one if no preparation has finished yet; with a result at hand it
// returns at once. A failed load is passed on to the caller.
Task<void> TodayPlanPageState::awaitPlanReady() {
  auto self = shared_from_this();
  if (_isLoadingData && _loadFuture) {
    co_await _loadFuture->wait();
  } else if (!_prepareResult) {
    co_await loadData();
  }
}

// Waits for the plan if needed, checks the track, asks for confirmation on the day's first start,
// records the start and opens the study page.
Task<void> TodayPlanPageState::onStartTap() {
  auto self = shared_from_this();
  if (_starting) co_return;
  // A tap while the plan still loads waits for it: the track, and so the check step, arrive with it.
  if (_isLoadingData || !_prepareResult) {
    // Blocks further taps and changes the button's label while waiting. It is cleared before the
    // next checks, so an early return leaves the button usable.
    _starting = true;
    rebuild();
    try {
      co_await awaitPlanReady();
    } catch (...) {
      // A failed wait does not end the tap: the check step below decides whether there is enough
      // to begin.
      Global::logger().e("等待今日计划失败: " + errorText(std::current_exception()));
    }
    if (_disposed) co_return;
    _starting = false;
    rebuild();
  }
  if (!_newCheckStep) {
    _d.host->toastError("请选择测评环节");
    co_return;
  }
  if (!started()) {
    const bool confirmed = co_await _d.host->confirmStart();
    if (!confirmed || _disposed) co_return;
  }
  if (_user) {
    try {
      co_await _d.source->markStudyStarted(_user->id.value_or(""));
      // Set only after the write has succeeded, so the page does not show a start that was not
      // stored.
      _user->todayStudyStarted = true;
      // Has its own handler so that a sync that cannot be requested is not logged as a failed
      // start.
      try {
        _d.source->requestSync(true);
      } catch (...) {
        Global::logger().e("开始学习发起网络同步失败: " + errorText(std::current_exception()));
      }
    } catch (...) {
      Global::logger().e("标记今日学习开始失败: " + errorText(std::current_exception()));
    }
  }
  // Reached even when recording the start failed: the learner can still study.
  co_await gotoStudyPage(true);
}

Task<void> TodayPlanPageState::gotoStudyPage(bool reloadOnReturn) {
  auto self = shared_from_this();
  // Awaited before the route opens, so the arguments are already stored when the study page
  // appears.
  co_await _d.source->writePref(kKivoArgsPref, kKivoArgs);
  if (_disposed) co_return;
  co_await _d.host->openRoute("/kivo");
  // openRoute() is awaited, so this runs on the return from study, and the second argument lets
  // the load keep a successful preparation.
  if (reloadOnReturn && !_disposed && !_isLoadingData) co_await loadData(false, true);
}

Task<void> TodayPlanPageState::onExtraTap() {
  auto self = shared_from_this();
  // While extra words remain they are continued, and a new group is prepared only when none are
  // left.
  if (islandMode() == PlanIslandMode::extraContinue) {
    co_await gotoStudyPage(true);
    co_return;
  }
  const auto r = co_await _d.source->prepareExtraStudy();
  if (_disposed) co_return;
  if (r.success) {
    co_await gotoStudyPage(true);
  } else {
    _d.host->toastError(r.msg && !r.msg->empty() ? *r.msg : "加量失败");
  }
}

Task<void> TodayPlanPageState::onSelectBookTap() {
  auto self = shared_from_this();
  co_await _d.host->openRoute("/select_book");
  // Passes forceSupplement so that the newly chosen books can fill up today's plan.
  if (!_disposed) co_await loadData(true);
}

// Opens the study page without confirming or recording a start here, and without a reload on
// return.
Task<void> TodayPlanPageState::onAcceptPlanTap() { return gotoStudyPage(false); }

// ---- the pet ----------------------------------------------------------------------------------------

PetMood TodayPlanPageState::petMood() const {
  return petMoodOf({.hasUser = _user.has_value(),
                    .hasDakaToday = _hasDakaToday,
                    .allDone = allDone(),
                    .studyStarted = started(),
                    .lastLearningDate = _user ? _user->lastLearningDate : std::nullopt,
                    .today = AppClock::today()});
}

// The first tap gives the introduction; later taps pass the last line's index to `petLines`, and
// without that function the tap does nothing.
void TodayPlanPageState::onPetTap() {
  if (_disposed) return;
  std::pair<int, std::string> line{0, kPetIntroLine};
  if (_petIntroShown) {
    if (!_d.petLines) return;
    line = _d.petLines(petMood(), _lastPetLineIndex);
  }
  _lastPetLineIndex = line.first;
  _petIntroShown = true;
  // Without this the earlier timer would clear the new line before its time was up.
  _petSpeechTimer.cancel();
  _petSpeech = line.second;
  rebuild();
  std::weak_ptr<TodayPlanPageState> weak = weak_from_this();
  _petSpeechTimer = _scheduler.callAfter(std::chrono::milliseconds(kPetSpeechMs), [weak] {
    auto self = weak.lock();
    if (!self || self->_disposed) return;
    self->_petSpeech.reset();
    self->rebuild();
  });
}

void TodayPlanPageState::dismissPetSpeech() {
  _petSpeechTimer.cancel();
  // Redraws only if a line was showing.
  if (_petSpeech && !_disposed) {
    _petSpeech.reset();
    rebuild();
  }
}

// ---- the background ---------------------------------------------------------------------------------

std::string TodayPlanPageState::todayText() const {
  // Uses the business date and not the calendar date, so the random picture changes together with
  // the plan's day.
  const auto f = DateUtils::businessDate(AppClock::now()).fields();
  return planDateText(f.year, f.month, f.day);
}

std::string TodayPlanPageState::resolveDailyRandomWallpaper(bool forceNew) {
  auto src = _d.source;
  DailyWallpaperDraw draw{
      [src](const char* key) { return src->readPref(key); },
      [src](const char* key, std::string value) { engine::detach(src->writePref(key, std::move(value))); },
      _d.pick};
  return draw.resolve(todayText(), forceNew);
}

void TodayPlanPageState::checkAndUpdateDailyWallpaper() {
  if (_wallpaperKey != PlanWallpaper::kRandom) return;
  auto today = resolveDailyRandomWallpaper(false);
  // Within one day the stored draw comes back unchanged, so repeated calls cause no redraw.
  if (today != _randomWallpaperPath) {
    _randomWallpaperPath = std::move(today);
    rebuild();
  }
}

void TodayPlanPageState::chooseWallpaper(std::string key) {
  // An unknown key becomes "none", and that is also what gets stored.
  _wallpaperKey = PlanWallpaper::keyFromStored(key);
  engine::detach(_d.source->writePref(kPlanWallpaperPref, _wallpaperKey));
  // Choosing random again on the same day forces a new draw, so the learner sees another picture.
  if (_wallpaperKey == PlanWallpaper::kRandom) _randomWallpaperPath = resolveDailyRandomWallpaper(true);
  rebuild();
}

std::string TodayPlanPageState::effectiveWallpaperPath(double width, double height) {
  // Tested first, so a wide view neither shows nor draws a picture.
  if (PlanWallpaper::isWideScreen(width, height)) return std::string(PlanWallpaper::kNone);
  if (_wallpaperKey != PlanWallpaper::kRandom) return _wallpaperKey;
  if (!_randomWallpaperPath) _randomWallpaperPath = resolveDailyRandomWallpaper(false);
  return *_randomWallpaperPath;
}

std::optional<bool> TodayPlanPageState::wallpaperIsDark(double width, double height) {
  return PlanWallpaper::isDarkPath(effectiveWallpaperPath(width, height));
}

void TodayPlanPageState::publishWallpaperIsDark(double width, double height) {
  const auto dark = wallpaperIsDark(width, height);
  // "No picture" differs from "not dark" in this comparison, and an unchanged value schedules
  // nothing.
  if (dark == planWallpaperIsDark().get()) return;
  std::weak_ptr<TodayPlanPageState> weak = weak_from_this();
  // The value is set after the frame, so its listeners do not run in the middle of drawing. A page
  // disposed of by then no longer overwrites it.
  _d.host->afterFrame([weak, dark] {
    auto self = weak.lock();
    if (self && !self->_disposed) planWallpaperIsDark().set(dark);
  });
}

}  // namespace vokra
