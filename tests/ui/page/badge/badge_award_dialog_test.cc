// The badge award dialog in a window, driven by clicks: the heading, count pill, stars and reward of
// a further grant; "开心收下" and a tap outside close it; several grants stack; "炫耀一下" goes on to
// the poster; without a root view the grant shows nothing.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/services/progression/badge_catalogue.h"
#include "app/page/badge/badge_award_dialog.h"
#include "app/widget/badge_svg_assets.h"
#include "app/widget/dialog_kit.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

// The code has to be in the catalogue, because the result of find is dereferenced directly.
UserBadgeVo awardedBadge(const std::string& code, std::int64_t count) {
  UserBadgeVo ub;
  ub.id = "b-" + code;
  ub.userId = "L";
  ub.badgeCode = code;
  ub.badge = BadgeCatalogue::toVo(*BadgeCatalogue::find(code));
  ub.obtainCount = count;
  // One to 9 grants give one star, 10 to 29 two, and 30 or more three. The count of 11 used below
  // therefore lands on two.
  ub.starLevel = count < 10 ? 1 : count < 30 ? 2 : 3;
  ub.isUnlocked = true;
  return ub;
}

class BadgeAwardDialogTest : public testing::Test {
 protected:
  void TearDown() override {
    // The picture is taken before the dialogs are closed, or it would no longer show the state
    // that failed.
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // An entry is null when show opened nothing, and a test may already have closed its dialog, so
    // both cases are skipped.
    for (auto& d : dialogs)
      if (d && d->isOpen()) d->close();
    ui.settle();
  }
  std::shared_ptr<GeneralDialog> open(const std::string& code, std::int64_t count) {
    auto d = BadgeAwardDialog::show(awardedBadge(code, count));
    dialogs.push_back(d);
    ui.settle();
    return d;
  }
  // The assertion returns from this helper only. The calling test runs on after a missing widget,
  // already marked as failed.
  void click(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    ASSERT_NE(w, nullptr) << name;
    test::clickOn(ui.window, *w);
    ui.settle();
  }
  // A dialog without a star row gives an empty list, which is what the badge that does not stack
  // expects.
  std::vector<std::string> stars() {
    std::vector<std::string> out;
    if (auto* row = ui.find("e2e_badge_award_stars")) test::DialogTestWindow::texts(*row, out);
    return out;
  }

  test::DialogTestWindow ui;
  std::vector<std::shared_ptr<GeneralDialog>> dialogs;
};

TEST_F(BadgeAwardDialogTest, TheEleventhDawnGrantShowsTheCountTwoStarsAndTheRewardAndClaimCloses) {
  ui.window.resize(600, 760);
  auto d = open("DAWN_LEARN", 11);
  ASSERT_NE(d, nullptr);
  ui.snapshot("badge-award-dialog.png");
  EXPECT_TRUE(ui.showsText("✨ 🎉 勋章再次进阶！"));
  EXPECT_TRUE(ui.showsText("×11"));
  EXPECT_TRUE(ui.showsText("破晓之翼"));
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_award_chip"), BadgeSvgAssets::getTierName("GOLD") + " · 精进 · 巅峰学霸");
  EXPECT_EQ(stars(), (std::vector<std::string>{"★", "★", "☆", "☆", "☆"}));
  EXPECT_TRUE(ui.showsText("获得奖励: 智慧果 +30"));
  click("e2e_badge_claim");
  EXPECT_FALSE(d->isOpen());
  EXPECT_EQ(ui.find("e2e_badge_award_dialog"), nullptr);
}

TEST_F(BadgeAwardDialogTest, FirstGrantsAndNonStackableBadges) {
  struct Case {
    const char* code;
    std::int64_t count;
    std::vector<std::string> stars;
  };
  // Each dialog is closed before the next opens, since widgets are looked up by name and two open
  // dialogs would share those names.
  for (const auto& c : {Case{"PERFECT_SCORE", 1, {"★", "☆", "☆", "☆", "☆"}}, Case{"VOCAB_100", 1, {}}}) {
    SCOPED_TRACE(c.code);
    auto d = open(c.code, c.count);
    EXPECT_TRUE(ui.showsText("✨ 🎉 恭喜斩获新勋章！"));
    EXPECT_EQ(ui.find("e2e_badge_award_count"), nullptr);
    EXPECT_EQ(stars(), c.stars);
    d->close();
    ui.settle();
  }
}

TEST_F(BadgeAwardDialogTest, GrantsStackTheLastOnTopAndATapOutsideClosesIt) {
  auto first = open("VOCAB_100", 1);
  auto second = open("VOCAB_1000", 1);
  ASSERT_TRUE(first && second);
  // The second grant must not replace the first: both handles report open before anything is
  // tapped.
  EXPECT_TRUE(first->isOpen() && second->isOpen());
  // The barrier of the top dialog, tapped at its corner, away from the card.
  test::clickOn(ui.window, *second->barrier(), 4, 4);
  ui.settle();
  EXPECT_FALSE(second->isOpen());
  EXPECT_TRUE(first->isOpen());
  EXPECT_TRUE(ui.showsText("破冰启航"));
}

TEST_F(BadgeAwardDialogTest, ShowingOffClosesTheAwardAndOpensThePoster) {
  auto d = open("STREAK_3", 1);
  click("e2e_badge_share");
  EXPECT_FALSE(d->isOpen());
  EXPECT_NE(ui.find("e2e_badge_poster_dialog"), nullptr);
  // The poster was opened by the award dialog, not through open(), so TearDown has no handle to it
  // and the test closes it here.
  click("e2e_badge_poster_close");
}

TEST_F(BadgeAwardDialogTest, WithoutARootViewNothingOpens) {
  DialogHost::install(nullptr);
  EXPECT_EQ(BadgeAwardDialog::show(awardedBadge("STREAK_3", 1)), nullptr);
  // The host is shared beyond this test, so the overlay goes back. The check above is an EXPECT,
  // so this line runs even when it fails.
  DialogHost::install(&ui.overlay);
}

}  // namespace
}  // namespace vokra
