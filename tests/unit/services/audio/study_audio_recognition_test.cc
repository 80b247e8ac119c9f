/*
 * Drives speech recognition through the session controller with a fake recogniser: starting,
 * stopping, keeping the microphone warm, releasing it and publishing its level. Most tests call
 * listen() first to reach record mode, then send intents or stops and let virtual time run with
 * settle. What happened is read from the recogniser's call list, the controller's mode and the
 * printed lines. The last test covers speech output on its own, without a controller.
 */
#include <gtest/gtest.h>

#include "app/services/audio/asr.h"
#include "app/services/audio/tts.h"
#include "tests/unit/services/audio/controller_fixture.h"

namespace vokra {
namespace {

using test::ControllerTest;

class RecognitionTest : public ControllerTest {
 protected:
  // Registered engine and a started recognition session (with the fake recogniser).
  void listen() {
    // The notifier has to be registered before intents are sent, because the controller acts only
    // on those from the currently active one.
    controller(true).registerNotifier(&engineA, "KivoNotifier#A");
    start(controller().startSession(AsrLanguage::english, {"apple"}));
    settle(1000);
    ASSERT_EQ(controller().mode(), AudioMode::record);
  }
  // Counts since the player was made, so a test compares totals: 1 after listen() and 2 after a
  // repeated start.
  int hintPlays() const {
    auto& hint = static_cast<test::FakeAudioPlayer&>(*_controller->hintPlayer());
    return static_cast<int>(std::count(hint.calls.begin(), hint.calls.end(), "play"));
  }
  // Only the addresses are used, as identities for two notifiers; the values play no part.
  int engineA = 0, engineB = 0;
};

TEST_F(RecognitionTest, UnsupportedRecognitionToastsEveryStartAndEndsInPlayback) {
  for (int i = 1; i <= 2; ++i) {
    start(controller().startSession(AsrLanguage::chinese, {}));
    settle();
    // Compares against i copies of the toast: one after the first start, two after the second.
    // Already being in playback mode does not suppress it.
    EXPECT_EQ(toasts, std::vector<std::string>(i, Asr::kUnsupportedToast));
    EXPECT_EQ(controller().mode(), AudioMode::playback);
    EXPECT_EQ(unsupportedAsr.state(), AsrState::unknown);
  }
  // The previous language is null both times, so a start that ended in playback leaves no language
  // behind.
  EXPECT_EQ(linesWith("检测到语言发生切换 (null ➔ zh-CN)"), 2);
  EXPECT_EQ(linesWith("💡 [ASR] startAsr() 触发启动。目标语言: zh-CN，当前状态: AsrState.unknown。"), 2);
  // Leaving the speak tab releases at once.
  start(controller().syncHardwareIntent(nullptr, false, false, AsrLanguage::english, {}));
  settle();
  EXPECT_EQ(controller().mode(), AudioMode::idle);
  // Nothing is being recognised, so the stop finishes without any time passing and yields no text.
  auto stopped = start(unsupportedAsr.stopAsr());
  ASSERT_TRUE(stopped->done);
  EXPECT_FALSE(stopped->value->has_value());
  EXPECT_TRUE(recognizer.calls.empty());
}

TEST_F(RecognitionTest, AStartInsideTheKeepWarmWindowOnlyReplaysTheHint) {
  listen();
  EXPECT_EQ(hintPlays(), 1);
  controller().keepMicWarm = true;
  start(controller().syncHardwareIntent(&engineA, false, false, AsrLanguage::english, {}));
  settle(9000);
  EXPECT_EQ(controller().mode(), AudioMode::record);  // the release waits
  EXPECT_TRUE(controller().micReleasePending());
  start(controller().syncHardwareIntent(&engineA, true, true, AsrLanguage::english, {}));
  settle(1000);
  EXPECT_FALSE(controller().micReleasePending());
  EXPECT_EQ(controller().mode(), AudioMode::record);
  EXPECT_EQ(linesWith("取消待执行的延迟释放麦克风任务"), 1);
  EXPECT_EQ(linesWith("状态机本来已是 record 保温态"), 1);
  EXPECT_EQ(hintPlays(), 2);
  // Well past the keep-warm window, so a release that was still scheduled would have run by now.
  settle(20000);  // the cancelled release never comes
  EXPECT_EQ(controller().mode(), AudioMode::record);
  EXPECT_EQ(std::count(recognizer.calls.begin(), recognizer.calls.end(), "release"), 0);
  // One start came from listen() and one from the second intent: recognition starts anew although
  // the microphone was never released in between.
  EXPECT_EQ(std::count(recognizer.calls.begin(), recognizer.calls.end(), "start:en-US"), 2);
}

TEST_F(RecognitionTest, ASecondReleaseRestartsTheWindowThenTheMicrophoneIsReleased) {
  listen();
  controller().keepMicWarm = true;
  start(controller().stopSession(true));
  settle(6000);
  start(controller().stopSession(true));
  EXPECT_EQ(linesWith("重新刷新麦克风保温计时器"), 1);
  // With the second stop at 6 s this reaches 15 s. A window still counted from the first stop
  // would have ended, while the restarted one runs a little longer and closes within the next 1.5
  // s.
  settle(9000);
  EXPECT_EQ(controller().mode(), AudioMode::record);  // 15 s after the first, 9 s after the second
  settle(1500);
  EXPECT_EQ(controller().mode(), AudioMode::idle);
  // The release clears the flag, so keeping warm has to be asked for again for a later session.
  EXPECT_FALSE(controller().keepMicWarm);
  EXPECT_EQ(linesWith("保温延迟时间已到，开始物理释放麦克风"), 1);
  EXPECT_EQ(recognizer.calls.back(), "end");
}

TEST_F(RecognitionTest, AHotStopKeepsTheMicrophoneOpen) {
  listen();
  start(controller().syncHardwareIntent(&engineA, false, true, AsrLanguage::english, {}));
  settle();
  EXPECT_EQ(controller().mode(), AudioMode::record);
  EXPECT_EQ(recognizer.calls.back(), "end");
  // The order matters: the recogniser is stopped first and ended after that, with no release
  // between or after.
  EXPECT_EQ(recognizer.calls[recognizer.calls.size() - 2], "stop");
  EXPECT_EQ(std::count(recognizer.calls.begin(), recognizer.calls.end(), "release"), 0);
}

TEST_F(RecognitionTest, AnOlderNotifiersIntentIsIgnored) {
  listen();
  controller().registerNotifier(&engineB, "KivoNotifier#B");
  // The copy lets the test show that the outdated intent caused no recogniser call at all, not
  // merely that the mode stayed the same.
  const auto before = recognizer.calls;
  start(controller().syncHardwareIntent(&engineA, false, false, AsrLanguage::english, {}));
  settle();
  EXPECT_EQ(controller().mode(), AudioMode::record);
  EXPECT_EQ(recognizer.calls, before);
  EXPECT_EQ(linesWith("的 syncHardwareIntent 请求，当前活跃为 KivoNotifier#B"), 1);
  start(controller().syncHardwareIntent(&engineB, false, false, AsrLanguage::english, {}));
  settle();
  EXPECT_EQ(controller().mode(), AudioMode::idle);
}

TEST_F(RecognitionTest, TheMeterNudgesEveryTickAndFallsSilent) {
  listen();  // the recogniser reported started: the meter runs
  std::vector<double> published;
  auto sub = controller().meterLevel.listen([&](double v) { published.push_back(v); });
  scheduler.advance(120);
  // Four values in 120 ms mean a tick every 30 ms. The tiny nudge alternates with zero, so two
  // values in a row differ even in silence.
  EXPECT_EQ(published, (std::vector<double>{0.000001, 0.0, 0.000001, 0.0}));
  published.clear();
  recognizer.level(1.7);  // clamped
  scheduler.advance(30);
  ASSERT_EQ(published.size(), 1u);
  // The tolerance is just over 0.000001, which admits the nudge that may sit on top of the clamped
  // 1.0.
  EXPECT_NEAR(published[0], 1.0, 0.0000011);
  scheduler.advance(120);  // 150 ms after the level: silence
  EXPECT_LT(published.back(), 0.00001);
  start(controller().stopSession(false));  // the recogniser stops: unsubscribed
  settle(100);
  EXPECT_EQ(controller().meterLevel.get(), 0.0);
  published.clear();
  // Ten tick lengths without a value show that the timer has ended, not only that the level is
  // zero.
  scheduler.advance(300);
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(recognizer.levelListener, nullptr);
}

TEST_F(RecognitionTest, OneLevelSubscriptionAtATime) {
  controller(true);
  std::vector<std::string> heard;
  auto first = supportedAsr.getOrCreateMeterSubscription([&](double) { heard.push_back("first"); });
  // The second subscription replaces the first, so the first callback hears nothing from here on
  // even though its handle still exists.
  auto second = supportedAsr.getOrCreateMeterSubscription([&](double) { heard.push_back("second"); });
  recognizer.level(0.3);
  first.reset();  // a replaced handle leaves the live one alone
  recognizer.level(0.3);
  EXPECT_EQ(heard, (std::vector<std::string>{"second", "second"}));
  second.reset();
  EXPECT_FALSE(supportedAsr.hasMeterSubscription());
}

TEST(TtsTest, UnsupportedSpeechCompletesSilentlyAndCountsStops) {
  Tts tts;
  EXPECT_FALSE(tts.supported());
  bool spoke = false;
  // No scheduler is involved, so the flag can be checked on the next line only because speak
  // finishes inside startTask.
  engine::startTask(tts.speak("apple"), [&](std::exception_ptr e) { spoke = !e; });
  EXPECT_TRUE(spoke);
  engine::startTask(tts.stop(), [](std::exception_ptr) {});
  engine::startTask(tts.stop(), [](std::exception_ptr) {});
  // Two stops give 2, so the unsupported speak added nothing to the count.
  EXPECT_EQ(tts.requests(), 2);
}

}  // namespace
}  // namespace vokra
