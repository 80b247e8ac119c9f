/*
 * Converts a card's memory state to and from its JSON map form and names its states. Writing puts
 * the fields in one by one; reading goes through a template shared by both JSON types, which
 * checks each value's type before using it. The numeric fields are strict and throw
 * std::invalid_argument, while an unknown state number falls back to newItem.
 */
#include "app/util/fsrs/fsrs_item.h"

#include <stdexcept>

#include "app/util/json_numbers.h"

namespace vokra {

namespace {

template <class Json>
const Json& numberAt(const Json& map, const char* key) {
  // Checked first so that a non-object fails with this error and not with one from the JSON
  // library. The reference returned points into map and lives no longer than it.
  if (!map.is_object()) throw std::invalid_argument("FSRSItem: the map form must be an object");
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) {
    throw std::invalid_argument(std::string("FSRSItem: \"") + key + "\" must be a number");
  }
  return *it;
}

template <class Json>
std::int64_t wholeAt(const Json& map, const char* key) {
  const auto n = truncatedInteger(numberAt(map, key));
  // An empty result from truncatedInteger is reported as out of range, so no substitute number
  // enters the state.
  if (!n) throw std::invalid_argument(std::string("FSRSItem: \"") + key + "\" is out of range");
  return *n;
}

template <class Json>
FsrsState stateAt(const Json& map) {
  auto it = map.find("state");
  if (it == map.end() || it->is_null()) return FsrsState::newItem;
  if (!it->is_number_integer()) throw std::invalid_argument("FSRSItem: \"state\" must be an integer");
  // Large unsigned values are settled before the signed conversion, which cannot represent
  // anything from 2^63 up. So 4 returns here, while -1 reaches the default case below.
  if (it->is_number_unsigned() && it->template get<std::uint64_t>() > 3) return FsrsState::newItem;
  switch (it->template get<std::int64_t>()) {
    case 1: return FsrsState::learning;
    case 2: return FsrsState::review;
    case 3: return FsrsState::relearning;
    default: return FsrsState::newItem;
  }
}

template <class Json>
FSRSItem fromMapOf(const Json& map) {
  // Braced initialisers run in order, so with several bad keys the error names the first in this
  // list.
  return FSRSItem{.stability = numberAt(map, "stability").template get<double>(),
                  .difficulty = numberAt(map, "difficulty").template get<double>(),
                  .elapsedDays = wholeAt(map, "elapsedDays"),
                  .scheduledDays = wholeAt(map, "scheduledDays"),
                  .reps = wholeAt(map, "reps"),
                  .lapses = wholeAt(map, "lapses"),
                  .nextState = stateAt(map)};
}

}  // namespace

std::string toString(FsrsState s) {
  switch (s) {
    case FsrsState::newItem: return "FsrsState.newItem";
    case FsrsState::learning: return "FsrsState.learning";
    case FsrsState::review: return "FsrsState.review";
    case FsrsState::relearning: return "FsrsState.relearning";
  }
  // Reached only by a value outside the enumerators, such as one cast from an arbitrary integer.
  return "FsrsState.newItem";
}

nlohmann::ordered_json FSRSItem::toMap() const {
  // The ordered type keeps insertion order, so the order of these assignments is the order of the
  // keys in the output.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["stability"] = stability;
  out["difficulty"] = difficulty;
  out["elapsedDays"] = elapsedDays;
  out["scheduledDays"] = scheduledDays;
  out["reps"] = reps;
  out["lapses"] = lapses;
  out["state"] = static_cast<int>(nextState);
  return out;
}

FSRSItem FSRSItem::fromMap(const nlohmann::json& map) { return fromMapOf(map); }
FSRSItem FSRSItem::fromMap(const nlohmann::ordered_json& map) { return fromMapOf(map); }

}  // namespace vokra
