#pragma once
// One undersea duel state with recording ports, its own socket client and a fake clock; the ledger
// and the new-words book are the test's.

#include <memory>
#include <string>
#include <vector>

#include "app/services/toast_util.h"
#include "app/state/russia/russia_page_state.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"

namespace vokra::test {

struct DuelToasts : ToastPresenter {
  void show(const Toast& t) override { texts.push_back(t.text); }
  std::vector<std::string> texts;
};

struct DuelRig {
  struct Sound {
    std::string name;
    double volume, speed;
  };

  DuelRig(const std::string& url, const std::string& user, bool online, CurrencyLedger& ledger,
          std::function<void(const std::string&)> addRawWord = {})
      : env(std::make_shared<FakeSocketEnvironment>(url)) {
    env->login(user);
    env->online = online;
    client = std::make_unique<SocketIoClient>(env, SocketClientTimings{std::chrono::seconds(5), std::chrono::milliseconds(50),
                                                                       std::chrono::milliseconds(200), std::chrono::seconds(5)});
    DuelPorts ports;
    ports.playSoundEffect = [this](const std::string& n, double v, double s) { sounds.push_back({n, v, s}); };
    ports.playBlockingSound = [this](const std::string& n) { sounds.push_back({n, 1, 1}); };
    ports.speak = [this](const std::string& t) { spoken.push_back(t); };
    ports.stopSpeech = [this] { ++speechStops; };
    ports.addRawWord = [this, addRawWord](const std::string& s) {
      rawWords.push_back(s);
      if (addRawWord) addRawWord(s);
    };
    ports.confirmLeave = [this](const LeaveDialogTexts& t, std::function<void(bool)> answer) {
      dialogs.push_back(t);
      pendingAnswer = std::move(answer);
    };
    ports.closeScreen = [this] { ++closes; };
    ports.goHomeGameTab = [this] { ++homes; };
    state = std::make_unique<RussiaPageState>(*client, scheduler, ledger, [this] { return nextRandom(); }, ports);
    runUntilComplete(state->open());
  }
  ~DuelRig() { state.reset(); }

  // A fixed cycle of draws, so that shuffles and particles repeat.
  double nextRandom() {
    static constexpr double draws[] = {0.71, 0.13, 0.42, 0.88, 0.05, 0.57, 0.29, 0.94, 0.36};
    return draws[_draw++ % std::size(draws)];
  }
  void run(double seconds, double frame = 1.0 / 60) {
    const int frames = static_cast<int>(seconds / frame + 0.5);
    for (int i = 0; i < frames; ++i) frameOnce(frame);
  }
  void frameOnce(double frame) {
    clock += frame;
    scheduler.advance(std::chrono::milliseconds(static_cast<int>(frame * 1000)));
    state->onTick(clock);
  }
  bool played(const std::string& name) const {
    for (const auto& s : sounds)
      if (s.name == name) return true;
    return false;
  }
  const BubbleItem* bubble(bool correct) const {
    for (const auto& b : state->bubbles)
      if (b.isCorrect == correct && !b.popped) return &b;
    return nullptr;
  }

  std::shared_ptr<FakeSocketEnvironment> env;
  std::unique_ptr<SocketIoClient> client;
  FakeScheduler scheduler;
  std::unique_ptr<RussiaPageState> state;
  double clock = 0;
  int speechStops = 0, closes = 0, homes = 0;
  std::vector<std::string> spoken, rawWords;
  std::vector<Sound> sounds;
  std::vector<LeaveDialogTexts> dialogs;
  std::function<void(bool)> pendingAnswer;

 private:
  std::size_t _draw = 0;
};

}  // namespace vokra::test
