#pragma once
// What the feature request wall shows of the loaded requests: one status tab, one category (or all),
// ordered by votes or by age; and the texts of a card's category chip and avatar.

#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/feedback_endpoints.h"

namespace vokra {

enum class FeatureRequestSortMode { hot, newest };

struct FeatureRequestCategory {
  const char* key;
  const char* label;
};
// "ALL" first, then the five categories in the order of the chips.
const std::vector<FeatureRequestCategory>& featureRequestCategories();

// The status text of tab `index`: "VOTING", "IN_PROGRESS", "REJECTED", "COMPLETED"; any other index
// counts as the first.
const char* featureRequestTabStatus(int index);

// The requests of the tab's status (matched exactly), of `category` unless it is "ALL" (a missing
// category reads as "OTHER"), sorted: hot by votes (missing 0), then the later creation first;
// newest by creation alone.
std::vector<FeatureRequestVo> filterFeatureRequests(const std::vector<FeatureRequestVo>& requests, int tab,
                                                    const std::string& category, FeatureRequestSortMode sort);

// The label of the category key ("ALL" → "全部"); "其他建议" for an unknown or missing one.
std::string featureRequestCategoryLabel(const std::optional<std::string>& category);
// The avatar letter of the creator: of its nickname, else its user name; "?" without either.
std::string featureRequestUserInitial(const FeatureRequestVo& request);

}  // namespace vokra
