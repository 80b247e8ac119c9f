// The finish screen with the real check-in stamp and poster dialog installed: the first visit stamps
// the header once, on the real frame clock, and the poster row opens the sharing dialog.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/finish/finish_page.h"
#include "app/page/finish/finish_page_widgets.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/page/finish/daka_poster_dialog.h"
#include "app/page/finish/daka_stamp_badge.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/finish_fakes.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Runs the loop until `done` holds or the bound passes; whether it holds.
bool finishPosterWait(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // iterateUntil throws when the time is up. The exception is swallowed and the condition is asked
  // once more, so the caller gets a plain false that ASSERT_TRUE can report at its own line.
  try {
    test::iterateUntil(done, bound);
  } catch (const engine::LoopTimeout&) {
  }
  return done();
}

// The button around the label with this text.
Gtk::Widget* buttonWithText(Gtk::Widget& from, const std::string& text) {
  // Searches depth first for a button that is mapped and contains a label with exactly this text.
  // Buttons that are not on screen are passed over, and a button without the text is still
  // searched, since it is a container too.
  if (auto* b = dynamic_cast<Gtk::Button*>(&from); b && b->get_mapped()) {
    std::vector<std::string> texts;
    test::DialogTestWindow::texts(*b, texts);
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) return b;
  }
  if (auto* c = dynamic_cast<Gtk::Container*>(&from))
    for (Gtk::Widget* child : c->get_children())
      if (Gtk::Widget* w = buttonWithText(*child, text)) return w;
  return nullptr;
}

// FinishFakes supplies the user and the collaborators the page needs, while the stamp and the
// poster dialog are the real ones. They reach the page through static hooks that SetUp fills and
// TearDown empties.
class FinishPosterTest : public testing::Test, protected test::FinishFakes {
 protected:
  void SetUp() override {
    ui.window.resize(1280, 720);
    ToastUtil::install(toasts);
    installDakaPosterWidgets();
    // The callback stands in for the stamp's thud, so the test can count how often the stamp
    // lands.
    installDakaStamp([this] { ++thuds; });
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The page is removed while the hooks are still in place, and the hooks are emptied after it.
    // The thud callback holds a pointer to this fixture, so it must not outlive the test.
    clearChildren(ui.root);
    ui.settle();
    FinishPageWidgets::dakaStamp = {};
    FinishPageWidgets::showPosterDialog = {};
    ToastUtil::install(nullptr);
  }

  test::DialogTestWindow ui;
  AppRouter router;
  test::FakeScheduler scheduler;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  int thuds = 0;
};

TEST_F(FinishPosterTest, TheFirstVisitStampsTheHeaderAndThePosterRowOpensTheDialog) {
  user = makeUser();
  auto* page = Gtk::make_managed<FinishPage>(FinishPageState::create({}, router, collaborators(), scheduler));
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  ASSERT_TRUE(finishPosterWait([&] { return ui.find("e2e_daka_stamp") != nullptr; }, 10s));
  auto* stamp = dynamic_cast<DakaStampBadge*>(ui.find("e2e_daka_stamp"));
  ASSERT_NE(stamp, nullptr);
  // Both conditions are needed: the animation has run to its end, and the stamp has settled at its
  // normal size. The bound is generous because the animation follows the real frame clock.
  ASSERT_TRUE(finishPosterWait([&] { return stamp->value() >= 1.0 && stamp->frame().scale == 1.0; }, 10s));
  ui.settle();
  EXPECT_EQ(thuds, 1);
  // The resting angle is -π/18 radians, which is 10 degrees. The ring belongs to the impact and
  // must be gone by now.
  EXPECT_NEAR(stamp->frame().rotation, -0.17453292519943295, 1e-9);
  EXPECT_FALSE(stamp->frame().ring);
  ui.snapshot("finish-stamped.png");

  // The row is found by its text, so the check also proves that it is on screen before it is
  // clicked.
  Gtk::Widget* poster = buttonWithText(ui.window, "生成打卡海报");
  ASSERT_NE(poster, nullptr);
  test::clickOn(ui.window, *poster);
  ASSERT_TRUE(finishPosterWait([&] { return ui.find("e2e_daka_poster_dialog") != nullptr; }, 5s));
  ui.settle();
  EXPECT_TRUE(ui.showsText("分享打卡成就"));
  EXPECT_TRUE(ui.showsText("电影画报 · 晨曦"));
  ui.snapshot("finish-poster-dialog.png");
  EXPECT_EQ(thuds, 1);  // the stamp never replays

  // A tap outside closes it.
  test::clickOn(ui.window, *ui.find("e2e_daka_poster_barrier"), 10, 10);
  EXPECT_TRUE(finishPosterWait([&] { return ui.find("e2e_daka_poster_dialog") == nullptr; }, 5s));
}

}  // namespace
}  // namespace vokra
