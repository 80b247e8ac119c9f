/*
 * Fetches the battle hall listing and a learner's rank, and merges live player counts into the
 * listing. getGameHallData returns the decoded answer as it came, so a caller that needs live
 * numbers runs applyLiveCounts on it first.
 */
#include "app/api/endpoints/game_endpoints.h"

#include <map>

namespace vokra {

VOKRA_VO_DEFINE_JSON(GameHallVo, VOKRA_GAME_HALL_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(HallGroupVo, VOKRA_HALL_GROUP_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(HallVo, VOKRA_HALL_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(UserGameVo, VOKRA_USER_GAME_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(GetGameHallDataResult, VOKRA_GET_GAME_HALL_DATA_RESULT_FIELDS)
VOKRA_VO_DEFINE_JSON(UserGameInfo, VOKRA_USER_GAME_INFO_FIELDS)

void GetGameHallDataResult::applyLiveCounts() {
  std::map<std::string, std::int64_t> live;
  for (const auto& h : halls) live.emplace(h.name, h.userCount);  // the first of a name counts
  for (auto& group : hallGroups) {
    // Cleared before summing, so the decoded figure is not counted in and a second run gives the
    // same totals. With live entries A=3, B=2 and a later A=9, a group of halls A and C gets 3 and
    // 0, total 3.
    group.userCount = 0;
    for (auto& hall : group.gameHalls) {
      const auto it = live.find(hall.hallName);
      hall.userCount = it == live.end() ? 0 : it->second;
      group.userCount += hall.userCount;
    }
  }
}

Task<GetGameHallDataResult> GameEndpoints::getGameHallData() const {
  return _client.callBare<GetGameHallDataResult>(RestCall::get("/getGameHallData.do"),
                                                 &Decode::object<GetGameHallDataResult>);
}

Task<Result<double>> GameEndpoints::getUserRank(const std::string& userId) const {
  return _client.callResult<double>(RestCall::get("/getUserRank.do").withQuery(FieldList().add("userId", userId)),
                                    [](const nlohmann::json& v) {
                                      // Data of another kind, such as the text "85", throws
                                      // instead of passing for a rank.
                                      if (!v.is_number()) throw JsonDecodeError("expected a number, got " + jsonKindName(v));
                                      return v.get<double>();
                                    });
}

}  // namespace vokra
