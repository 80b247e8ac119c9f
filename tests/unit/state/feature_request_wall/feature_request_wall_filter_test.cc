// What the feature request wall lists per tab, category and sort, and its chip and avatar texts.

#include "app/state/feature_request_wall/feature_request_wall_filter.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

// Feeds a hand-made list of requests through the wall's filter and compares the ids that come
// back, then checks the texts for category chips and avatars. One table of requests serves all the
// filter cases, so each row is built to be caught or missed by a particular rule. Order matters in
// the comparison: a case fails on a wrong sort as well as on a wrong selection. The filter takes
// tab, category and sort as plain arguments, so no state object or server is involved.
FeatureRequestVo wallRequest(const std::string& id, std::optional<std::string> status, std::optional<std::string> category,
                             std::optional<std::int64_t> votes, const DateTime& created) {
  FeatureRequestVo r;
  r.id = id;
  r.status = std::move(status);
  r.category = std::move(category);
  r.voteCount = votes;
  r.createTime = created;
  return r;
}

// Keeps the order of the list, which is what lets the cases below check sorting by comparing ids.
std::vector<std::string> ids(const std::vector<FeatureRequestVo>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

TEST(FeatureRequestWallFilter, TabsCategoriesAndSorting) {
  const DateTime today = DateTime::local(2025, 6, 2, 10);
  const DateTime yesterday = DateTime::local(2025, 6, 1, 10);
  // The rows "no-category" and "category-x" tie on both votes and time, and the expected lists
  // keep them in this order. "no-status" and "lower-case" have 9 votes, so they would stand near
  // the top if a tab let them in.
  const std::vector<FeatureRequestVo> loaded = {
      wallRequest("five-old", "VOTING", "VOCABULARY", 5, yesterday),
      wallRequest("five-new", "VOTING", "VOCABULARY", 5, today),
      wallRequest("hundred-yesterday", "VOTING", "DICTIONARY", 100, yesterday.subtract(std::chrono::hours(1))),
      wallRequest("zero-today", "VOTING", "OTHER", 0, today.add(std::chrono::hours(1))),
      wallRequest("no-votes-field", "VOTING", "OTHER", std::nullopt, today.subtract(std::chrono::hours(2))),
      wallRequest("no-category", "VOTING", std::nullopt, 1, yesterday),
      wallRequest("category-x", "VOTING", "X", 1, yesterday),
      wallRequest("no-status", std::nullopt, "OTHER", 9, today),
      wallRequest("lower-case", "voting", "OTHER", 9, today),
      wallRequest("done", "COMPLETED", "INTERACTION", 2, today),
  };
  using S = FeatureRequestSortMode;
  struct Case {
    const char* name;
    int tab;
    std::string category;
    S sort;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"hot: votes, equal votes the later first, missing as 0", 0, "ALL", S::hot,
       {"hundred-yesterday", "five-new", "five-old", "no-category", "category-x", "zero-today", "no-votes-field"}},
      {"newest: creation alone", 0, "ALL", S::newest,
       {"zero-today", "five-new", "no-votes-field", "five-old", "no-category", "category-x", "hundred-yesterday"}},
      {"OTHER takes the missing category, not an unknown one", 0, "OTHER", S::hot,
       {"no-category", "zero-today", "no-votes-field"}},
      {"an unknown index is the first tab", 7, "DICTIONARY", S::hot, {"hundred-yesterday"}},
      {"completed", 3, "ALL", S::hot, {"done"}},
      {"no category X chip: only under ALL", 0, "X", S::hot, {"category-x"}},
      {"rejected: none", 2, "ALL", S::newest, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(filterFeatureRequests(loaded, c.tab, c.category, c.sort)), c.shown) << c.name;
  }
  // A request without a status shows under no tab.
  for (int tab = 0; tab < 4; ++tab) {
    // Uses ALL so that a row can be missing because of its status and not because of its category.
    for (const auto& r : filterFeatureRequests(loaded, tab, "ALL", S::hot)) {
      EXPECT_NE(r.id, "no-status");
      EXPECT_NE(r.id, "lower-case");
    }
  }
}

TEST(FeatureRequestWallFilter, CategoryLabelsAndInitials) {
  struct Label {
    std::optional<std::string> key;
    const char* label;
  };
  // The unknown key "X" gets the same label as OTHER here, although the filter above does not list
  // such a request under OTHER.
  for (const auto& c : std::vector<Label>{{"ALL", "全部"},
                                          {"VOCABULARY", "背词复习"},
                                          {"INTERACTION", "游戏互动"},
                                          {"OTHER", "其他建议"},
                                          {"X", "其他建议"},
                                          {std::nullopt, "其他建议"}}) {
    EXPECT_EQ(featureRequestCategoryLabel(c.key), c.label) << c.key.value_or("(missing)");
  }
  FeatureRequestVo r;
  r.id = "r";
  EXPECT_EQ(featureRequestUserInitial(r), "?") << "no creator";
  r.creator = UserVo{};
  EXPECT_EQ(featureRequestUserInitial(r), "?") << "neither name";
  r.creator->userName = "bob";
  EXPECT_EQ(featureRequestUserInitial(r), "B");
  // The nick name wins over the user name that is still set. The initial is a whole character, not
  // the first byte of its UTF-8 form.
  r.creator->nickName = "小明";
  EXPECT_EQ(featureRequestUserInitial(r), "小");
}

}  // namespace
}  // namespace vokra
