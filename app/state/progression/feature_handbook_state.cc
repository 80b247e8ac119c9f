/*
 * Filters the tip catalogue by category and search text and tracks which tips are open. The
 * setters emit only on a real change, and listeners then call filtered(), which scans the
 * catalogue anew.
 */
#include "app/state/progression/feature_handbook_state.h"

#include "app/util/text.h"

namespace vokra {

FeatureHandbookState::FeatureHandbookState(const std::vector<std::string>& unlockedIds)
    : _unlocked(unlockedIds.begin(), unlockedIds.end()) {}

std::vector<std::string_view> FeatureHandbookState::categories() {
  std::vector<std::string_view> out{kAll};
  out.insert(out.end(), featureChallengeCategories.begin(), featureChallengeCategories.end());
  return out;
}

std::vector<const FeatureChallenge*> FeatureHandbookState::filtered() const {
  const std::string q = text::toLower(_query);
  std::vector<const FeatureChallenge*> out;
  for (const auto& tip : featureChallenges) {
    // Both tests must pass: a tip outside the chosen category is skipped even when its text
    // matches.
    if (_category != kAll && tip.category != _category) continue;
    if (!q.empty()) {
      const bool hit = text::toLower(tip.title).find(q) != std::string::npos ||
                       text::toLower(tip.question).find(q) != std::string::npos ||
                       text::toLower(tip.explanation).find(q) != std::string::npos;
      if (!hit) continue;
    }
    out.push_back(&tip);
  }
  return out;
}

void FeatureHandbookState::selectCategory(std::string_view category) {
  if (_category == category) return;
  _category = std::string(category);
  _changed.emit();
}

void FeatureHandbookState::setQuery(std::string_view typed) {
  // Trimmed before the comparison, so typing a space after "word" causes no redraw.
  std::string q = text::trim(typed);
  if (q == _query) return;
  _query = std::move(q);
  _changed.emit();
}

void FeatureHandbookState::toggleExpanded(std::string_view id) {
  const std::string key(id);
  // erase() returns how many entries it removed; 0 means the tip was closed, so it is opened
  // instead.
  if (!_expanded.erase(key)) _expanded.insert(key);
  _changed.emit();
}

}  // namespace vokra
