/*
 * Lets tests drive the audio session controller over fakes and a clock moved by hand. The fakes
 * write down what the controller asks of them, and its printed lines, logged errors and players
 * collect in the fixture. A test first sets any failures or delays on the fakes, starts a task
 * with start() or transit(), moves the clock with settle(), and then reads the Outcome. At the end
 * TearDown stops the sounds and runs out the timers while the objects are still alive.
 */
#pragma once
// The audio controller over fakes: players, platform session, recogniser, reporter, a manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/audio/asr.h"
#include "app/services/audio/study_audio_session_controller.h"
#include "app/services/failure_reporter.h"
#include "app/util/logger.h"
#include "tests/support/fake_audio_player.h"
#include "tests/support/manual_scheduler.h"

namespace vokra::test {

struct Report {
  std::string details, kind, scene;
};

class RecordingReporter : public FailureReporter {
 public:
  std::vector<Report> reports;
  void reportClientFailure(const std::string& d, const std::string& k, const std::string& s) override {
    reports.push_back({d, k, s});
  }
  std::string sceneSummary() override { return ""; }
  std::string asyncCrashText(std::exception_ptr, const std::string&) override { return ""; }
  std::string frameworkCrashText(const engine::FrameworkErrorDetails&) override { return ""; }
  void setRouteLocationProvider(std::function<std::string()>) override {}
};

class FakeRecognizer : public SpeechRecognizer {
 public:
  // Not owned; releaseMicrophone() dereferences it when releaseTakes is above zero, so the
  // fixture's constructor sets it.
  ManualScheduler* scheduler = nullptr;
  std::vector<std::string> calls;
  std::string failRelease;
  std::chrono::milliseconds releaseTakes{0};
  Task<void> start(AsrLanguage l) override {
    calls.push_back(std::string("start:") + asrLanguageCode(l));
    if (onState) onState(AsrState::started);
    co_return;
  }
  Task<std::optional<std::string>> stop() override {
    calls.push_back("stop");
    if (onState) onState(AsrState::stopped);
    co_return std::nullopt;
  }
  Task<void> updateLanguage(AsrLanguage l) override {
    _language = l;
    co_return;
  }
  Task<void> openMicrophone() override {
    calls.push_back("open");
    co_return;
  }
  // The call is recorded before the wait, so a test can see a release that has begun but not
  // ended; failRelease is thrown only after the delay.
  Task<void> releaseMicrophone() override {
    calls.push_back("release");
    if (releaseTakes.count() > 0) co_await AudioClock{*scheduler, scheduler->clock()}.sleep(releaseTakes);
    if (!failRelease.empty()) throw std::runtime_error(failRelease);
  }
  Task<void> endRecognition() override {
    calls.push_back("end");
    co_return;
  }
  std::optional<AsrLanguage> language() const override { return _language; }
  // There is one listener slot: a new subscription replaces the previous listener, while
  // levelSubscriptions goes on counting, so a second subscribe shows up in the count.
  engine::Subscription subscribeLevel(std::function<void(double)> onLevel) override {
    levelListener = std::move(onLevel);
    ++levelSubscriptions;
    return engine::Subscription([this] { levelListener = nullptr; });
  }
  void level(double v) {
    if (levelListener) levelListener(v);
  }
  std::function<void(double)> levelListener;
  int levelSubscriptions = 0;

 private:
  std::optional<AsrLanguage> _language;
};

// Refuses the first `refusals` configurations with a priority error.
class FakeSession : public AudioSessionPort {
 public:
  int refusals = 0;
  std::vector<std::string> configured;
  // The category is recorded even for a refused attempt: with refusals at 2, the third call is the
  // first to succeed and configured then holds three entries.
  Task<void> configure(AudioSessionDescription d) override {
    configured.push_back(d.category);
    if (refusals > 0) {
      --refusals;
      throw std::runtime_error("PlatformException(InsufficientPriority)");
    }
    co_return;
  }
  Task<void> activate() override { co_return; }
};

template <typename T>
struct Outcome {
  bool done = false;
  // bool stands in for void, which an optional cannot hold. A void task leaves this empty, so done
  // with an empty error is its sign of success.
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::string error;
};

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    recognizer.scheduler = &scheduler;
    logSubscription = logger.listen([this](const LogEntry& e) {
      if (e.level == LogLevel::error) errors.push_back(e.message);
    });
  }

  // Built on the first call, and asrSupported counts only then. A test that needs the recogniser
  // must call controller(true) before transit(), which would build it without.
  StudyAudioSessionController& controller(bool asrSupported = false) {
    if (!_controller) {
      _controller = std::make_unique<StudyAudioSessionController>(AudioSessionDeps{
          .scheduler = scheduler,
        .nowMs = scheduler.clock(),
          .playerFactory =
              [this] {
                if (failCreate) throw std::runtime_error("no audio device");
                players.push_back(std::make_shared<FakeAudioPlayer>());
                return players.back();
              },
          .session = session,
          .asr = asrSupported ? supportedAsr : unsupportedAsr,
          .print = [this](std::string_view l) { lines.emplace_back(l); },
          .logger = &logger,
          .reporter = &reporter,
      });
    }
    return *_controller;
  }

  template <typename T>
  std::shared_ptr<Outcome<T>> start(Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    // The task and the outcome are passed as parameters because parameters live in the coroutine's
    // frame; captures would die with this local lambda while the task is still waiting.
    auto wrap = [](Task<T> t, std::shared_ptr<Outcome<T>> o) -> Task<void> {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
      } else {
        o->value.emplace(co_await std::move(t));
      }
    };
    engine::startTask(wrap(std::move(task), out), [out](std::exception_ptr e) {
      out->done = true;
      if (e) out->error = engine::describeError(e);
    });
    return out;
  }
  // Sounds still playing end and pending time-outs run out, so no task outlives the test's objects.
  void TearDown() override {
    for (auto& p : players) {
      p->releaseHangs();
      p->finish(ProcessingState::idle);
    }
    scheduler.advance(10 * 60 * 1000);
  }

  std::shared_ptr<Outcome<bool>> transit(AudioMode m) { return start(controller().transitTo(m)); }
  void settle(std::int64_t ms = 5000) { scheduler.advance(ms); }

  int linesWith(const std::string& text) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // Valid only for players made by the factory above, since the cast is unchecked.
  FakeAudioPlayer& fake(const PlayerPtr& p) { return static_cast<FakeAudioPlayer&>(*p); }

  ManualScheduler scheduler;
  FakeRecognizer recognizer;
  std::vector<std::string> toasts;
  Asr supportedAsr{&recognizer, [this](const std::string& t) { toasts.push_back(t); },
                   [this](std::string_view l) { lines.emplace_back(l); }};
  Asr unsupportedAsr{nullptr, [this](const std::string& t) { toasts.push_back(t); },
                     [this](std::string_view l) { lines.emplace_back(l); }};
  FakeSession session;
  RecordingReporter reporter;
  Logger logger{false};
  engine::Subscription logSubscription;
  std::vector<std::string> errors;
  std::vector<std::string> lines;
  std::vector<std::shared_ptr<FakeAudioPlayer>> players;
  bool failCreate = false;
  // Declared after the fakes and the scheduler it was given, so it is destroyed before them.
  std::unique_ptr<StudyAudioSessionController> _controller;
};

}  // namespace vokra::test
