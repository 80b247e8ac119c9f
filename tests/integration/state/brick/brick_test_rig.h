#pragma once
// One falling-brick game state with recording ports, its own socket client and a fake clock.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/brick/brick_page_state.h"
#include "tests/integration/state/game_test_rig.h"

namespace vokra::test {

using BrickToasts = GameToasts;

struct BrickRig : GameRig<BrickPageState> {
  struct Result {
    bool practice, won;
  };

  // `morePorts` (when given) changes the recording ports before the state gets them.
  BrickRig(const std::string& url, const std::string& user, bool online,
           const std::function<void(BrickPorts&)>& morePorts = {})
      : GameRig(url, user, online) {
    BrickPorts ports;
    recordSoundsAndCloses(ports);
    ports.prewarm = [this] { ++prewarms; };
    ports.interruptPlayback = [this] { ++interrupts; };
    ports.playWordSoundBySpell = [this](const std::string& s) { spoken.push_back(s); };
    ports.prefetchSounds = [this](std::vector<std::string> urls) { prefetched.push_back(std::move(urls)); };
    ports.wordSoundUrl = [](const std::string& s) { return "snd:" + s; };
    ports.showResult = [this](bool practice, bool won) { results.push_back({practice, won}); };
    if (morePorts) morePorts(ports);
    open(std::make_unique<BrickPageState>(*client, scheduler, random(), ports));
  }

  int prewarms = 0, interrupts = 0;
  std::vector<std::string> spoken;
  std::vector<std::vector<std::string>> prefetched;
  std::vector<Result> results;
};

}  // namespace vokra::test
