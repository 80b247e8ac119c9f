#pragma once
// What the guardian pet says, by mood, and the choice of its next line: picked by the clock's
// microseconds, never the same line twice in a row when there is another.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/progression/pet_companion.h"

namespace vokra {

class PetSpeech {
 public:
  // Microseconds since the epoch.
  using MicrosClock = std::function<std::int64_t()>;

  // The mood's lines, in order.
  static const std::vector<std::string>& lines(PetMood mood);
  // (index, line) of the mood's lines; the clock defaults to AppClock.
  static std::pair<int, std::string> pick(PetMood mood, std::optional<int> previous, const MicrosClock& clock = {});
  // The same over any list: the introduction for an empty one, the only line of a single one.
  static std::pair<int, std::string> pickFrom(const std::vector<std::string>& lines, std::optional<int> previous,
                                              std::int64_t micros);

  // Gives today's plan the pet's lines.
  static void install();
};

}  // namespace vokra
