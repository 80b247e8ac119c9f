// Dialogs over the root view's pages, opened and closed by code without a screen.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/router/app_router.h"
#include "app/widget/router/dialog_service.h"
#include "app/widget/router/router_view.h"
#include "tests/support/loop.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class DialogServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    window.set_default_size(480, 360);
    window.add(view);
    window.show_all();
    DialogService::setHost(&view, &router);
  }
  // The service was given pointers to `view` and `router`, so it is told to let go before the
  // fixture destroys them.
  void TearDown() override {
    DialogService::setHost(nullptr, nullptr);
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
  }
  // Starts showing a dialog with one label; `result` gets what it closes with.
  Gtk::Label* show(std::optional<std::any>& result) {
    auto* label = Gtk::make_managed<Gtk::Label>("升级啦");
    label->set_name("e2e_dialog_text");
    // The coroutine takes the label and `result` as parameters, not captures, since the lambda is
    // a temporary and would be gone when the dialog closes. `result` is empty while the dialog is
    // open; afterwards it holds an std::any, itself empty if no value was passed.
    engine::startTask(
        [](Gtk::Widget* dialog, std::optional<std::any>& out) -> Task<void> {
          out = co_await DialogService::showDialog(dialog);
        }(label, result),
        [](std::exception_ptr) {});
    return label;
  }

  AppRouter router;
  Gtk::Window window;
  // Takes `router`, so it is declared after it and destroyed before it.
  RouterView view{router};
};

TEST_F(DialogServiceTest, TwoPopsCloseTheDialogAndThenThePageBelowIt) {
  router.push("/search");
  std::optional<std::any> result;
  show(result);
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  EXPECT_EQ(DialogService::openDialogCount(), 1);
  EXPECT_NE(test::findWidget(window, "e2e_dialog_text"), nullptr);
  test::saveSnapshot(window, "dialog_open.png");
  const unsigned corner = test::pixelAt(window, 3, 3);
  // Reads the red channel, which must lie below 186, since 186 + 60 is 246, or 0xF6.
  EXPECT_LT((corner >> 16 & 0xFF) + 60, 0xF6) << "the barrier darkens the page";

  // The caller has its answer as soon as pop() returns, with no turn of the loop in between, and
  // the two pages of the router are untouched.
  DialogService::pop();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value()) << "pop passes no result";
  EXPECT_EQ(test::findWidget(window, "e2e_dialog_text"), nullptr);
  EXPECT_EQ(router.stack().size(), 2u);

  DialogService::pop();
  EXPECT_EQ(router.currentLocation(), "/first");
  DialogService::pop();
  EXPECT_EQ(router.currentLocation(), "/first") << "the last page stays";
}

TEST_F(DialogServiceTest, ADialogClosedWithAValueGivesItToItsCaller) {
  std::optional<std::any> outer, inner;
  show(outer);
  Gtk::Label* top = show(inner);
  EXPECT_EQ(DialogService::openDialogCount(), 2);
  // Names the dialog by the widget it was opened with, so just that one closes and its caller
  // alone gets the value.
  DialogService::close(*top, std::string("好的"));
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(std::any_cast<std::string>(*inner), "好的");
  EXPECT_FALSE(outer.has_value()) << "the dialog below stays open";
  EXPECT_EQ(DialogService::openDialogCount(), 1);
  DialogService::setHost(nullptr, nullptr);
  EXPECT_TRUE(outer.has_value()) << "the root view going away closes what it showed";
}

TEST_F(DialogServiceTest, WithoutARootViewNothingIsShownAndTheAnswerIsEmptyAtOnce) {
  DialogService::setHost(nullptr, nullptr);
  EXPECT_FALSE(DialogService::hasContext());
  auto* label = Gtk::make_managed<Gtk::Label>("x");
  const std::any answer = test::runUntilComplete(DialogService::showDialog(label), 1s);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(DialogService::openDialogCount(), 0);
  // A container would free a managed widget, but no dialog was shown to take this one.
  delete label;  // never placed anywhere
}

}  // namespace
}  // namespace vokra
