// The study guide's text per step, its highlight and where its card goes.

#include "app/state/kivo/models/study_guide_layout.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using namespace study_guide;

// Checks the guide's text, the geometry of its card and the repaint test of its scrim.
// highlightAround widens a target's rectangle, and placeCard then uses the highlight, the height
// and the top inset to choose a side and an offset.
TEST(StudyGuideLayout, TheBodyTextFollowsTheStep) {
  // A step without a text of its own, an unknown one and a missing one share this text.
  const std::string speakAnything = "现在你只需要开口说出答案，剩下的交给我——不用点选项，也不用打字。";
  struct Case {
    std::optional<std::string> step;
    std::string text;
  } cases[] = {
      {"En2Ch", "现在你只需要说出这个单词的中文意思，剩下的交给我——不用点选项，也不用打字。"},
      {"Ch2En", "现在你只需要看着中文意思，说出对应的英文单词，剩下的交给我——不用点选项，也不用打字。"},
      {"EnSentence2Ch", "现在你只需要按住下方「按住说话」，说出例句的中文意思，剩下的交给我。"},
      {"ChSentence2En", "现在你只需要按住下方「按住说话」，说出例句的英文，剩下的交给我。"},
      {"List", speakAnything},
      {"Spell2Ch", speakAnything},
      {std::nullopt, speakAnything},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step.value_or("<none>"));
    EXPECT_EQ(message(c.step), c.text);
  }
  EXPECT_STREQ(kTitle, "你说，我来听");
}

TEST(StudyGuideLayout, TheCardGoesBelowAnUpperTargetAndAboveALowerOne) {
  const double H = 800;
  // The highlight reaches 8 beyond the target on each side, so width and height grow by 16.
  EXPECT_EQ(highlightAround({100, 200, 300, 50}), (GuideRect{92, 192, 316, 66}));
  struct Case {
    const char* name;
    std::optional<GuideRect> highlight;
    double topInset;
    CardPlacement::Kind kind;
    // The limit is 55 % of 800, that is 440: a centre at 400 + 39 goes below, one at 400 + 41
    // above. Below, the top is 100 + 80 + 16 = 196, but at least the inset plus 8, so 52. Above,
    // the distance is 800 - 600 + 16 = 216.
    double offset;
  } cases[] = {
      {"no highlight", std::nullopt, 0, CardPlacement::Kind::centred, 0},
      {"upper target", GuideRect{20, 100, 300, 80}, 0, CardPlacement::Kind::below, 196},
      {"near the top: held under the inset", GuideRect{20, -40, 300, 20}, 44, CardPlacement::Kind::below, 52},
      {"centre just above 55 %", GuideRect{20, 400, 300, 78}, 0, CardPlacement::Kind::below, 494},
      {"centre just under 55 %", GuideRect{20, 400, 300, 82}, 0, CardPlacement::Kind::above, 416},
      {"lower target", GuideRect{20, 600, 300, 120}, 0, CardPlacement::Kind::above, 216},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CardPlacement p = placeCard(c.highlight, H, c.topInset);
    EXPECT_EQ(p.kind, c.kind);
    if (c.kind == CardPlacement::Kind::below) EXPECT_DOUBLE_EQ(p.top, c.offset);
    // Above a target the offset counts from the bottom edge, so the card can grow upwards without
    // covering the highlight.
    if (c.kind == CardPlacement::Kind::above) EXPECT_DOUBLE_EQ(p.bottom, c.offset);
  }
}

TEST(StudyGuideLayout, TheScrimRepaintsWhenItsInputsChange) {
  const GuideScrimPainter base{GuideRect{1, 2, 3, 4}, Color(0xA8000000), Color(0xD918BA7C)};
  EXPECT_FALSE(GuideScrimPainter(base).shouldRepaint(base));
  // Each copy differs from the base in one field, so a field left out of the comparison shows up.
  auto moved = base;
  moved.highlight = GuideRect{1, 2, 3, 5};
  EXPECT_TRUE(moved.shouldRepaint(base));
  auto none = base;
  none.highlight.reset();
  EXPECT_TRUE(none.shouldRepaint(base));
  auto recoloured = base;
  recoloured.outline = Color(0xD92CD88F);
  EXPECT_TRUE(recoloured.shouldRepaint(base));
  auto darker = base;
  darker.scrim = Color(0xB0000000);
  EXPECT_TRUE(darker.shouldRepaint(base));
}

}  // namespace
}  // namespace vokra
