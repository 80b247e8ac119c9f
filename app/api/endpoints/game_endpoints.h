#pragma once
// REST endpoints of the word-battle game hall and the learner's rank, with the hall's value objects and
// the player record the socket server sends into a battle room.

#include <optional>
#include <string>
#include <vector>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/dict_group_vo.h"
#include "app/api/vo/user_vo.h"
#include "app/api/vo/vo_json.h"
#include "engine/async/task.h"

namespace vokra {

struct HallGroupVo;

#define VOKRA_GAME_HALL_VO_FIELDS(F) \
  F(id, Req, Text)                   \
  F(gameType, Req, Text)             \
  F(hallName, Req, Text)             \
  F(dictGroup, Req, Obj<DictGroupVo>) \
  F(hallGroup, Ptr, Obj<HallGroupVo>) \
  F(basePoint, Req, Int)             \
  F(displayOrder, Req, Int)          \
  F(userCount, Req, Int)
// A hall where players meet; userCount is set from the live counts after decoding.
struct GameHallVo {
  VOKRA_GAME_HALL_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(GameHallVo)
  VOKRA_VO_WRITER
};

#define VOKRA_HALL_GROUP_VO_FIELDS(F)  \
  F(id, Req, Text)                     \
  F(gameType, Req, Text)               \
  F(groupName, Req, Text)              \
  F(displayOrder, Req, Int)            \
  F(gameHalls, Req, ListOf<GameHallVo>) \
  F(userCount, Req, Int)
struct HallGroupVo {
  VOKRA_HALL_GROUP_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(HallGroupVo)
  VOKRA_VO_WRITER
};

#define VOKRA_HALL_VO_FIELDS(F) \
  F(name, Req, Text)            \
  F(userCount, Req, Int)        \
  F(system, Req, Text)
// The live player count of the hall whose hallName is `name`.
struct HallVo {
  VOKRA_HALL_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(HallVo)
  VOKRA_VO_WRITER
};

#define VOKRA_USER_GAME_VO_FIELDS(F) \
  F(user, Req, Obj<UserVo>)          \
  F(winCount, Req, Int)              \
  F(loseCount, Req, Int)             \
  F(score, Req, Int)                 \
  F(game, Req, Text)
struct UserGameVo {
  VOKRA_USER_GAME_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(UserGameVo)
  VOKRA_VO_WRITER
};

#define VOKRA_GET_GAME_HALL_DATA_RESULT_FIELDS(F) \
  F(hallGroups, Req, ListOf<HallGroupVo>)         \
  F(halls, Req, ListOf<HallVo>)                   \
  F(topUserGames, Req, ListOf<UserGameVo>)
struct GetGameHallDataResult {
  VOKRA_GET_GAME_HALL_DATA_RESULT_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(GetGameHallDataResult)
  VOKRA_VO_WRITER

  // Each hall's userCount from the live count of its name (0 when none), each group's the sum of its halls.
  void applyLiveCounts();
};

// A player inside a battle room ("lostCount" here, "loseCount" in UserGameVo).
#define VOKRA_USER_GAME_INFO_FIELDS(F) \
  F(userId, Req, Text)                 \
  F(score, Req, Int)                   \
  F(cowDung, Req, Int)                 \
  F(winCount, Req, Int)                \
  F(lostCount, Req, Int)               \
  F(nickName, Req, Text)
struct UserGameInfo {
  VOKRA_USER_GAME_INFO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(UserGameInfo)
  VOKRA_VO_WRITER
};

class GameEndpoints {
 public:
  explicit GameEndpoints(const RestClient& client) : _client(client) {}

  // GET "/getGameHallData.do": a bare JSON object, no envelope.
  Task<GetGameHallDataResult> getGameHallData() const;
  // GET "/getUserRank.do"; data is the percentage of learners the learner surpasses.
  Task<Result<double>> getUserRank(const std::string& userId) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
