#pragma once
// One falling-brick game state with recording ports, its own socket client and a fake clock.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/toast_util.h"
#include "app/state/brick/brick_page_state.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"

namespace vokra::test {

struct BrickToasts : ToastPresenter {
  void show(const Toast& t) override { texts.push_back(t.text); }
  std::vector<std::string> texts;
};

struct BrickRig {
  struct Result {
    bool practice, won;
  };
  struct Sound {
    std::string name;
    double volume, speed;
  };

  // `morePorts` (when given) changes the recording ports before the state gets them.
  BrickRig(const std::string& url, const std::string& user, bool online,
           const std::function<void(BrickPorts&)>& morePorts = {})
      : env(std::make_shared<FakeSocketEnvironment>(url)) {
    env->login(user);
    env->online = online;
    client = std::make_unique<SocketIoClient>(env, SocketClientTimings{std::chrono::seconds(5), std::chrono::milliseconds(50),
                                                                       std::chrono::milliseconds(200), std::chrono::seconds(5)});
    BrickPorts ports;
    ports.prewarm = [this] { ++prewarms; };
    ports.interruptPlayback = [this] { ++interrupts; };
    ports.playWordSoundBySpell = [this](const std::string& s) { spoken.push_back(s); };
    ports.playSoundEffect = [this](const std::string& n, double v, double s) { sounds.push_back({n, v, s}); };
    ports.playBlockingSound = [this](const std::string& n) { sounds.push_back({n, 1, 1}); };
    ports.prefetchSounds = [this](std::vector<std::string> urls) { prefetched.push_back(std::move(urls)); };
    ports.wordSoundUrl = [](const std::string& s) { return "snd:" + s; };
    ports.showResult = [this](bool practice, bool won) { results.push_back({practice, won}); };
    ports.closeScreen = [this] { ++closes; };
    if (morePorts) morePorts(ports);
    state = std::make_unique<BrickPageState>(*client, scheduler, [this] { return nextRandom(); }, ports);
    runUntilComplete(state->open());
  }
  ~BrickRig() { state.reset(); }

  // A fixed cycle of draws, so that shuffles and particles repeat.
  double nextRandom() {
    static constexpr double draws[] = {0.71, 0.13, 0.42, 0.88, 0.05, 0.57, 0.29, 0.94, 0.36};
    return draws[_draw++ % std::size(draws)];
  }
  // Advances the frame clock by `seconds` in frames of `frame` seconds (and the fake clock with it).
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

  std::shared_ptr<FakeSocketEnvironment> env;
  std::unique_ptr<SocketIoClient> client;
  FakeScheduler scheduler;
  std::unique_ptr<BrickPageState> state;
  double clock = 0;
  int prewarms = 0, interrupts = 0, closes = 0;
  std::vector<std::string> spoken;
  std::vector<Sound> sounds;
  std::vector<std::vector<std::string>> prefetched;
  std::vector<Result> results;

 private:
  std::size_t _draw = 0;
};

}  // namespace vokra::test
