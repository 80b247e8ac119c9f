#pragma once
// The memory state of one word under the FSRS scheduler, and the card states it moves through. An
// item never changes: every grade builds a new one. Its map form is what the session history keeps.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vokra {

// Stored as these integers in learning words and in the map form.
enum class FsrsState { newItem = 0, learning = 1, review = 2, relearning = 3 };

// "FsrsState." and the member's name, e.g. "FsrsState.newItem".
std::string toString(FsrsState s);

struct FSRSItem {
  double stability = 0;         // S, in days
  double difficulty = 0;        // D, from 1 to 10
  std::int64_t elapsedDays = 0; // t of the step that produced this state
  std::int64_t scheduledDays = 0;
  std::int64_t reps = 0;
  std::int64_t lapses = 0;
  FsrsState nextState = FsrsState::newItem;  // map key "state"

  bool operator==(const FSRSItem&) const = default;

  // "stability", "difficulty", "elapsedDays", "scheduledDays", "reps", "lapses", "state", in this order.
  nlohmann::ordered_json toMap() const;
  // The six numeric keys must hold numbers (an integer key truncates a real); "state" is an integer or
  // absent/null, and anything but 1, 2 or 3 reads as `newItem`. Otherwise throws std::invalid_argument.
  static FSRSItem fromMap(const nlohmann::json& map);
  static FSRSItem fromMap(const nlohmann::ordered_json& map);
};

}  // namespace vokra
