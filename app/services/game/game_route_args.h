#pragma once
// What the game hall hands to a game page as its route's extra value: the hall, a room not to be
// matched into, and the options ("mode" = "createPrivate" to host a private room, "joinRoomId" = a
// room number in decimal text to join one; neither: a random match in the hall).

#include <map>
#include <optional>
#include <string>

#include "app/api/endpoints/game_endpoints.h"

namespace vokra {

struct GameRouteArgs {
  GameHallVo hall;
  std::optional<int> exceptRoom;
  std::map<std::string, std::string> options;
};

}  // namespace vokra
