// The guardian pet's five growth stages and the feedings still missing to the next.

#include <gtest/gtest.h>

#include "app/services/progression/pet_game_bo.h"

namespace vokra {
namespace {

TEST(PetStagesTest, TheTotalGivesTheStageAndWhatIsLeftToTheNext) {
  struct Case {
    std::int64_t total;
    int stage;
    std::optional<std::int64_t> toNext;
  };
  for (const Case& c : {Case{0, 0, 8}, Case{1, 0, 7}, Case{7, 0, 1}, Case{8, 1, 22}, Case{29, 1, 1}, Case{30, 2, 40},
                        Case{69, 2, 1}, Case{70, 3, 70}, Case{139, 3, 1}, Case{140, 4, std::nullopt},
                        Case{1000, 4, std::nullopt}}) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(PetGameBo::stageOf(c.total), c.stage);
    EXPECT_EQ(PetGameBo::feedingsToNextStage(c.total), c.toNext);
    // The stage stored with a pet row agrees.
    EXPECT_EQ(petStageIndex(c.total), c.stage);
  }
}

TEST(PetStagesTest, TheStagesHaveTheirNamesAndAssets) {
  const char* names[] = {"嘟芽", "幼兽", "灵兽", "守护兽", "记忆巨兽"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PetGameBo::stageName(i), names[i]);
  EXPECT_EQ(PetGameBo::stageName(5), "");
  EXPECT_EQ(PetGameBo::stageName(-1), "");
  EXPECT_STREQ(PetGameBo::stages[0].asset, "stage1_duya_嘟芽");
  EXPECT_STREQ(PetGameBo::stages[4].asset, "stage5_jiyijushou_记忆巨兽");
}

}  // namespace
}  // namespace vokra
