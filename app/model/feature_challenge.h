#pragma once
// The catalogue of feature tips behind the daily question: each tip asks a three-option question about
// one feature and explains it once answered. The order is fixed; the daily question walks it.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vokra {

struct FeatureChallenge {
  std::string_view id;  // "tip_" + a snake-case topic; stable, stored in the preferences
  std::string_view category;
  std::string_view title;
  std::string_view question;
  std::array<std::string_view, 3> options;  // shown as A, B, C
  int correctIndex = 0;
  std::string_view explanation;
};

inline constexpr std::size_t kFeatureChallengeCount = 43;
extern const std::array<FeatureChallenge, kFeatureChallengeCount> featureChallenges;

// The handbook's category filter, in order of first appearance in the catalogue.
extern const std::array<std::string_view, 9> featureChallengeCategories;

// The tip with that id, or none.
const FeatureChallenge* findFeatureChallenge(std::string_view id);

}  // namespace vokra
