/*
 * Turns the JSON argument of game events into typed values, giving none, or a default in the last
 * few readers, when the shape is wrong. List payloads are read through `element`, which yields a
 * JSON null for a missing position, so `payloadInt` and `payloadText` refuse absent and mistyped
 * fields by the same path. Player ids then pass through `nonEmpty`, so an empty text counts as no
 * id. The functions keep no state between calls and can run in any order.
 */
#include "app/services/game/game_payloads.h"

#include <climits>

#include "app/util/json_numbers.h"
#include "app/util/logger.h"

namespace vokra::game {

using json = nlohmann::json;

namespace {

// Returns a reference into `list`, so the list must outlive it; a shared static null stands in
// otherwise. The size check is needed because const operator[] on a JSON array does no bounds
// check.
const json& element(const json& list, size_t i) {
  static const json kNull;
  return list.is_array() && i < list.size() ? list[i] : kNull;
}

std::vector<std::string> textsOf(const json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// The `contains` tests are needed because const operator[] on a missing key is undefined. `userId`
// is tried when `id` is absent or neither text nor a whole number: {"id": null, "userId": 7} gives
// "7".
std::optional<std::string> idFromMap(const json& map) {
  if (auto id = payloadText(map.contains("id") ? map["id"] : json())) return id;
  return payloadText(map.contains("userId") ? map["userId"] : json());
}

// Only ids that say something: an empty text names nobody.
std::optional<std::string> nonEmpty(std::optional<std::string> id) {
  return id && !id->empty() ? id : std::nullopt;
}

}  // namespace

std::optional<int> payloadInt(const json& value) {
  const auto n = truncatedInteger(value);
  // The range is checked before the cast, so 3000000000 gives none instead of a wrapped int.
  if (!n || *n < INT_MIN || *n > INT_MAX) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<std::string> payloadText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Converting back and comparing tells whole floats from fractions: 12.0 becomes "12", the same
    // id as the integer 12, while 12.5 gives none.
    if (const auto n = truncatedInteger(value); n && static_cast<double>(*n) == d) return std::to_string(*n);
  }
  return std::nullopt;
}

std::optional<int> readRoomId(const json& payload, bool acceptText) {
  if (payload.is_number()) return payloadInt(payload);
  if (!acceptText || !payload.is_string()) return std::nullopt;
  const std::string text = payload.get<std::string>();
  // Ten characters at most keep std::stoll within long long, so it cannot throw out_of_range;
  // 9999999999 parses and is then refused by the int range check.
  if (text.empty() || text.size() > 10) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  // A lone minus sign has no digits, and std::stoll would throw on it.
  if (i == text.size()) return std::nullopt;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  const long long v = std::stoll(text);
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<RoomPlayer> readEnterRoom(const json& payload) {
  std::optional<std::string> id;
  std::optional<std::string> nick;
  if (payload.is_array()) {
    id = payloadText(element(payload, 0));
    nick = payloadText(element(payload, 1));
  } else if (payload.is_object()) {
    id = idFromMap(payload);
    nick = payloadText(payload.contains("displayNickName") ? payload["displayNickName"] : json());
    // `nickName` is tried only when `displayNickName` yields no text; an empty display name counts
    // as text and is kept.
    if (!nick) nick = payloadText(payload.contains("nickName") ? payload["nickName"] : json());
  }
  id = nonEmpty(id);
  if (!id) return std::nullopt;
  return RoomPlayer{*id, nick.value_or("")};
}

std::optional<std::string> readLeaveRoom(const json& payload) {
  if (payload.is_array()) return nonEmpty(payloadText(element(payload, 0)));
  if (payload.is_object()) return nonEmpty(idFromMap(payload));
  return std::nullopt;
}

std::optional<std::string> readUserId(const json& payload) { return nonEmpty(payloadText(payload)); }

std::optional<SysCmd> readSysCmd(const json& payload) {
  if (!payload.is_string()) return std::nullopt;
  const auto& text = payload.get_ref<const std::string&>();
  if (text == "BEGIN") return SysCmd::begin;
  if (text == "BEGIN_EXERCISE") return SysCmd::beginExercise;
  return std::nullopt;
}

std::optional<WordPack> readWordPack(const json& payload) {
  const auto start = payloadInt(element(payload, 0));
  const json& entries = element(payload, 1);
  // An empty entry list still makes a pack. The entries are not checked here; the wordPackEntry
  // functions check each one as it is read.
  if (!start || *start < 0 || !entries.is_array()) return std::nullopt;
  return WordPack{*start, entries};
}

std::optional<json> wordPackEntryWord(const json& entry) {
  const json& word = element(entry, 0);
  if (!word.is_object()) return std::nullopt;
  return word;
}

std::vector<std::string> wordPackEntryWrongMeanings(const json& entry) { return textsOf(element(entry, 1)); }

std::vector<std::string> wordPackEntryWrongSpellings(const json& entry) {
  if (!entry.is_array() || entry.size() < 4) return {};
  return textsOf(entry[3]);
}

std::optional<StackSync> readStackSync(const json& payload) {
  if (!payload.is_array() || payload.empty()) return std::nullopt;
  StackSync out;
  // The second element decides the form: ["42", 3, "x"] is player 42 with 3 rows, [3, "x"] is 3
  // rows without a player. Once it is a number, a bad id gives none instead of trying the shorter
  // form.
  if (payload.size() > 1 && payload[1].is_number()) {
    out.userId = nonEmpty(payloadText(payload[0]));
    const auto rows = payloadInt(payload[1]);
    if (!out.userId || !rows) return std::nullopt;
    out.rows = *rows;
    out.reason = payloadText(element(payload, 2)).value_or("");
    return out;
  }
  const auto rows = payloadInt(payload[0]);
  if (!rows) return std::nullopt;
  out.rows = *rows;
  out.reason = payloadText(element(payload, 1)).value_or("");
  return out;
}

std::optional<WordCountSync> readWordCountSync(const json& payload) {
  const auto id = nonEmpty(payloadText(element(payload, 0)));
  const auto count = payloadInt(element(payload, 1));
  if (!id || !count) return std::nullopt;
  return WordCountSync{*id, *count};
}

std::optional<bool> readWordB(const json& payload) {
  const json& result = element(payload, 0);
  // Only the two texts count; a JSON boolean gives none.
  if (!result.is_string()) return std::nullopt;
  const auto& text = result.get_ref<const std::string&>();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<GivenProps> readGiveProps(const json& payload) {
  const auto type = payloadInt(element(payload, 0));
  const auto held = payloadInt(element(payload, 1));
  if (!type || !held || (*type != 0 && *type != 1)) return std::nullopt;
  return GivenProps{*type, *held};
}

std::optional<UsedProps> readPropsUsed(const json& payload) {
  const auto id = nonEmpty(payloadText(element(payload, 0)));
  const auto type = payloadInt(element(payload, 1));
  if (!id || !type || (*type != 0 && *type != 1)) return std::nullopt;
  return UsedProps{*id, *type};
}

std::optional<ScoreAdjust> readScoreAdjust(const json& payload) {
  const json& score = element(payload, 0);
  const json& cowDung = element(payload, 1);
  // Stricter than `payloadInt` alone, which would truncate 2.5 to 2: a float in either place
  // refuses the whole payload.
  if (!score.is_number_integer() || !cowDung.is_number_integer()) return std::nullopt;
  const auto s = payloadInt(score);
  const auto c = payloadInt(cowDung);
  if (!s || !c) return std::nullopt;
  return ScoreAdjust{std::nullopt, *s, *c};
}

std::optional<ScoreAdjust> readScoreAdjustPublic(const json& payload) {
  if (!payload.is_array() || payload.empty()) return std::nullopt;
  const auto id = nonEmpty(payloadText(payload[0]));
  if (!id) return std::nullopt;
  // A whole number outside the int range also counts as 0, so one bad change does not discard the
  // other.
  const auto integerOrZero = [](const json& v) { return v.is_number_integer() ? payloadInt(v).value_or(0) : 0; };
  return ScoreAdjust{id, integerOrZero(element(payload, 1)), integerOrZero(element(payload, 2))};
}

std::optional<UserGameInfo> readUserGameInfo(const json& payload) {
  try {
    // Thrown inside the try so that a payload that is no map is logged and refused by the same
    // catch as a failed decode.
    if (!payload.is_object()) throw std::runtime_error("not a map: " + payload.dump());
    return UserGameInfo::fromJson(payload);
  } catch (const std::exception& e) {
    appLogger().w(std::string("解析 userGameInfo 异常: ") + e.what());
    return std::nullopt;
  }
}

int readOpponentOffline(const json& payload) { return payloadInt(payload).value_or(0); }

std::string readMessage(const json& payload) { return payloadText(payload).value_or(""); }

std::string readJoinRoomFailed(const json& payload) {
  if (payload.is_null()) return "房间不存在或已满";
  return payloadText(payload).value_or("房间不存在或已满");
}

int readNoEnoughCowDung(const json& payload, int fallback) { return payloadInt(payload).value_or(fallback); }

std::string noEnoughCowDungMessage(int needed) {
  return "智慧果不足，无法开始游戏！\n至少需要: " + std::to_string(needed);
}

}  // namespace vokra::game
