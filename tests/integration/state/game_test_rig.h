#pragma once
// What the rigs of the two battle games share: a socket client of its own over a fake environment, a
// fake clock moved frame by frame, a fixed cycle of random draws, and the recorded sounds, closes and
// toasts. A game's rig adds its state and its other recording ports.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/toast_util.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"

namespace vokra::test {

struct GameToasts : ToastPresenter {
  void show(const Toast& t) override { texts.push_back(t.text); }
  std::vector<std::string> texts;
};

template <class State>
struct GameRig {
  struct Sound {
    std::string name;
    double volume, speed;
  };

  GameRig(const std::string& url, const std::string& user, bool online) : env(std::make_shared<FakeSocketEnvironment>(url)) {
    env->login(user);
    env->online = online;
    client = std::make_unique<SocketIoClient>(env, SocketClientTimings{std::chrono::seconds(5), std::chrono::milliseconds(50),
                                                                       std::chrono::milliseconds(200), std::chrono::seconds(5)});
  }
  // The state goes before the client it holds on to.
  ~GameRig() { state.reset(); }

  // The sound and close ports every game has, recording here.
  template <class Ports>
  void recordSoundsAndCloses(Ports& ports) {
    ports.playSoundEffect = [this](const std::string& n, double v, double s) { sounds.push_back({n, v, s}); };
    ports.playBlockingSound = [this](const std::string& n) { sounds.push_back({n, 1, 1}); };
    ports.closeScreen = [this] { ++closes; };
  }
  void open(std::unique_ptr<State> made) {
    state = std::move(made);
    runUntilComplete(state->open());
  }
  std::function<double()> random() {
    return [this] { return nextRandom(); };
  }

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
  std::unique_ptr<State> state;
  double clock = 0;
  int closes = 0;
  std::vector<Sound> sounds;

 private:
  std::size_t _draw = 0;
};

}  // namespace vokra::test
