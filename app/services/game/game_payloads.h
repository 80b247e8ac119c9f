#pragma once
// Typed readers of the socket server's game events, shared by both games.
//
// A payload is the event's single argument, and it is outside input: every reader checks the types it
// reads, never throws and gives none for a payload of the wrong shape. Numbers of either kind are taken
// as integers (truncated); ids are compared as text, a number id as its decimal text.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/endpoints/game_endpoints.h"

namespace vokra::game {

// Ids and names as text: a text as it is, a whole number in decimal; none for anything else.
std::optional<std::string> payloadText(const nlohmann::json& value);
std::optional<int> payloadInt(const nlohmann::json& value);

// "roomId": an integer; `acceptText` also takes decimal text (the falling-brick game).
std::optional<int> readRoomId(const nlohmann::json& payload, bool acceptText);

struct RoomPlayer {
  std::string userId;
  std::string nickName;  // empty when the server sent none
};
// "enterRoom": [id, nick?] or {"id"|"userId", "displayNickName"|"nickName"}; none without an id.
std::optional<RoomPlayer> readEnterRoom(const nlohmann::json& payload);
// "leaveRoom": [id] or {"id"|"userId"}.
std::optional<std::string> readLeaveRoom(const nlohmann::json& payload);
// "userStarted", "loser": the player's id.
std::optional<std::string> readUserId(const nlohmann::json& payload);

enum class SysCmd { begin, beginExercise };
// "sysCmd": "BEGIN" or "BEGIN_EXERCISE"; any other text is none.
std::optional<SysCmd> readSysCmd(const nlohmann::json& payload);

struct WordPack {
  int start = 0;
  nlohmann::json entries = nlohmann::json::array();
};
// "wordPack": [start, [entry, ...]].
std::optional<WordPack> readWordPack(const nlohmann::json& payload);
// The parts of one entry: [0] the word object, [1] wrong meanings, [3] wrong spellings (only read when
// the entry has four elements). Texts of the wrong kind are skipped.
std::optional<nlohmann::json> wordPackEntryWord(const nlohmann::json& entry);
std::vector<std::string> wordPackEntryWrongMeanings(const nlohmann::json& entry);
std::vector<std::string> wordPackEntryWrongSpellings(const nlohmann::json& entry);

struct StackSync {
  std::optional<std::string> userId;  // none: the learner's own stack
  int rows = 0;
  std::string reason;
};
// "stackSync": [id, rows, reason?] when a second element is a number, else [rows, reason?].
std::optional<StackSync> readStackSync(const nlohmann::json& payload);

struct WordCountSync {
  std::string userId;
  int count = 0;
};
std::optional<WordCountSync> readWordCountSync(const nlohmann::json& payload);

// "wordB": the opponent's result, the first element "true" or "false".
std::optional<bool> readWordB(const nlohmann::json& payload);

struct GivenProps {
  int propType = 0;  // 0 attack, 1 heal
  int held = 0;      // props of that type now held
};
std::optional<GivenProps> readGiveProps(const nlohmann::json& payload);

struct UsedProps {
  std::string userId;
  int propType = 0;
};
std::optional<UsedProps> readPropsUsed(const nlohmann::json& payload);

struct ScoreAdjust {
  std::optional<std::string> userId;  // scoreAdjustPublic only
  int scoreDelta = 0;
  int cowDungDelta = 0;
};
// "scoreAdjust": [score change, currency change], both integers.
std::optional<ScoreAdjust> readScoreAdjust(const nlohmann::json& payload);
// "scoreAdjustPublic": [id, score change?, currency change?]; a missing or non-integer change is 0;
// none unless it is a non-empty list with an id first.
std::optional<ScoreAdjust> readScoreAdjustPublic(const nlohmann::json& payload);

// "userGameInfo"; a map that fails to decode is logged ("解析 userGameInfo 异常: <error>") and none.
std::optional<UserGameInfo> readUserGameInfo(const nlohmann::json& payload);

// "opponentOffline": the seconds the server waits; 0 for anything but a number.
int readOpponentOffline(const nlohmann::json& payload);
// "gameResultNotice", "forceClose", "gameNotInProgress": the text, empty when missing or not a text.
std::string readMessage(const nlohmann::json& payload);
// "joinRoomFailed": the text, or "房间不存在或已满" when missing.
std::string readJoinRoomFailed(const nlohmann::json& payload);
// "noEnoughCowDung": the amount needed when the payload is a number, else `fallback`.
int readNoEnoughCowDung(const nlohmann::json& payload, int fallback);
// The toast for "noEnoughCowDung".
std::string noEnoughCowDungMessage(int needed);

}  // namespace vokra::game
