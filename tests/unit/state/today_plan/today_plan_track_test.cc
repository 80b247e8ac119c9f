// The study-track editor and the plan quick settings of today's plan, over fakes: where a dragged
// step may go, drops and removals with their stored result, the serialised save, the drag's hints,
// the count layout, and the sheets, apply steps and lock of the quick settings.

#include <gtest/gtest.h>

#include "app/model/enums.h"
#include "tests/support/loop.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

using Steps = std::vector<std::string>;

// Starts from a plan of 20 words, 12 new and 8 for review, which just meets the default of 20
// words a day. No top-up is due unless a test changes one of the two numbers.
class TodayPlanTrackTest : public testing::Test {
 protected:
  void SetUp() override {
    AppClock::setOffsetForTesting(kNow.difference(DateTime::now()));
    TodayPlanPageState::recentlyDownloadedAt().clear();
    source->user = planUser(kNow.subtract(std::chrono::hours(1)));
    source->dicts = {{"0", {"15118", std::nullopt}}};
    source->dictsWithWords = {"0"};
    for (int i = 0; i < 20; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < 12));
  }
  void TearDown() override {
    // The page keeps a pointer to the clock member, so it is released before the fixture's members
    // go.
    if (state) state->dispose();
    state.reset();
    AppClock::setOffsetForTesting({});
  }
  // Returns a page that has finished loading, so the track and the user are known. Fakes that the
  // first load should see must be set before this call.
  TodayPlanPageState& make() {
    state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
    runUntilComplete(state->loadData());
    runUntilComplete(state->progressSettled());
    return *state;
  }
  static TrackDragPayload fromTrack(const std::string& scope, const std::string& group, int index,
                                    const std::string& step) {
    // A payload with a group and an index is a step already in a track: dropping it elsewhere
    // takes it out of its old place.
    return {scope, group, index, step};
  }
  // No group and index -1 mark a chip from the tray, which is copied into a track and has no old
  // place to leave.
  static TrackDragPayload fromTray(const std::string& step) { return {"", std::nullopt, -1, step}; }
  // Changes storage only; the page sees the new size at its next load.
  void storePlanOf(int n) {
    source->words.clear();
    for (int i = 0; i < n; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < 12));
  }
  void drop(TrackDragPayload p, const std::string& scope, const std::string& group, int position) {
    // Waits for the save that follows the drop, so its outcome can be checked right after this
    // call.
    runUntilComplete(state->onDropTrackStep(std::move(p), scope, group, position));
  }

  ManualScheduler clock;
  std::shared_ptr<FakePlanSource> source = std::make_shared<FakePlanSource>();
  std::shared_ptr<FakePlanHost> host = std::make_shared<FakePlanHost>();
  std::shared_ptr<TodayPlanPageState> state;
};

TEST_F(TodayPlanTrackTest, BranchesReadAndStoreTheLoadedConfiguration) {
  auto& s = make();
  EXPECT_EQ(s.trackStepsOf("new", "check"), Steps{"En2Ch"});
  EXPECT_EQ(s.trackStepsOf("new", "correct"), Steps{"Ch2En"});
  EXPECT_EQ(s.trackStepsOf("new", "wrong"), Steps{"Ch2En"});
  EXPECT_EQ(s.trackStepsOf("review", "correct"), Steps{});
  EXPECT_EQ(s.trackStepsOf("review", "wrong"), Steps{"Ch2En"});

  // The check group must hold a step, so an empty list is ignored and a longer one is cut to its
  // first step.
  s.setTrackStepsOf("review", "check", {});  // ignored
  EXPECT_EQ(s.trackStepsOf("review", "check"), Steps{"En2Ch"});
  s.setTrackStepsOf("review", "check", {"Ch2En", "En2Ch"});
  EXPECT_EQ(s.trackStepsOf("review", "check"), Steps{"Ch2En"});
  s.setTrackStepsOf("review", "correct", {"EnSentence2Ch"});
  EXPECT_EQ(s.trackStepsOf("review", "correct"), Steps{"EnSentence2Ch"});
  // A change to the review track leaves the branch of the same name in the new track alone.
  EXPECT_EQ(s.trackStepsOf("new", "correct"), Steps{"Ch2En"});

  // Nothing loaded: the check step is shown and saved as 英译汉.
  source->newCfg = {"", {}, {}, {}};
  // Created but not loaded, so the raw group is empty while the shown step falls back to En2Ch.
  auto fresh = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
  EXPECT_EQ(fresh->trackStepsOf("new", "check"), Steps{});
  EXPECT_EQ(fresh->shownCheckStep("new"), "En2Ch");
  fresh->dispose();
}

TEST_F(TodayPlanTrackTest, BlockReasons) {
  auto& s = make();
  // These four steps fill the correct branch, as a branch holds at most four. The wrong branch
  // keeps one step, so it has room and can refuse only a repeat.
  s.setTrackStepsOf("new", "correct", {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"});
  s.setTrackStepsOf("new", "wrong", {"Ch2En"});
  struct Case {
    const char* name;
    TrackDragPayload payload;
    const char* scope;
    const char* group;
    std::optional<std::string> reason;
  };
  // For a move within a branch, the dragged step is left out before the check, so it does not
  // count as its own repeat. That needs a valid index: with 7 nothing is left out and Ch2En meets
  // itself. A full branch that already has the step names the repeat, not the missing room.
  const std::vector<Case> cases{
      {"the check step never changes", fromTray("En2Ch"), "new", "check", "测评不可调整"},
      {"a full branch refuses a tray chip", fromTray("Ch2En"), "new", "correct", "本轨道已有该环节"},
      {"a full branch refuses another branch's step", fromTrack("new", "wrong", 0, "Ch2En"), "new", "correct",
       "本轨道已有该环节"},
      {"a repeat is refused", fromTray("Ch2En"), "new", "wrong", "本轨道已有该环节"},
      {"a move within a full branch is never refused", fromTrack("new", "correct", 3, "ChSentence2En"), "new",
       "correct", std::nullopt},
      {"the same step in the other branch is fine", fromTray("En2Ch"), "new", "wrong", std::nullopt},
      {"the same step in the other scope is fine", fromTrack("new", "wrong", 0, "Ch2En"), "review", "correct",
       std::nullopt},
      {"an index outside the branch removes nothing", fromTrack("new", "wrong", 7, "Ch2En"), "new", "wrong",
       "本轨道已有该环节"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.trackStepBlockReason(c.payload, c.scope, c.group), c.reason);
  }
  s.setTrackStepsOf("new", "wrong", {"Ch2En", "En2Ch", "EnSentence2Ch", "ChSentence2En"});
  s.setTrackStepsOf("review", "wrong", {"Ch2En"});
  EXPECT_EQ(s.trackStepBlockReason(fromTrack("review", "wrong", 0, "Ch2En"), "new", "wrong"), "本轨道已有该环节");
  // Ch2En is now absent and "Foo" takes the fourth place, so the missing room is the one reason
  // left.
  s.setTrackStepsOf("new", "wrong", {"En2Ch", "EnSentence2Ch", "ChSentence2En", "Foo"});
  EXPECT_EQ(s.trackStepBlockReason(fromTrack("review", "wrong", 0, "Ch2En"), "new", "wrong"), "本轨道环节已满");
}

TEST_F(TodayPlanTrackTest, DropsMoveWithinABranchAsTheZonesWereShown) {
  auto& s = make();
  struct Case {
    const char* name;
    int from;
    int position;
    Steps expected;
  };
  // Positions are zones as shown with the dragged step still in place: zone 0 is before the first
  // step and zone 3 after the third. For a zone below the step, taking it out shifts the target up
  // by one. Moving A from 0 to zone 2 therefore inserts at 1 and gives B, A, C. Zones 0 and 1 both
  // leave A where it was.
  const std::vector<Case> cases{
      {"A onto the zone between B and C", 0, 2, {"Ch2En", "En2Ch", "EnSentence2Ch"}},
      {"C onto the zone before A", 2, 0, {"EnSentence2Ch", "En2Ch", "Ch2En"}},
      {"A onto the zone just above it", 0, 0, {"En2Ch", "Ch2En", "EnSentence2Ch"}},
      {"A onto the zone just below it", 0, 1, {"En2Ch", "Ch2En", "EnSentence2Ch"}},
      {"B onto the last zone", 1, 3, {"En2Ch", "EnSentence2Ch", "Ch2En"}},
  };
  const Steps abc{"En2Ch", "Ch2En", "EnSentence2Ch"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the page without saving, so the two saves counted below come from the drop.
    s.setTrackStepsOf("new", "correct", abc);
    source->stepSaves.clear();
    drop(fromTrack("new", "correct", c.from, abc[c.from]), "new", "correct", c.position);
    EXPECT_EQ(s.trackStepsOf("new", "correct"), c.expected);
    // The two drops that change nothing are saved as well; there is no comparison with the old
    // order.
    ASSERT_EQ(source->stepSaves.size(), 2u);  // both scopes, in full, every time
    EXPECT_EQ(source->stepSaves[0].scope, "new");
    EXPECT_EQ(source->stepSaves[0].correct, c.expected);
    EXPECT_EQ(source->stepSaves[1].scope, "review");
  }
  EXPECT_TRUE(host->infos.empty());
  EXPECT_TRUE(host->errors.empty());
}

TEST_F(TodayPlanTrackTest, DropsInsertCopiesMoveAcrossScopesAndRefuse) {
  auto& s = make();
  // The branch holds one step, so position 5 becomes 1 and the chip goes to the end.
  drop(fromTray("EnSentence2Ch"), "new", "correct", 5);  // the position is clamped
  EXPECT_EQ(s.trackStepsOf("new", "correct"), (Steps{"Ch2En", "EnSentence2Ch"}));

  drop(fromTrack("new", "wrong", 0, "Ch2En"), "review", "correct", 0);
  // A step dragged from a track leaves its old branch, even when the target is in the other scope.
  EXPECT_EQ(s.trackStepsOf("new", "wrong"), Steps{});
  EXPECT_EQ(s.trackStepsOf("review", "correct"), Steps{"Ch2En"});
  ASSERT_FALSE(source->stepSaves.empty());
  // A round saves "new" and then "review", so the entry before the last holds the emptied wrong
  // branch and the last one holds the step's new place.
  EXPECT_EQ(source->stepSaves[source->stepSaves.size() - 2].wrong, Steps{});
  EXPECT_EQ(source->stepSaves.back().correct, Steps{"Ch2En"});
  EXPECT_EQ(source->stepSaves.back().check, "En2Ch");

  // Counted before the two refused drops, which must tell the learner why and save nothing.
  const auto saves = source->stepSaves.size();
  drop(fromTray("Ch2En"), "review", "correct", 0);  // a repeat
  drop(fromTray("En2Ch"), "new", "check", 0);
  // The parentheses build a list of two equal texts, one toast for each refused drop.
  EXPECT_EQ(host->infos, Steps(2, "同一组不能重复同一题型，答对/答错各最多 4 个环节"));
  EXPECT_EQ(source->stepSaves.size(), saves);
  EXPECT_EQ(s.trackStepsOf("review", "correct"), Steps{"Ch2En"});
}

TEST_F(TodayPlanTrackTest, RemovalTakesOnlyTrackStepsInRange) {
  auto& s = make();
  s.setTrackStepsOf("new", "correct", {"En2Ch", "Ch2En"});
  runUntilComplete(s.removeTrackStep(fromTrack("new", "correct", 0, "En2Ch")));
  EXPECT_EQ(s.trackStepsOf("new", "correct"), Steps{"Ch2En"});
  EXPECT_EQ(source->stepSaves.size(), 2u);

  // Index 4 lies outside the one step left, so nothing is removed.
  runUntilComplete(s.removeTrackStep(fromTrack("new", "correct", 4, "En2Ch")));
  EXPECT_EQ(s.trackStepsOf("new", "correct"), Steps{"Ch2En"});

  // A chip from the tray cannot be put back into it, so its removal ends before the save.
  EXPECT_FALSE(s.trayAccepts(fromTray("Ch2En")));
  runUntilComplete(s.removeTrackStep(fromTray("Ch2En")));
  EXPECT_EQ(s.trackStepsOf("new", "correct"), Steps{"Ch2En"});
  EXPECT_EQ(source->stepSaves.size(), 4u);  // the out-of-range removal saves again, the tray chip not
  EXPECT_TRUE(host->infos.empty());
}

TEST_F(TodayPlanTrackTest, AFailedSaveIsToastedAndTheScreenKeepsTheEdit) {
  auto& s = make();
  // The fake throws before recording, so both scopes stay as they were in storage.
  source->stepSaveError = "UnsupportedStudyStepException: Foo";
  drop(fromTray("EnSentence2Ch"), "new", "correct", 1);
  drop(fromTray("ChSentence2En"), "new", "correct", 2);
  // One toast for each drop, not one for each scope.
  EXPECT_EQ(host->errors, Steps(2, "保存失败，请重试"));
  // The second drop builds on the first although neither was stored, and a later successful save
  // would carry both.
  EXPECT_EQ(s.trackStepsOf("new", "correct"), (Steps{"Ch2En", "EnSentence2Ch", "ChSentence2En"}));
  EXPECT_TRUE(source->stepSaves.empty());
  EXPECT_FALSE(s.trackSaving());
}

TEST_F(TodayPlanTrackTest, DropsDuringASlowSaveEndWithTheLatestConfigurationStored) {
  auto& s = make();
  // Holds the first save, so the drops below arrive while it is running.
  source->stepSaveGate.close();
  std::vector<Task<void>> drops;
  engine::detach(s.onDropTrackStep(fromTray("EnSentence2Ch"), "new", "correct", 1));
  engine::detach(s.onDropTrackStep(fromTray("ChSentence2En"), "new", "correct", 0));
  engine::detach(s.onDropTrackStep(fromTrack("new", "wrong", 0, "Ch2En"), "review", "correct", 0));
  engine::detach(s.onDropTrackStep(fromTray("En2Ch"), "new", "correct", 4));
  engine::detach(s.onDropTrackStep(fromTrack("new", "correct", 0, "ChSentence2En"), "new", "wrong", 0));
  EXPECT_TRUE(s.trackSaving());
  source->stepSaveGate.release();
  iterateUntil([&] { return !s.trackSaving(); }, std::chrono::seconds(2));
  // Saves must not run side by side: an older configuration finishing last would overwrite the
  // newer one.
  EXPECT_EQ(source->stepSavesOverlapMax, 1);
  // The first round and one coalesced round.
  ASSERT_EQ(source->stepSaves.size(), 4u);
  // Five drops end in four scope saves, two rounds of two. What counts is that the last round
  // stores what the screen shows.
  EXPECT_EQ(source->newCfg.correct, s.trackStepsOf("new", "correct"));
  EXPECT_EQ(source->newCfg.wrong, s.trackStepsOf("new", "wrong"));
  EXPECT_EQ(source->reviewCfg.correct, s.trackStepsOf("review", "correct"));
  // The correct branch grows to ChSentence2En, Ch2En, EnSentence2Ch, En2Ch, with position 4 cut to
  // 3 for the last. The fifth drop then moves ChSentence2En to the wrong branch, which the third
  // drop had emptied.
  EXPECT_EQ(source->newCfg.correct, (Steps{"Ch2En", "EnSentence2Ch", "En2Ch"}));
  EXPECT_EQ(source->newCfg.wrong, Steps{"ChSentence2En"});
  EXPECT_TRUE(host->errors.empty());
}

TEST_F(TodayPlanTrackTest, ALoadDuringASaveKeepsTheEditsOnScreen) {
  auto& s = make();
  source->stepSaveGate.close();
  engine::detach(s.onDropTrackStep(fromTray("EnSentence2Ch"), "new", "correct", 1));
  // Storage still has the old track while the save is held, so a load that took it over would undo
  // the edit on screen.
  runUntilComplete(s.loadData());
  EXPECT_EQ(s.trackStepsOf("new", "correct"), (Steps{"Ch2En", "EnSentence2Ch"}));
  source->stepSaveGate.release();
  iterateUntil([&] { return !s.trackSaving(); }, std::chrono::seconds(2));
  EXPECT_EQ(source->newCfg.correct, (Steps{"Ch2En", "EnSentence2Ch"}));
}

TEST_F(TodayPlanTrackTest, TheDragHintLifecycle) {
  auto& s = make();
  // Four steps without Ch2En, so a Ch2En chip is refused here for lack of room and not as a
  // repeat.
  s.setTrackStepsOf("new", "wrong", {"En2Ch", "EnSentence2Ch", "ChSentence2En", "Foo"});
  // Three separate counters, because a drag should redraw as little as possible: the hint, the
  // track and the whole page each have their own listeners.
  int hintChanges = 0, trackRedraws = 0, pageRedraws = 0;
  auto h = s.trackDragHint().listen([&](const auto&) { ++hintChanges; });
  auto t = s.listenTrack([&] { ++trackRedraws; });
  auto p = s.listen([&] { ++pageRedraws; });

  s.onTrackDragStart(fromTray("Ch2En"));
  EXPECT_EQ(s.activeTrackDrag(), fromTray("Ch2En"));
  EXPECT_EQ(trackRedraws, 1);
  s.onTrackDragMove(300);
  s.onTrackDragMove(310);
  EXPECT_EQ(s.trackDragPointerX().get(), 310);
  EXPECT_EQ(s.feedbackLayout().pointerX, 310);

  // Returns whether the zone takes the step; a refusal puts its reason into the hint at once.
  EXPECT_FALSE(s.onTrackDragEnterZone("new", "wrong"));
  EXPECT_EQ(s.trackDragHint().get(), "本轨道环节已满");
  // Leaving a zone clears the visible hint but keeps the reason pending, so a release can still
  // explain it.
  s.onTrackDragLeaveZone();
  EXPECT_EQ(s.trackDragHint().get(), std::nullopt);
  EXPECT_EQ(s.pendingTrackHint(), "本轨道环节已满");
  EXPECT_TRUE(s.onTrackDragEnterZone("review", "correct"));
  // Entering a zone that accepts the step also drops the pending reason from the zone before.
  EXPECT_EQ(s.pendingTrackHint(), std::nullopt);
  s.onTrackDragLeaveZone();
  EXPECT_EQ(trackRedraws, 1);  // moves and hints redraw only the feedback
  EXPECT_EQ(pageRedraws, 0);
  // The hint was set once and cleared once. The accepting zone found it already empty, so it
  // caused no third change.
  EXPECT_EQ(hintChanges, 2);

  s.onTrackDragFinish(false);
  EXPECT_TRUE(host->infos.empty());  // the last zone had no reason
  EXPECT_FALSE(s.activeTrackDrag());
  EXPECT_EQ(s.trackDragPointerX().get(), std::nullopt);

  // Released over a zone that refused it: the reason is told.
  s.onTrackDragStart(fromTrack("new", "correct", 0, "Ch2En"));
  s.onTrackDragEnterZone("new", "check");
  // The zone is left before the finish arrives, which is why the toast depends on the pending
  // reason and not on the visible hint.
  s.onTrackDragLeaveZone();
  s.onTrackDragFinish(false);
  EXPECT_EQ(host->infos, Steps{"测评不可调整"});
  // An accepted drop tells nothing; a new drag starts without the old hint.
  s.onTrackDragStart(fromTray("Ch2En"));
  s.onTrackDragEnterZone("new", "wrong");
  s.onTrackDragFinish(true);
  s.onTrackDragStart(fromTray("Ch2En"));
  EXPECT_EQ(s.pendingTrackHint(), std::nullopt);
  s.onTrackDragFinish(false);
  // Still the one toast from the refused check step; the accepted drop and the new drag added
  // none.
  EXPECT_EQ(host->infos.size(), 1u);
}

TEST_F(TodayPlanTrackTest, FeedbackStandsLeftOfAndAboveThePointer) {
  struct Case {
    std::optional<double> pointerX;
    double width, x;
  };
  // The feedback normally stands its own width plus 10 to the left of the pointer: -110 for a
  // width of 100. Near the left edge it is pushed right so that it starts at 8: a pointer at 60
  // gives 8 - 60 = -52. At 118 both rules give -110. Without a pointer position the normal offset
  // is used.
  for (const auto& c : std::vector<Case>{{std::nullopt, 100, -110}, {500, 100, -110}, {60, 100, -52}, {118, 100, -110}}) {
    SCOPED_TRACE(c.pointerX.value_or(-1));
    const FeedbackRightAligned f{.pointerX = c.pointerX};
    EXPECT_DOUBLE_EQ(f.childX(c.width), c.x);
    EXPECT_DOUBLE_EQ(f.childY(), -58);
  }
  const FeedbackRightAligned a{.pointerX = 10}, b{.pointerX = 10}, c{.pointerX = 11};
  // An unchanged pointer position needs no new layout, while a move by 1 does.
  EXPECT_FALSE(b.shouldRelayout(a));
  EXPECT_TRUE(c.shouldRelayout(a));
}

TEST_F(TodayPlanTrackTest, CountCardsAndTheSharedScale) {
  // The width is held between 88 and 150; 368 lies between the two and gives 120.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::countCardWidth(100), 88);
  EXPECT_DOUBLE_EQ(TodayPlanPageState::countCardWidth(368), 120);
  EXPECT_DOUBLE_EQ(TodayPlanPageState::countCardWidth(1200), 150);
  // The count gets the card width less 28, here 120 - 28 = 92.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::countScaleWidth(368), 92);
  EXPECT_DOUBLE_EQ(TodayPlanPageState::countScaleWidth(200), 60);  // C − 28 with the narrowest card
  EXPECT_DOUBLE_EQ(TodayPlanPageState::countScaleWidth(10), 40);

  // 20 per digit at size 32, 5 per character at size 11.
  const TrackTextMeasure measure = [](const std::string& t, double size, int, double) {
    return static_cast<double>(t.size()) * (size == 32 ? 20 : 5);
  };
  using Entries = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // Without counts, or with a width of 0 as in the next check, the scale stays 1 instead of
  // dividing by nothing or shrinking the text away.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::sharedTrackCountScale(measure, {}, 100), 1);
  EXPECT_DOUBLE_EQ(TodayPlanPageState::sharedTrackCountScale(measure, Entries{{12345, 0}}, 0), 1);
  // Two digits measure 40, well within 92% of 100, so nothing shrinks.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::sharedTrackCountScale(measure, Entries{{12, 0}, {3, 0}}, 100), 1);
  // 40 + " + 10" 25 + 6 = 71 against 50 × 0.92 = 46: both scopes take the wider line's scale.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::sharedTrackCountScale(measure, Entries{{12, 10}, {3, 0}}, 50), 46.0 / 71);
  // The line of 40 fits into 46 once the extra count is gone, so the same width needs no scaling.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::sharedTrackCountScale(measure, Entries{{12, 0}, {3, 0}}, 50), 1);
  // Twelve digits measure 240 against 40 × 0.92 = 36.8, which would give about 0.15. The scale
  // stops at 0.22.
  EXPECT_DOUBLE_EQ(TodayPlanPageState::sharedTrackCountScale(measure, Entries{{123456789012, 0}}, 40), 0.22);
}

TEST_F(TodayPlanTrackTest, TheExpandedViewIsStoredAndEditModeIsNot) {
  auto& s = make();
  EXPECT_FALSE(s.trackExpanded());
  s.toggleTrackExpanded();
  EXPECT_TRUE(s.trackExpanded());
  EXPECT_EQ(source->prefs["today_plan_track_expanded"], "true");
  // Set before the listener is added, so the one redraw counted below belongs to the collapse.
  s.setTrackEditing(true);
  int pageRedraws = 0;
  auto p = s.listen([&] { ++pageRedraws; });
  s.toggleTrackExpanded();
  // Collapsing the view also ends edit mode.
  EXPECT_FALSE(s.trackEditing());
  EXPECT_EQ(pageRedraws, 1);  // the pet and the island come back
  EXPECT_EQ(source->prefs["today_plan_track_expanded"], "false");

  source->prefs["today_plan_track_expanded"] = "true";
  auto again = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
  // The preference is read when the page is created, so no load is needed here.
  EXPECT_TRUE(again->trackExpanded());
  EXPECT_FALSE(again->trackEditing());
  again->dispose();
}

TEST_F(TodayPlanTrackTest, ExtraCountsSplitByScope) {
  source->words.push_back(planWord("x1", true, 0, true));
  source->words.push_back(planWord("x2", false, 0, true));
  source->words.push_back(planWord("x3", false, 0, true));
  auto& s = make();
  // Extra words are split by the same flag as plan words: x1 is new, x2 and x3 are for review.
  // They come on top of the 20 plan words.
  EXPECT_EQ(s.extraNewCount(), 1);
  EXPECT_EQ(s.extraOldCount(), 2);
}

// Records which list was opened; each open completes when the test closes the page.
class RecordingWordLists : public TodayWordListLauncher {
 public:
  std::vector<bool> opened;
  Gate page;
  Task<void> open(bool fresh) override {
    // Recorded before the wait, so a test can see which list is open while its page is still on
    // screen.
    opened.push_back(fresh);
    co_await page.pass();
  }
};

TEST_F(TodayPlanTrackTest, ACountOpensItsWordListAndThePlanReloadsAfterIt) {
  auto& s = make();
  // Without a launcher the call ends at once and schedules no reload.
  runUntilComplete(s.openTodayWordList(true));  // no list installed: nothing opens
  EXPECT_EQ(clock.pendingCalls(), 0u);

  auto lists = std::make_shared<RecordingWordLists>();
  TodayWordListLauncher::install(lists);
  lists->page.close();
  engine::detach(s.openTodayWordList(false));
  EXPECT_EQ(lists->opened, std::vector<bool>{false});
  // The reload must wait until the list page closes, as the learner may still change words there.
  EXPECT_EQ(clock.pendingCalls(), 0u);
  lists->page.release();
  // Closing the page puts the reload on the scheduler, where it stays until the clock is advanced.
  iterateUntil([&] { return clock.pendingCalls() == 1u; }, std::chrono::seconds(2));
  const int prepares = source->prepareCalls;
  // A new plan size stored before the reload runs, so the 25 below proves that the words were read
  // again.
  storePlanOf(25);
  clock.advance(0);
  iterateUntil([&] { return !s.isLoadingData(); }, std::chrono::seconds(2));
  EXPECT_EQ(s.totalCount(), 25);              // read again
  EXPECT_EQ(source->prepareCalls, prepares);  // as on return from study: no new preparation
  // The launcher is shared by all pages, so it is removed again to keep it out of later tests.
  TodayWordListLauncher::install(nullptr);
}

TEST_F(TodayPlanTrackTest, UnknownStepsShowTheirName) {
  // A step this version does not know is shown by its raw name behind a notice, so it stays
  // recognisable in the track.
  EXPECT_EQ(StudyStepExt::displayName("Foo"), "本版本不支持：Foo");
  EXPECT_EQ(StudyStepExt::displayName("EnSentence2Ch"), "例句英译汉");
}

// ---- the plan quick settings

TEST_F(TodayPlanTrackTest, TheBatchSizeSheetAddsTheStoredSizeAndPickingItWritesNothing) {
  source->config.batchSize = 12;
  auto& s = make();
  const auto sheet = s.showBatchSizeSheet();
  ASSERT_TRUE(sheet);
  // Sixteen presets plus the stored 12, which is put in order between 10 and 15 so that the
  // current value can be marked in the list.
  EXPECT_EQ(sheet->options.size(), 17u);
  EXPECT_EQ(sheet->current, 12);
  const auto at = std::find(sheet->options.begin(), sheet->options.end(), 12) - sheet->options.begin();
  EXPECT_EQ(sheet->options[at - 1], 10);
  EXPECT_EQ(sheet->options[at + 1], 15);

  const int prepares = source->prepareCalls;
  // Picking the size already in force must not save, sync or prepare the day again.
  runUntilComplete(s.applyBatchSize(12));
  EXPECT_TRUE(source->configSaves.empty());
  EXPECT_EQ(source->prepareCalls, prepares);

  const auto syncs = source->syncRequests.size();
  runUntilComplete(s.applyBatchSize(15));
  ASSERT_EQ(source->configSaves.size(), 1u);
  EXPECT_EQ(source->configSaves[0].batchSize, 15);
  EXPECT_EQ(source->syncRequests.size(), syncs + 1);
  // A new batch size prepares the day in the plain way; it does not top the plan up.
  EXPECT_EQ(source->prepareFlags.back(), false);
  EXPECT_EQ(source->prepareCalls, prepares + 1);

  // 10 is one of the presets, so nothing is added and 16 options remain. The sheet reads the
  // configuration each time it opens.
  source->config.batchSize = 10;
  EXPECT_EQ(s.showBatchSizeSheet()->options.size(), 16u);
}

TEST_F(TodayPlanTrackTest, WordsPerDayWritesReloadsTheUserAndTopsUp) {
  source->user->wordsPerDay = 25;
  auto& s = make();
  const auto sheet = s.showWordsPerDaySheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->options, TodayPlanPageState::wordsPerDayPresets());
  // Unlike the batch size sheet, this one does not add the stored 25, so no option matches the
  // current value.
  EXPECT_EQ(std::count(sheet->options.begin(), sheet->options.end(), sheet->current), 0);

  const auto syncs = source->syncRequests.size();
  // The cached user is reloaded after the write, so the page shows the new count. The preparation
  // then runs as a top-up to fill the plan to it.
  runUntilComplete(s.applyWordsPerDay(20));
  EXPECT_EQ(source->wordsPerDayWrites, (std::vector<std::pair<std::string, std::int64_t>>{{"u1", 20}}));
  EXPECT_EQ(source->cachedUserReloads, 1);
  EXPECT_EQ(s.user()->wordsPerDay, 20);
  EXPECT_EQ(source->syncRequests.size(), syncs + 1);
  EXPECT_EQ(source->prepareFlags.back(), true);

  // The stored count again with a plan of that size: nothing; with a smaller plan: a top-up only.
  const int prepares = source->prepareCalls;
  runUntilComplete(s.applyWordsPerDay(20));
  EXPECT_EQ(source->prepareCalls, prepares);
  // The plan is now 5 words short of the stored 20. Choosing 20 again writes nothing but still
  // asks for the missing words.
  source->words.resize(15);
  runUntilComplete(s.loadData());
  runUntilComplete(s.applyWordsPerDay(20));
  EXPECT_EQ(source->wordsPerDayWrites.size(), 1u);
  EXPECT_EQ(source->prepareFlags.back(), true);
  // One preparation from loadData and one from the top-up.
  EXPECT_EQ(source->prepareCalls, prepares + 2);
}

TEST_F(TodayPlanTrackTest, OnceStartedEveryEntryIsLocked) {
  source->user->todayStudyStarted = true;
  auto& s = make();
  EXPECT_FALSE(s.showBatchSizeSheet());
  EXPECT_FALSE(s.showWordsPerDaySheet());
  EXPECT_FALSE(s.onPlanSettingsRowTap());
  runUntilComplete(s.applyBatchSize(30));
  runUntilComplete(s.applyWordsPerDay(30));
  // Five refused entries with one toast each: two sheets, the settings row and two apply calls.
  // The apply steps check the lock themselves, in case the day starts while a sheet is open.
  EXPECT_EQ(host->infos, Steps(5, "今日学习已开始，设置已锁定"));
  EXPECT_TRUE(source->configSaves.empty());
  EXPECT_TRUE(source->wordsPerDayWrites.empty());
  EXPECT_TRUE(host->routes.empty());
  // The track stays editable.
  drop(fromTray("EnSentence2Ch"), "new", "correct", 0);
  // One drop saves both scopes, as on a day that has not started.
  EXPECT_EQ(source->stepSaves.size(), 2u);
}

TEST_F(TodayPlanTrackTest, WithoutAUserTheSheetsOpenAndChoosingDoesNothing) {
  source->user.reset();
  // Created without a load, so the page has no user and the sheet falls back to 20 words a day.
  state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
  const auto sheet = state->showWordsPerDaySheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->current, 20);
  runUntilComplete(state->applyWordsPerDay(30));
  runUntilComplete(state->applyBatchSize(30));
  EXPECT_TRUE(source->wordsPerDayWrites.empty());
  EXPECT_TRUE(source->configSaves.empty());
  // The summary is also built without a user, from that fallback and the study configuration.
  EXPECT_EQ(state->planSummary(), "20 词/天 · 新词不限制 · 10 词/组");
}

TEST_F(TodayPlanTrackTest, PlanSummaryAndTheDialogRows) {
  struct Case {
    std::int64_t perDay, minimum, batch;
    const char* text;
  };
  // A minimum of 0 new words is shown as no limit, any other as a number.
  for (const auto& c : std::vector<Case>{{20, 0, 10, "20 词/天 · 新词不限制 · 10 词/组"},
                                         {50, 10, 15, "50 词/天 · 新词10词 · 15 词/组"}}) {
    SCOPED_TRACE(c.text);
    source->user->wordsPerDay = c.perDay;
    source->config.minNewWordsPerDay = c.minimum;
    source->config.batchSize = c.batch;
    // make replaces the page without disposing it, so the one from the previous case is disposed
    // here.
    if (state) state->dispose();
    auto& s = make();
    EXPECT_EQ(s.planSummary(), c.text);
  }
  host->routeGate.close();
  const int prepares = source->prepareCalls;
  EXPECT_TRUE(state->onPlanSettingsRowTap());
  EXPECT_EQ(host->routes, Steps{"/study_plan_settings"});
  // The settings page is still open, so nothing is prepared yet. The preparation follows its
  // closing and is a top-up, since the daily count may have been raised there.
  EXPECT_EQ(source->prepareCalls, prepares);
  host->routeGate.release();
  iterateUntil([&] { return !state->isLoadingData() && source->prepareCalls > prepares; }, std::chrono::seconds(2));
  EXPECT_EQ(source->prepareFlags.back(), true);
  state->onStudyDateRulesTap();
  EXPECT_EQ(host->routes.back(), "/study_date_rules");
}

TEST_F(TodayPlanTrackTest, TheOpenersHideThePetsBubble) {
  auto& s = make();
  s.onPetTap();
  ASSERT_TRUE(s.petSpeech());
  // Opening a sheet is enough to dismiss the bubble; nothing has to be chosen.
  s.showWordsPerDaySheet();
  EXPECT_FALSE(s.petSpeech());
}

TEST_F(TodayPlanTrackTest, AWallpaperPickIsStoredThenShown) {
  auto& s = make();
  runUntilComplete(s.pickWallpaper("none"));
  EXPECT_EQ(source->prefs["today_plan_wallpaper"], "none");
  EXPECT_EQ(s.wallpaperKey(), "none");
  // Taken from the list of known wallpapers, because a path outside it would not be kept when a
  // page reads it back.
  const auto& first = PlanWallpaper::all().front();
  runUntilComplete(s.pickWallpaper(first.path));
  EXPECT_EQ(s.wallpaperKey(), first.path);
  runUntilComplete(s.pickWallpaper("random"));
  EXPECT_EQ(s.wallpaperKey(), "random");
  // Choosing random draws a picture at once and stores its path beside the choice, so it can stay
  // the same through the day.
  EXPECT_TRUE(source->prefs.contains("today_plan_daily_random_wallpaper_path"));
}

}  // namespace
}  // namespace vokra::test
