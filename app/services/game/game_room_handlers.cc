/*
 * Registers the answers to three room events on a channel, each wrapped by the guard so that it
 * does nothing while the screen is unmounted.
 */
#include "app/services/game/game_room_handlers.h"

#include "app/services/game/game_payloads.h"
#include "app/services/toast_util.h"

namespace vokra::game {

void listenToSharedRoomEvents(GameCommandChannel& c, const RoomGuard& guard, SharedRoomFields f,
                              std::function<void()> close) {
  // `f` is copied but holds references, so the id is compared as it stands when the event arrives.
  c.setHandler("userStarted", readUserId, guard([f](const std::string& id) {
                 if (id == f.myUserId) f.meReady = true;
                 else f.opponentReady = true;
               }));
  c.setHandler("gameResultNotice", guard([](const nlohmann::json& p) { ToastUtil::error(readMessage(p)); }));
  c.setHandler("joinRoomFailed", guard([close](const nlohmann::json& p) {
                 ToastUtil::error(readJoinRoomFailed(p));
                 if (close) close();
               }));
}

}  // namespace vokra::game
