// The study page with the parts the app installs at start-up: the answer region under the frame, the
// study guide's overlay and the developer gesture that opens the debug overlay.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/kivo_page_parts.h"
#include "app/page/kivo/widgets/mastered_fly.h"
#include "app/db/dao/local_params_dao.h"
#include "app/services/prefs.h"
#include "tests/support/loop.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

// Drives the study page with the answer region, the immersive region and four hooks taken from the
// app's installed parts. Fetch results are queued in source.script before openPage, and a test
// that moves on to another word queues a second one. Actions start from a click, a hook call or a
// call on the page state, and the outcome is then awaited with the loop running, because overlays,
// fetches and database writes finish later. Effects are read back from the widgets, the log, the
// recorded fetch calls, the preferences and the database.
class KivoPagePartsTest : public test::KivoUiFixture {
 protected:
  // The install call comes before the two getters are read, so the copies hold the installed
  // parts. Tests must open the page after this, since it is built from these regions and hooks.
  void SetUp() override {
    KivoUiFixture::SetUp();
    installKivoPageParts();
    regions.answer = kivoPageRegions().answer;
    regions.immersive = kivoPageRegions().immersive;
    const auto& app = kivoPageHooks();
    hooks.buildStudyGuideOverlay = app.buildStudyGuideOverlay;
    hooks.progressStripTapped = app.progressStripTapped;
    hooks.playMasteredFly = app.playMasteredFly;
    hooks.studyGuideFinished = app.studyGuideFinished;
  }
  // Runs the loop until the database read completes, so callers get a plain value; a name that was
  // not stored gives nullopt.
  std::optional<std::string> localParam(const std::string& name) {
    return test::runUntilComplete(db->localParamsDao().getValue(name));
  }
  // Gives null both without a question area and when its container is of another type.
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
  settle();
  snapshot("kivo_page_guide.png");

  ASSERT_TRUE(click("e2e_study_guide_start"));
  EXPECT_TRUE(pumpUntil([this] { return find("e2e_study_guide_overlay") == nullptr; }))
      << "a guide that cannot be left would keep answering off for good";
  EXPECT_FALSE(page->state().guideShowing());
  // Seen, for this learner: in the preferences and in the database.
  EXPECT_TRUE(pumpUntil([this] { return localParam("kivoStudyGuideShown_u1") == std::optional<std::string>("true"); }));
  // Read once without waiting: the preference has to be in place by the time the database row is.
  EXPECT_EQ(Prefs::read<bool>("kivoStudyGuideShown_u1"), true);
  // The key ends in the learner's id, so u1 finishing the guide must leave u2 without a record.
  EXPECT_EQ(localParam("kivoStudyGuideShown_u2"), std::nullopt);
}

TEST_F(KivoPagePartsTest, FiveQuickTapsOnTheProgressStripOpenThePipelineOverlay) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  // The hook is called directly, with no pause between the calls, so the five count as quick taps.
  for (int i = 0; i < 5; ++i) hooks.progressStripTapped(page->state());
  EXPECT_TRUE(pumpUntil([this] { return showsText("今日取词流水线"); }));
}

TEST_F(KivoPagePartsTest, MasteringFliesToTheButtonAndThenShowsTheNextWordWithTheQuestionAreaBack) {
  source.script.push_back(ok(wordResult("apple")));
  source.script.push_back(ok(wordResult("pear")));
  openPage();
  ASSERT_NE(questionBin(), nullptr) << "the flight collapses the question area through its container";
  ASSERT_NE(dynamic_cast<ScaleFadeBin*>(page->state().masteredButton()), nullptr);

  // The click settles the loop, which on a slow machine may see the whole flight: what it flagged shows
  // in the next fetch.
  ASSERT_TRUE(click("e2e_study_master"));
  ASSERT_TRUE(pumpUntil([this] {
    const auto& word = notifier->state().word;
    return word && word->spell == "pear";
  }));
  // The match stops at "Offset(" because the coordinates depend on the layout.
  EXPECT_TRUE(logged("🕊️ [Mastered-Fly] 触发掌握飞行动效: word=apple, start=Offset("));
  ASSERT_EQ(source.calls.size(), 2u);
  EXPECT_TRUE(source.calls[1].isWordMastered) << "the session is asked to store the word as mastered";
  // The bin is looked up again on every check, as the page may rebuild while the loop runs. Exact
  // 1.0 values mean that it is at rest and not part-way through an animation.
  EXPECT_TRUE(pumpUntil([this] {
    auto* bin = questionBin();
    return bin && bin->scale() == 1.0 && bin->fade() == 1.0;
  })) << "the next word's question area is not left collapsed";
}

}  // namespace
}  // namespace vokra

namespace vokra {
namespace {

TEST_F(KivoPagePartsTest, MasteringWithoutAWordStillAnswersAndMovesOnWithoutAFlight) {
  source.script.push_back(ok(wordResult("apple")));
  source.script.push_back(ok(wordResult("pear")));
  openPage();
  show({.word = std::shared_ptr<WordVo>()});
  bool done = false;
  // Started directly instead of by a click, so the test sees the task end and any exception it
  // ends with.
  engine::startTask(page->state().masterCurrentWord(), [&done](std::exception_ptr e) {
    EXPECT_FALSE(e);
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(find(MasteredFlyAnimation::kLayerName), nullptr);
  // The missing layer alone could mean a flight that is already over; the log shows that none
  // began.
  EXPECT_FALSE(logged("[Mastered-Fly] 触发"));
  ASSERT_EQ(source.calls.size(), 2u) << "the next word is still asked for";
  EXPECT_TRUE(source.calls[1].isWordMastered);
}

}  // namespace
}  // namespace vokra
