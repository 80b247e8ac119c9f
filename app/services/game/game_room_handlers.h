#pragma once
// What the two battle games' states share in listening to their room: the guard every socket handler
// runs under, and the room events both games answer alike.

#include <functional>
#include <string>

#include "app/services/game/game_command_channel.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra::game {

// Wraps a handler: nothing while the screen is not mounted (it is closing), a redraw after it. The
// handlers go with the channel, which the state owns, so the references outlive them.
class RoomGuard {
 public:
  RoomGuard(const engine::Lifetime::Token& mounted, engine::Signal<>& changed) : _mounted(mounted), _changed(changed) {}
  template <class Fn>
  auto operator()(Fn fn) const {
    return [&mounted = _mounted, &changed = _changed, fn](const auto& value) {
      if (!mounted) return;
      fn(value);
      changed.emit();
    };
  }

 private:
  const engine::Lifetime::Token& _mounted;
  engine::Signal<>& _changed;
};

// The state's fields the shared events change.
struct SharedRoomFields {
  bool& meReady;
  bool& opponentReady;
  const std::string& myUserId;
};

// "userStarted" marks a side ready, "gameResultNotice" is shown as an error toast, and
// "joinRoomFailed" shows its reason and then runs `close`.
void listenToSharedRoomEvents(GameCommandChannel& channel, const RoomGuard& guard, SharedRoomFields fields,
                              std::function<void()> close);

}  // namespace vokra::game
