#pragma once
// The distractor strategy by the name in the learner's study settings: "ShapeSimilar" picks words
// spelled like the target; every other name, "RecentlyLearned" included, the learner's own words.

#include <memory>
#include <string_view>

#include "app/services/study/distractor/distractor_strategy.h"

namespace vokra {

class DistractorStrategyFactory {
 public:
  static constexpr std::string_view kShapeSimilar = "ShapeSimilar";
  static constexpr std::string_view kRecentlyLearned = "RecentlyLearned";

  // A new strategy on every call, over the process's collaborators.
  static std::unique_ptr<DistractorStrategy> getStrategy(std::string_view name);
  static std::unique_ptr<DistractorStrategy> getStrategy(std::string_view name, DistractorCollaborators collaborators);
};

}  // namespace vokra
