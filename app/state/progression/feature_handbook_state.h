#pragma once
// The handbook's filter over the tip catalogue: a category chip ("全部" or one of the catalogue's
// categories), a search text matched without letter case in a tip's title, question or explanation,
// and the tips the learner opened. The unlocked set is read once, when the holder is made.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/feature_challenge.h"
#include "engine/observable.h"

namespace vokra {

class FeatureHandbookState {
 public:
  static constexpr std::string_view kAll = "全部";

  explicit FeatureHandbookState(const std::vector<std::string>& unlockedIds);

  // "全部" followed by the catalogue's categories in order of first appearance.
  static std::vector<std::string_view> categories();

  const std::string& category() const { return _category; }
  const std::string& query() const { return _query; }
  bool isUnlocked(std::string_view id) const { return _unlocked.count(std::string(id)) > 0; }
  std::size_t unlockedCount() const { return _unlocked.size(); }
  bool isExpanded(std::string_view id) const { return _expanded.count(std::string(id)) > 0; }
  // The kept tips in catalogue order.
  std::vector<const FeatureChallenge*> filtered() const;

  void selectCategory(std::string_view category);
  // The field's text; kept trimmed.
  void setQuery(std::string_view text);
  void toggleExpanded(std::string_view id);

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  std::set<std::string> _unlocked;
  std::set<std::string> _expanded;
  std::string _category{kAll};
  std::string _query;
  engine::Signal<> _changed;
};

}  // namespace vokra
