/*
 * Checks the controller that moves the audio session between idle, playback and record and looks
 * after the players around it. A transition stops the microphone, applies a session category,
 * waits a short delay and then reports success or failure. The controller() helper builds the
 * controller on demand, so table tests reset _controller to begin each case afresh. Evidence comes
 * from the session's configured list, the recogniser's calls, the failure reports and the printed
 * lines. Exact delays are checked by advancing to one millisecond before the limit and then one
 * more.
 */
#include "app/services/audio/study_audio_session_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/failure_reporter.h"
#include "app/util/logger.h"
#include "tests/unit/services/audio/controller_fixture.h"

namespace vokra {
namespace {

using test::ControllerTest;
using test::FakeAudioPlayer;

TEST_F(ControllerTest, RecordWithoutRecognitionEndsInPlayback) {
  auto r = transit(AudioMode::record);
  settle();
  ASSERT_TRUE(r->done);
  // The transition counts as successful although record was asked for and playback was reached, so
  // callers must read mode() to learn where they ended up.
  EXPECT_TRUE(*r->value);
  EXPECT_EQ(controller().mode(), AudioMode::playback);
  EXPECT_EQ(controller().sessionCategory(), "playback");
  EXPECT_TRUE(recognizer.calls.empty());  // an unsupported recogniser is never reached
  EXPECT_EQ(linesWith("状态机转换成功: ➔ AudioMode.playback"), 1);
  EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(ControllerTest, ColdAndHotPlaybackTransitionsWaitTheirDelays) {
  auto first = transit(AudioMode::playback);
  scheduler.advance(149);
  EXPECT_FALSE(first->done);  // cold: 150 ms
  scheduler.advance(1);
  EXPECT_TRUE(first->done);
  // Going to idle leaves the session category as it was, which is what makes the next playback
  // transition a hot one.
  start(controller().transitTo(AudioMode::idle));
  settle();
  auto hot = transit(AudioMode::playback);
  scheduler.advance(79);
  EXPECT_FALSE(hot->done);  // the category already fits: 80 ms
  scheduler.advance(1);
  EXPECT_TRUE(hot->done && *hot->value);
}

TEST_F(ControllerTest, AFailingStepLeavesIdleWithOneReport) {
  controller(true);
  // Leaving idle for playback releases the microphone first, so this failure hits the very first
  // stage.
  recognizer.failRelease = "mic busy";
  auto r = transit(AudioMode::playback);
  settle();
  ASSERT_TRUE(r->done);
  EXPECT_FALSE(*r->value);
  EXPECT_EQ(controller().mode(), AudioMode::idle);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0].scene, "状态机转换失败|AudioMode.idle→AudioMode.playback");
  EXPECT_EQ(reporter.reports[0].kind, "CLIENT_AUDIO_ERROR");
  // A result of 0 from rfind means the text starts with this stage name, so the report must open
  // with the step that failed.
  EXPECT_EQ(reporter.reports[0].details.rfind("失败阶段=停麦\n", 0), 0u) << reporter.reports[0].details;
  EXPECT_NE(reporter.reports[0].details.find("异常=mic busy"), std::string::npos);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(ControllerTest, AHangingStepIsReportedOnceAndTheTransitionCompletes) {
  controller(true);
  // The release takes one second longer than the 15 s after which a stuck step is reported. At 15
  // s there is a report and no result; at 16 s the step returns and the transition goes on to
  // succeed.
  recognizer.releaseTakes = std::chrono::milliseconds(16000);
  auto r = transit(AudioMode::playback);
  scheduler.advance(15000);
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_FALSE(r->done);
  EXPECT_EQ(reporter.reports[0].scene, "状态机转换卡住|AudioMode.idle→AudioMode.playback");
  EXPECT_EQ(reporter.reports[0].details,
            "卡住超过 15s 仍未返回\n当前阶段=停麦\n会话Category=none\nASR状态=AsrState.unknown\n监视中的播放器=2");
  settle(20000);
  ASSERT_TRUE(r->done);
  EXPECT_TRUE(*r->value);
  EXPECT_EQ(reporter.reports.size(), 1u);
  // Nothing is left scheduled, so the watch on the transition ended with it and cannot report
  // later.
  EXPECT_EQ(scheduler.pendingCalls(), 0u);
}

TEST_F(ControllerTest, PriorityRefusalsAreRetriedThreeTimes) {
  struct Case {
    int refusals;
    bool configured;
  } cases[] = {{0, true}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusals);
    // A configured controller would skip the work, so each case needs a new one.
    _controller.reset();
    errors.clear();
    lines.clear();
    session.configured.clear();
    session.refusals = c.refusals;
    auto r = start(controller().configureSession());
    settle();
    ASSERT_TRUE(r->done);
    EXPECT_TRUE(r->error.empty());  // a failed configuration is logged, not thrown
    EXPECT_EQ(controller().isConfigured(), c.configured);
    EXPECT_EQ(controller().sessionCategory(), c.configured ? "playAndRecord" : "none");
    // One first attempt plus at most three retries: 0 refusals give 1 attempt, 3 give 4, and 4
    // also give 4, because the last refusal is not retried.
    EXPECT_EQ(session.configured.size(), static_cast<size_t>(std::min(c.refusals, 3) + 1));
    EXPECT_EQ(linesWith("切换 playAndRecord 遇到 InsufficientPriority"), std::min(c.refusals, 3));
    // A final failure is logged twice, first by the category switch and then by the configuration
    // that called it.
    ASSERT_EQ(errors.size(), c.configured ? 0u : 2u);
    if (!c.configured) {
      EXPECT_NE(errors[0].find("切换为录放模式失败 (retryCount=3)"), std::string::npos);
      EXPECT_NE(errors[1].find("配置全局音频会话失败"), std::string::npos);
    }
  }
}

TEST_F(ControllerTest, ConcurrentConfigurationsShareOneRun) {
  auto a = start(controller().configureSession());
  // Started while the first run is still waiting, this call joins it instead of configuring the
  // session a second time.
  auto b = start(controller().configureSession());
  settle();
  ASSERT_TRUE(a->done && b->done);
  EXPECT_EQ(session.configured.size(), 1u);
  auto c = start(controller().configureSession());
  EXPECT_TRUE(c->done);  // at once, nothing further
  EXPECT_EQ(session.configured.size(), 1u);
  // Configuring also prepares the players: three in the effects pool, with the first effect and
  // the ready hint already loaded.
  EXPECT_EQ(controller().sfxPlayers().size(), 3u);
  EXPECT_EQ(controller().loadedAsset(controller().sfxPlayers()[0]), std::string(kCorrectAsset));
  EXPECT_EQ(controller().loadedAsset(controller().hintPlayer()), std::string(kAsrReadyHintAsset));
}

TEST_F(ControllerTest, SameModePlaybackReappliesAForeignCategory) {
  controller(true);
  start(controller().transitTo(AudioMode::record));
  settle();
  // Entering record set the hint playing; it is finished here so that no sound is running when the
  // mode changes.
  fake(controller().hintPlayer()).finish();
  start(controller().transitTo(AudioMode::playback));
  settle();
  ASSERT_EQ(controller().mode(), AudioMode::playback);
  ASSERT_EQ(controller().sessionCategory(), "playAndRecord");  // kept when leaving record
  session.configured.clear();
  lines.clear();

  auto again = transit(AudioMode::playback);
  // The mode already fits but the category does not, so the full cold delay of 150 ms applies.
  scheduler.advance(149);
  EXPECT_FALSE(again->done);
  scheduler.advance(1);
  ASSERT_TRUE(again->done);
  EXPECT_TRUE(*again->value);
  EXPECT_EQ(session.configured, (std::vector<std::string>{"playback"}));
  // Only the category was applied again. No state machine transition ran, because the mode did not
  // change.
  EXPECT_EQ(linesWith("状态机开始转换"), 0);

  auto same = transit(AudioMode::playback);  // now the category fits: nothing at all
  EXPECT_TRUE(same->done && *same->value);
  EXPECT_EQ(session.configured.size(), 1u);
}

TEST_F(ControllerTest, LeavingRecordKeepsPlayAndRecord) {
  controller(true);
  auto rec = transit(AudioMode::record);
  settle();
  ASSERT_TRUE(*rec->value);
  EXPECT_EQ(controller().mode(), AudioMode::record);
  // Entering record opens the recogniser and does nothing more; starting recognition is a separate
  // step.
  EXPECT_EQ(recognizer.calls, (std::vector<std::string>{"open"}));
  EXPECT_EQ(linesWith("(冷启动)，错峰延迟 180ms"), 1);
  EXPECT_EQ(linesWith("触发 ASR 就绪提示音播放"), 1);
  auto prewarmed = start(controller().prewarm());
  EXPECT_TRUE(prewarmed->done);
  EXPECT_TRUE(controller().sfxPlayers().empty());  // no players while recording

  auto back = transit(AudioMode::playback);
  settle();
  EXPECT_TRUE(*back->value);
  EXPECT_EQ(controller().sessionCategory(), "playAndRecord");
  EXPECT_EQ(linesWith("拦截 usePlaybackCategory"), 1);
  // No time is advanced, so this finishes at once: play-and-record already allows playback and
  // needs no switch to the plain playback category.
  auto prepared = start(controller().prepareSessionForPlayback());
  EXPECT_TRUE(prepared->done && *prepared->value);  // plays in play-and-record without a transition
}

TEST_F(ControllerTest, KeepMicWarmSkipsTheTransitionBeforePlayback) {
  struct Case {
    bool keepWarm;
    int transitions;
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepWarm);
    _controller.reset();
    lines.clear();
    // A warm microphone would be released by a transition, so the flag makes playback go ahead in
    // the current mode.
    controller().keepMicWarm = c.keepWarm;
    auto r = start(controller().prepareSessionForPlayback());
    settle();
    EXPECT_TRUE(r->done && *r->value);
    EXPECT_EQ(linesWith("状态机开始转换"), c.transitions);
  }
}

TEST_F(ControllerTest, CleanupStopsOnlyActiveDonePlayers) {
  auto& c = controller();
  auto& main = fake(c.audioPlayer);
  auto& hint = fake(c.hintPlayer());
  // The main player's sound completed; the hint still plays.
  main.setState({true, ProcessingState::completed});
  hint.setState({true, ProcessingState::ready});
  c.markDone(c.audioPlayer);
  auto onlyCompleted = start(c.cleanupEarlyExitPlayers());
  EXPECT_TRUE(onlyCompleted->done);  // no stop, so no 30 ms wait
  // The done mark is cleared even though no stop was needed.
  EXPECT_FALSE(c.isDone(c.audioPlayer));
  EXPECT_EQ(std::count(main.calls.begin(), main.calls.end(), "stop"), 0);

  c.markDone(c.hintPlayer());
  // The stop never returns, so only the 100 ms limit lets the cleanup continue. With the 30 ms
  // pause after it the total is 130 ms, hence the steps of 129 and 1.
  hint.hangStop = true;
  auto stopping = start(c.cleanupEarlyExitPlayers());
  scheduler.advance(129);
  EXPECT_FALSE(stopping->done);  // 100 ms stop limit, then 30 ms
  scheduler.advance(1);
  EXPECT_TRUE(stopping->done);
  EXPECT_FALSE(c.isDone(c.hintPlayer()));
  EXPECT_EQ(linesWith("清理活跃残留播放器 stop"), 1);
}

TEST_F(ControllerTest, WaitingSkipsPoolPlayersAndGivesUpAfterOneSecond) {
  auto& c = controller();
  start(c.prewarm());
  settle();
  ASSERT_EQ(c.sfxPlayers().size(), 3u);
  fake(c.sfxPlayers()[0]).setState({true, ProcessingState::ready});
  auto idle = start(c.waitForAllPlayers());
  EXPECT_TRUE(idle->done);  // a playing pool player is not waited for

  fake(c.audioPlayer).setState({true, ProcessingState::ready});
  auto stuck = start(c.waitForAllPlayers());
  // The player stays busy throughout, so the wait ends by its one second limit and still completes
  // normally.
  scheduler.advance(999);
  EXPECT_FALSE(stuck->done);
  scheduler.advance(1);
  EXPECT_TRUE(stuck->done);

  auto ends = start(c.waitForAllPlayers());
  fake(c.audioPlayer).finish();
  EXPECT_TRUE(ends->done);
  // Both the wait that timed out and the one that ended early must remove their listeners, or they
  // would pile up on the player.
  EXPECT_EQ(fake(c.audioPlayer).listenerCount(), 0u);
}

TEST_F(ControllerTest, PrewarmFillsOnlyMissingSlotsAndSurvivesFailures) {
  auto& c = controller();
  // Each of the three pool slots fails and is logged separately; one failure does not keep the
  // next slot from being tried.
  failCreate = true;
  start(c.prewarm());
  settle();
  EXPECT_TRUE(c.sfxPlayers().empty());
  EXPECT_EQ(linesWith("初始化失败: no audio device"), 3);
  failCreate = false;
  start(c.prewarm());
  settle();
  EXPECT_EQ(c.sfxPlayers().size(), 3u);
  // The number of players made so far shows that a third prewarm with a full pool creates none.
  const size_t made = players.size();
  lines.clear();
  start(c.prewarm());
  settle();
  EXPECT_EQ(players.size(), made);
  EXPECT_EQ(linesWith("常驻预热成功"), 0);  // both resident sounds already loaded
}

TEST_F(ControllerTest, AFailingHintIsReportedAndNeverFailsTheCaller) {
  auto& c = controller();
  fake(c.hintPlayer()).failLoad = "decoder missing";
  // Forget the load made at construction by removing and re-adding the player's bookkeeping.
  c.unwatchPlayer(c.hintPlayer());
  // With its bookkeeping gone the asset counts as not loaded, so the hint loads it again and meets
  // the failure set above.
  auto r = start(c.playAsrReadyHintSound());
  settle();
  EXPECT_TRUE(r->done);
  EXPECT_TRUE(r->error.empty());
  ASSERT_EQ(reporter.reports.size(), 1u);
  EXPECT_EQ(reporter.reports[0].scene, "ASR 就绪提示音失败");
  EXPECT_EQ(reporter.reports[0].details, "decoder missing");
}

TEST_F(ControllerTest, TheHintPlaysFromTheStartAtReducedVolume) {
  auto& c = controller();
  auto& hint = fake(c.hintPlayer());
  // Starting away from zero makes the later position check meaningful, since it can then only pass
  // through a seek to the beginning.
  hint.setPosition(std::chrono::milliseconds(300));
  c.markDone(c.hintPlayer());
  start(c.playAsrReadyHintSound());
  // No time has passed: the asset was loaded when the controller was made, so playing starts
  // inside the call.
  EXPECT_TRUE(hint.playing());
  EXPECT_DOUBLE_EQ(hint.volume(), 0.4);
  EXPECT_EQ(hint.position(), std::chrono::milliseconds(0));
  EXPECT_FALSE(c.isDone(c.hintPlayer()));
  EXPECT_EQ(c.busyUntil(c.hintPlayer()), scheduler.nowMs() + 500);
  c.logAudioState("t");
  // The pool is empty because nothing was prewarmed, and the session reads none because no
  // category was applied.
  EXPECT_EQ(lines.back(), "🔊 [AudioDiag] t | session=none | 发音=p:■ | 池=[]");
}

}  // namespace
}  // namespace vokra
