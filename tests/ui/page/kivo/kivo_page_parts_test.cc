// The study page with the parts the app installs at start-up: the answer region under the frame, the
// study guide's overlay and the developer gesture that opens the debug overlay.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/kivo_page_parts.h"
#include "app/page/kivo/widgets/mastered_fly.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

class KivoPagePartsTest : public test::KivoUiFixture {
 protected:
  void SetUp() override {
    KivoUiFixture::SetUp();
    installKivoPageParts();
    regions.answer = kivoPageRegions().answer;
    regions.immersive = kivoPageRegions().immersive;
    const auto& app = kivoPageHooks();
    hooks.buildStudyGuideOverlay = app.buildStudyGuideOverlay;
    hooks.progressStripTapped = app.progressStripTapped;
    hooks.playMasteredFly = app.playMasteredFly;
  }
  ScaleFadeBin* questionBin() { return dynamic_cast<ScaleFadeBin*>(page->state().questionArea()); }
};

TEST_F(KivoPagePartsTest, TheGuideFromTheSettingsShowsItsCardAndItsStartButtonEndsIt) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  ASSERT_NE(find("e2e_study_mode_choose"), nullptr) << "the answer region sits under the frame";
  snapshot("kivo_page_with_parts.png");

  page->state().startStudyGuide();
  ASSERT_TRUE(pumpUntil([this] { return find("e2e_study_guide_overlay") != nullptr; }));
  EXPECT_TRUE(showsText("你说，我来听"));
  snapshot("kivo_page_guide.png");

  ASSERT_TRUE(click("e2e_study_guide_start"));
  EXPECT_TRUE(pumpUntil([this] { return find("e2e_study_guide_overlay") == nullptr; }))
      << "a guide that cannot be left would keep answering off for good";
  EXPECT_FALSE(page->state().guideShowing());
}

TEST_F(KivoPagePartsTest, FiveQuickTapsOnTheProgressStripOpenThePipelineOverlay) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  for (int i = 0; i < 5; ++i) hooks.progressStripTapped(page->state());
  EXPECT_TRUE(pumpUntil([this] { return showsText("今日取词流水线"); }));
}

TEST_F(KivoPagePartsTest, MasteringFliesToTheButtonAndThenShowsTheNextWordWithTheQuestionAreaBack) {
  source.script.push_back(ok(wordResult("apple")));
  source.script.push_back(ok(wordResult("pear")));
  openPage();
  ASSERT_NE(questionBin(), nullptr) << "the flight collapses the question area through its container";
  ASSERT_NE(dynamic_cast<ScaleFadeBin*>(page->state().masteredButton()), nullptr);

  ASSERT_TRUE(click("e2e_study_master"));
  ASSERT_TRUE(pumpUntil([this] {
    const auto& word = notifier->state().word;
    return word && word->spell == "pear";
  }));
  EXPECT_TRUE(pumpUntil([this] {
    auto* bin = questionBin();
    return bin && bin->scale() == 1.0 && bin->fade() == 1.0;
  })) << "the next word's question area is not left collapsed";
}

}  // namespace
}  // namespace vokra
