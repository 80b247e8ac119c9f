// The study-track editor's side of TodayPlanPageState: the branches, where a dragged step may go, the
// drop and the removal, the serialised save and the drag's hints.

#include <algorithm>

#include "app/global.h"
#include "app/model/enums.h"
#include "app/services/study/study_steps_service.h"
#include "app/state/today_plan/today_plan_page_state.h"

namespace vokra {

namespace {

// Turns drags on the study track into changed step lists and saves them. A drag keeps its payload
// from the start, entering a zone tests it with trackStepBlockReason, and the finish clears the
// drag state and may toast the last refusal. A drop or removal changes the lists in memory and
// redraws before it awaits saveTrackConfig, so the screen does not wait for storage. The code also
// sizes the count cards and opens the word lists, reloading the plan when a list closes.
constexpr const char* kDefaultCheckStep = "En2Ch";

bool isNewScope(const std::string& scope) { return scope == StudyStepsService::kNewScope; }

// An index outside the list erases nothing.
void eraseAt(std::vector<std::string>& steps, int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < steps.size()) steps.erase(steps.begin() + index);
}

}  // namespace

double FeedbackRightAligned::childX(double childWidth) const {
  // The child sits left of the anchor by its width plus the gap. The bound keeps pointerX + x at 8
  // or more: width 100, gap 10 and pointer 60 give -110, raised to -52.
  const double x = -(childWidth + gap);
  return pointerX ? std::max(x, 8 - *pointerX) : x;
}

const std::vector<std::string>& TodayPlanPageState::trayTrackSteps() {
  static const std::vector<std::string> steps{"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"};
  return steps;
}

void TodayPlanPageState::trackRebuild() {
  if (!_disposed) _trackChanged.emit();
}

void TodayPlanPageState::toggleTrackExpanded() {
  _trackExpanded = !_trackExpanded;
  engine::detach(_d.source->writePref(kTrackExpandedPref, _trackExpanded ? "true" : "false"));
  if (!_trackExpanded && _trackEditing) {
    setTrackEditing(false);  // the page shows the pet and the island again
    return;
  }
  trackRebuild();
}

std::vector<std::string> TodayPlanPageState::trackStepsOf(const std::string& scope, const std::string& group) const {
  const bool fresh = isNewScope(scope);
  if (group == kCheckGroup) {
    const auto& check = fresh ? _newCheckStep : _reviewCheckStep;
    return check ? std::vector<std::string>{*check} : std::vector<std::string>{};
  }
  if (group == kCorrectGroup) return fresh ? _newCorrectSteps : _reviewCorrectSteps;
  return fresh ? _newWrongSteps : _reviewWrongSteps;
}

void TodayPlanPageState::setTrackStepsOf(const std::string& scope, const std::string& group,
                                         std::vector<std::string> steps) {
  const bool fresh = isNewScope(scope);
  if (group == kCheckGroup) {
    // An empty list leaves the check step as it was, so a scope cannot lose its check step this
    // way.
    if (!steps.empty()) (fresh ? _newCheckStep : _reviewCheckStep) = steps.front();
  } else if (group == kCorrectGroup) {
    (fresh ? _newCorrectSteps : _reviewCorrectSteps) = std::move(steps);
  } else {
    (fresh ? _newWrongSteps : _reviewWrongSteps) = std::move(steps);
  }
}

// Falls back to the default while no check step is set. The save uses this too, so it always has a
// check step to write.
std::string TodayPlanPageState::shownCheckStep(const std::string& scope) const {
  const auto& check = isNewScope(scope) ? _newCheckStep : _reviewCheckStep;
  return check.value_or(kDefaultCheckStep);
}

std::optional<std::string> TodayPlanPageState::trackStepBlockReason(const TrackDragPayload& payload,
                                                                    const std::string& scope,
                                                                    const std::string& group) const {
  if (group == kCheckGroup) return "测评不可调整";
  auto steps = trackStepsOf(scope, group);
  // The dragged step is first taken out of this copy of its own branch. Otherwise reordering
  // within a branch would be refused as a duplicate, or as full when the branch is at its limit.
  if (payload.fromTrack() && payload.scope == scope && *payload.group == group) eraseAt(steps, payload.index);
  if (std::find(steps.begin(), steps.end(), payload.step) != steps.end()) return "本轨道已有该环节";
  if (steps.size() >= kMaxBranchSteps) return "本轨道环节已满";
  return std::nullopt;
}

Task<void> TodayPlanPageState::onDropTrackStep(TrackDragPayload payload, std::string scope, std::string group,
                                               int position) {
  auto self = shared_from_this();
  if (!canPlaceTrackStep(payload, scope, group)) {
    _d.host->toastInfo("同一组不能重复同一题型，答对/答错各最多 4 个环节");
    co_return;
  }
  bool removedHereBefore = false;
  if (payload.fromTrack()) {
    auto source = trackStepsOf(payload.scope, *payload.group);
    const bool inRange = payload.index >= 0 && static_cast<std::size_t>(payload.index) < source.size();
    eraseAt(source, payload.index);
    setTrackStepsOf(payload.scope, *payload.group, std::move(source));
    // Removing an earlier step shifts the later ones left, so the drop position must follow.
    // Moving A to position 3 in A B C D leaves B C D, the position becomes 2 and the result is B C
    // A D. An out-of-range index removed nothing and shifts nothing.
    removedHereBefore = inRange && payload.scope == scope && *payload.group == group && payload.index < position;
  }
  // Read only after the source was stored: both may be the same branch, and an earlier copy would
  // bring the moved step back.
  auto target = trackStepsOf(scope, group);
  if (removedHereBefore) --position;
  position = std::clamp(position, 0, static_cast<int>(target.size()));
  target.insert(target.begin() + position, payload.step);
  setTrackStepsOf(scope, group, std::move(target));
  trackRebuild();
  co_await saveTrackConfig();
}

Task<void> TodayPlanPageState::removeTrackStep(TrackDragPayload payload) {
  auto self = shared_from_this();
  if (!trayAccepts(payload)) co_return;
  auto source = trackStepsOf(payload.scope, *payload.group);
  eraseAt(source, payload.index);
  setTrackStepsOf(payload.scope, *payload.group, std::move(source));
  trackRebuild();
  co_await saveTrackConfig();
}

// Lets one caller write at a time. A call during a running save only raises the wanted flag and
// waits, so several changes made during one round are covered by a single further round. Both
// scopes are written each time, whichever changed.
Task<void> TodayPlanPageState::saveTrackConfig() {
  auto self = shared_from_this();
  _trackSaveWanted = true;
  if (_trackSaving) {
    // The running save writes this change once its own write ends.
    auto done = *_trackSaveDone;
    co_await done.wait();
    co_return;
  }
  _trackSaving = true;
  Completion<bool> done;
  _trackSaveDone = done;
  auto& src = *_d.source;
  while (_trackSaveWanted) {
    // Lowered before the lists are copied. Lowering it after the writes would lose a change made
    // while they ran.
    _trackSaveWanted = false;
    // What stands now; a change made during the writes below starts one more round.
    const std::string newCheck = shownCheckStep(StudyStepsService::kNewScope);
    const std::string reviewCheck = shownCheckStep(StudyStepsService::kReviewScope);
    const auto newCorrect = _newCorrectSteps, newWrong = _newWrongSteps;
    const auto reviewCorrect = _reviewCorrectSteps, reviewWrong = _reviewWrongSteps;
    // A failure ends this round only, and a throw from the first write skips the second. Catching
    // here also ensures that the cleanup below the loop runs; otherwise _trackSaving would stay
    // set and later callers would wait without end.
    try {
      co_await src.saveStepConfig(StudyStepsService::kNewScope, newCheck, newCorrect, newWrong);
      co_await src.saveStepConfig(StudyStepsService::kReviewScope, reviewCheck, reviewCorrect, reviewWrong);
    } catch (...) {
      Global::logger().e("保存学习轨道失败: " + engine::describeError(std::current_exception()));
      if (!_disposed) _d.host->toastError("保存失败，请重试");
    }
  }
  // The saving state is cleared before the waiters are released, so a waiter that saves again
  // starts its own loop. The local completion is still at hand after the member is reset.
  _trackSaving = false;
  _trackSaveDone.reset();
  done.complete(true);
}

void TodayPlanPageState::onTrackDragStart(TrackDragPayload payload) {
  _trackDragHint.set(std::nullopt);
  _pendingTrackHint.reset();
  _trackDragPointerX.set(std::nullopt);
  _activeTrackDrag = std::move(payload);
  trackRebuild();
}

// Returns true when the zone takes the step. The refusal is kept twice: as the visible hint, and
// as pending text for a toast at the finish. Entering a zone that accepts the step clears both.
bool TodayPlanPageState::onTrackDragEnterZone(const std::string& scope, const std::string& group) {
  if (!_activeTrackDrag) return false;
  auto reason = trackStepBlockReason(*_activeTrackDrag, scope, group);
  _pendingTrackHint = reason;
  _trackDragHint.set(std::move(reason));
  return !_pendingTrackHint;
}

void TodayPlanPageState::onTrackDragLeaveZone() {
  // Hides the hint but keeps its reason, so letting go just outside a refusing zone still explains
  // the refusal.
  _pendingTrackHint = _trackDragHint.get();
  _trackDragHint.set(std::nullopt);
}

void TodayPlanPageState::onTrackDragFinish(bool accepted) {
  const auto pending = std::exchange(_pendingTrackHint, std::nullopt);
  _trackDragHint.set(std::nullopt);
  _trackDragPointerX.set(std::nullopt);
  if (!accepted && pending && !_disposed) _d.host->toastInfo(*pending);
  _activeTrackDrag.reset();
  trackRebuild();
}

std::int64_t TodayPlanPageState::extraNewCount() const {
  const auto extra = extraWords();
  return std::count_if(extra.begin(), extra.end(), [](const LearningWord& w) { return w.isTodayNewWord; });
}

// Taken as the remainder, so the new and old counts add up to the number of extra words.
std::int64_t TodayPlanPageState::extraOldCount() const {
  return static_cast<std::int64_t>(extraWords().size()) - extraNewCount();
}

// An area of 320 gives 96; 200 would give 36 and is raised to 88, and 500 would give 186 and is
// cut to 150.
double TodayPlanPageState::countCardWidth(double areaWidth) { return std::clamp((areaWidth - 128) / 2, 88.0, 150.0); }

double TodayPlanPageState::countScaleWidth(double areaWidth) {
  // The narrower of the two limits wins, but not below 40. For an area of 320 they are 130 and 96
  // - 28 = 68, so the result is 68.
  return std::max(40.0, std::min((areaWidth - 60) / 2, countCardWidth(areaWidth) - 28));
}

double TodayPlanPageState::sharedTrackCountScale(const TrackTextMeasure& measure,
                                                 const std::vector<std::pair<std::int64_t, std::int64_t>>& entries,
                                                 double availableWidth) {
  // One scale serves all entries, so their numbers keep the same size; the widest entry decides
  // it. With a widest text of 200 in 100 available, the limit is 92 and the scale 0.46. It does
  // not go below 0.22 or enlarge, and without entries or room it is 1.
  if (availableWidth <= 0 || entries.empty()) return 1;
  double widest = 0;
  for (const auto& [count, extra] : entries) {
    double w = measure(std::to_string(count), 32, 700, -1.1);
    if (extra > 0) w += measure(" + " + std::to_string(extra), 11, 600, 0) + 6;
    widest = std::max(widest, w);
  }
  const double limit = availableWidth * 0.92;
  return widest > limit ? std::clamp(limit / widest, 0.22, 1.0) : 1.0;
}

Task<void> TodayPlanPageState::openTodayWordList(bool fresh) {
  auto self = shared_from_this();
  auto lists = TodayWordListLauncher::current();
  if (!lists) co_return;
  co_await lists->open(fresh);
  if (_disposed) co_return;
  std::weak_ptr<TodayPlanPageState> weak = weak_from_this();
  // The reload is queued rather than awaited, so this task ends without it. The callback holds the
  // state weakly and does nothing if the state is gone or disposed by then.
  _wordListReturn = _scheduler.callAfter(std::chrono::milliseconds(0), [weak] {
    auto me = weak.lock();
    if (me && !me->_disposed) engine::detach(me->loadData(false, true));
  });
}

}  // namespace vokra
