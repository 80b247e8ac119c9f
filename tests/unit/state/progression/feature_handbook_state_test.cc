// The handbook's filter: category chips, a search text trimmed and matched without letter case in a
// tip's title, question or explanation, and the opened tips.

#include "app/state/progression/feature_handbook_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vokra {
namespace {

// The ids are copied in the order filtered() gives them, so a comparison with a list also checks
// the order of the tips.
std::vector<std::string> keptIds(const FeatureHandbookState& s) {
  std::vector<std::string> out;
  for (const auto* t : s.filtered()) out.emplace_back(t->id);
  return out;
}

TEST(FeatureHandbookStateTest, TheCategoryAndTheQueryTogetherChooseTheTips) {
  struct Case {
    const char* name;
    std::string_view category;
    std::string query;
    // A count of 0 means that the number is not checked, not that nothing is expected. An empty
    // result is demanded by a null mustKeep instead, as in the case of 小馋宝 within 随身听.
    std::size_t count;
    const char* mustKeep;
  };
  const std::vector<Case> cases = {
      {"everything", FeatureHandbookState::kAll, "", 43, "tip_slide_first_action"},
      {"blanks are empty", FeatureHandbookState::kAll, "  \t ", 43, "tip_ai_assistant"},
      {"walkman chip", "随身听", "", 6, "tip_walkman_view_detail"},
      {"no match in the chosen category", "随身听", "小馋宝", 0, nullptr},
      {"lower case finds the capitals", FeatureHandbookState::kAll, "ai", 0, "tip_ai_assistant"},
      {"trimmed and upper case", "功能技巧", "  AI 助教 ", 0, "tip_ai_assistant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureHandbookState s({});
    s.selectCategory(c.category);
    s.setQuery(c.query);
    const auto ids = keptIds(s);
    if (c.count) EXPECT_EQ(ids.size(), c.count);
    if (c.mustKeep) EXPECT_NE(std::find(ids.begin(), ids.end(), c.mustKeep), ids.end());
    if (!c.mustKeep) EXPECT_TRUE(ids.empty());
    // The search for one id would not notice a stray tip, so each kept tip is checked against the
    // chosen chip. Under kAll there is nothing to compare.
    for (const auto* t : s.filtered())
      if (c.category != FeatureHandbookState::kAll) EXPECT_EQ(t->category, c.category);
  }
  FeatureHandbookState walkman({});
  // The chip alone keeps these six tips, in this order; the case above checks only their number
  // and one id.
  walkman.selectCategory("随身听");
  EXPECT_EQ(keptIds(walkman), (std::vector<std::string>{"tip_walkman_entries", "tip_walkman_difference",
                                                        "tip_walkman_bookmark_sync", "tip_walkman_scenes",
                                                        "tip_walkman_pure_whitenoise", "tip_walkman_view_detail"}));
}

TEST(FeatureHandbookStateTest, ChipsUnlockedTipsAndOpenedCards) {
  // The ten chips include 全部, which stands first and is the one already selected in a new state.
  EXPECT_EQ(FeatureHandbookState::categories().size(), 10u);
  EXPECT_EQ(FeatureHandbookState::categories().front(), "全部");
  EXPECT_EQ(FeatureHandbookState::categories()[4], "随身听");
  // The repeated id counts once, so three entries give two unlocked tips.
  FeatureHandbookState s({"tip_voice_asr", "tip_voice_asr", "tip_feed_pet"});
  EXPECT_EQ(s.unlockedCount(), 2u);
  EXPECT_TRUE(s.isUnlocked("tip_feed_pet"));
  EXPECT_FALSE(s.isUnlocked("tip_ai_assistant"));
  int changes = 0;
  auto sub = s.listen([&] { ++changes; });
  s.toggleExpanded("tip_ai_assistant");
  EXPECT_TRUE(s.isExpanded("tip_ai_assistant"));
  s.toggleExpanded("tip_ai_assistant");
  EXPECT_FALSE(s.isExpanded("tip_ai_assistant"));
  s.setQuery("  ");  // still empty: no change
  s.selectCategory("全部");
  // Both changes come from the two toggles. Blanks trim to the empty query already set and 全部 is
  // already chosen, so neither call notifies the listener.
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vokra
