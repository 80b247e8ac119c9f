/*
 * Derives what the wall displays from the loaded requests, without changing them. A tab index
 * becomes a status text, which together with the category selects the requests to copy and sort.
 * The category table supplies both the chips and the label lookup, so a key added there is known
 * to both.
 */
#include "app/state/feature_request_wall/feature_request_wall_filter.h"
#include "app/util/text.h"

#include <algorithm>


namespace vokra {

const std::vector<FeatureRequestCategory>& featureRequestCategories() {
  // Built once, on the first call, so the returned reference stays valid.
  static const std::vector<FeatureRequestCategory> categories = {
      {"ALL", "全部"},          {"VOCABULARY", "背词复习"}, {"DICTIONARY", "词典查词"},
      {"INTERACTION", "游戏互动"}, {"EXPERIENCE", "界面体验"}, {"OTHER", "其他建议"},
  };
  return categories;
}

const char* featureRequestTabStatus(int index) {
  switch (index) {
    case 1: return "IN_PROGRESS";
    case 2: return "REJECTED";
    case 3: return "COMPLETED";
    default: return "VOTING";
  }
}

std::vector<FeatureRequestVo> filterFeatureRequests(const std::vector<FeatureRequestVo>& requests, int tab,
                                                    const std::string& category, FeatureRequestSortMode sort) {
  const std::string status = featureRequestTabStatus(tab);
  std::vector<FeatureRequestVo> shown;
  for (const auto& r : requests) {
    // A request without a status appears on no tab.
    if (!r.status || *r.status != status) continue;
    if (category != "ALL" && r.category.value_or("OTHER") != category) continue;
    shown.push_back(r);
  }
  const auto later = [](const FeatureRequestVo& a, const FeatureRequestVo& b) { return b.createTime < a.createTime; };
  if (sort == FeatureRequestSortMode::hot) {
    // Stable sorting keeps requests with equal votes and equal creation times in their loaded
    // order, so they do not swap places on a refilter.
    std::stable_sort(shown.begin(), shown.end(), [&](const FeatureRequestVo& a, const FeatureRequestVo& b) {
      const auto va = a.voteCount.value_or(0);
      const auto vb = b.voteCount.value_or(0);
      if (va != vb) return va > vb;
      return later(a, b);
    });
  } else {
    std::stable_sort(shown.begin(), shown.end(), later);
  }
  return shown;
}

std::string featureRequestCategoryLabel(const std::optional<std::string>& category) {
  if (category) {
    for (const auto& c : featureRequestCategories()) {
      // Compares the text, since the left side is a std::string.
      if (*category == c.key) return c.label;
    }
  }
  return "其他建议";
}

std::string featureRequestUserInitial(const FeatureRequestVo& request) {
  if (!request.creator) return "?";
  const auto& creator = *request.creator;
  const auto& name = creator.nickName ? creator.nickName : creator.userName;
  // Without a name, the fallback "?" is passed on with an empty optional.
  return text::initialOf(name ? std::optional<std::string_view>(*name) : std::nullopt, "?");
}

}  // namespace vokra
