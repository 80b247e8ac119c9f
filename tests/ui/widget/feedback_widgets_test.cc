#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/widget/loading_overlay_gtk.h"
#include "app/widget/toast_host_gtk.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

class FeedbackWidgets : public testing::Test {
 protected:
  void SetUp() override {
    window.set_default_size(1280, 720);
    root.set_name("root_view");
    overlay.add(root);
    window.add(overlay);
    host = std::make_shared<ToastHostGtk>(overlay);
    host->setTimeScale(0.3);  // 3 s become 0.9 s
    ToastUtil::install(host);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  void TearDown() override {
    ToastUtil::install(nullptr);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (HasFailure()) snapshot(std::string(info->name()) + "-failed.png");
  }
  void snapshot(const std::string& name) { test::saveSnapshot(window, name); }
  std::vector<Gtk::Widget*> toasts() { return host->column().get_children(); }

  Gtk::Window window;
  Gtk::Overlay overlay;
  Gtk::Box root;
  std::shared_ptr<ToastHostGtk> host;
};

TEST_F(FeedbackWidgets, ErrorToastAppearsAtTheTopEndAndCloses) {
  ToastUtil::error("网络连接失败，请检查网络后重试");
  ToastUtil::info("永久提示", std::nullopt);
  test::settleWithin(650ms);  // the entry animation
  snapshot("toast-shown.png");
  ASSERT_EQ(toasts().size(), 2u);
  Gtk::Widget* toast = toasts()[0];
  EXPECT_EQ(toast->get_name(), "e2e_toast_error");
  int x = 0, y = 0;
  toast->translate_coordinates(window, 0, 0, x, y);
  // The card is 400 wide; its close badge stands out 8 past its top and left edges.
  EXPECT_EQ(toast->get_allocated_width(), 408);
  EXPECT_EQ(x + 408, window.get_width() - 16);  // top end
  EXPECT_EQ(y + 8, 16);
  test::iterateUntil([&] { return toasts().size() == 1; }, 2s);
  EXPECT_EQ(toasts()[0]->get_name(), "e2e_toast_info");  // no time: stays
  test::settleWithin(100ms);
  EXPECT_EQ(toasts().size(), 1u);
}

// A toast over an app bar's buttons: clicks on them reach them while it shows, and only its close
// badge takes a click, which closes it.
TEST_F(FeedbackWidgets, AToastLetsClicksThroughToTheControlsUnderItAndClosesOnItsBadge) {
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar->set_margin_top(20);
  bar->set_margin_end(12);
  struct Control {
    const char* label;
    int clicks = 0;
    Gtk::Button* button = nullptr;
  };
  std::vector<Control> controls = {{"＋"}, {"更多"}, {"S / 中 / E"}, {"查词"}};
  for (auto& c : controls) {
    c.button = Gtk::make_managed<Gtk::Button>(c.label);
    c.button->signal_clicked().connect([&c] { ++c.clicks; });
    bar->pack_end(*c.button, Gtk::PACK_SHRINK);
  }
  bar->set_valign(Gtk::ALIGN_START);
  root.pack_start(*bar, Gtk::PACK_EXPAND_WIDGET);
  root.show_all();
  ToastUtil::info("已加入生词本", std::nullopt);
  test::settleWithin(650ms);  // the entry animation
  ASSERT_EQ(toasts().size(), 1u);
  Gtk::Widget& toast = *toasts()[0];
  int tx = 0, ty = 0;
  toast.translate_coordinates(window, 0, 0, tx, ty);
  for (auto& c : controls) {
    SCOPED_TRACE(c.label);
    int cx = 0, cy = 0;
    c.button->translate_coordinates(window, c.button->get_allocated_width() / 2, c.button->get_allocated_height() / 2,
                                    cx, cy);
    ASSERT_TRUE(cx > tx + 24 && cx < tx + toast.get_allocated_width() && cy > ty + 8 && cy < ty + 60)
        << "the toast lies over the control";
    test::clickOn(window, *c.button);
    EXPECT_EQ(c.clicks, 1);
    EXPECT_EQ(toasts().size(), 1u) << "the toast stays";
  }
  snapshot("toast-over-controls.png");
  test::clickOn(window, toast, 11, 11);  // the close badge
  test::iterateUntil([&] { return toasts().empty(); }, 2s);
  EXPECT_TRUE(toasts().empty());
  for (auto& c : controls) EXPECT_EQ(c.clicks, 1) << c.label;
}

// A loop blocked before a toast's first frame (a window not yet drawn is the same to it) must not use up
// the toast's time: the learner would never see it.
TEST_F(FeedbackWidgets, AToastsTimeOnScreenStartsWhenItIsFirstDrawn) {
  host->setTimeScale(0.02);  // 3 s become 60 ms
  window.hide();
  ToastUtil::error("本地数据库正被其他程序占用");
  test::settleWithin(400ms);  // many times its display time, with nothing drawn
  ASSERT_EQ(toasts().size(), 1u) << "closed before it was ever drawn";

  window.show_all();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  test::iterateUntil([&] { return toasts().empty(); }, 2s);
}

TEST_F(FeedbackWidgets, LoadingOverlayShownTwiceAndDismissedOnceIsGone) {
  LoadingService service;
  auto presenter = std::make_shared<LoadingOverlayGtk>(overlay);
  service.setPresenter(presenter);
  test::runUntilComplete(service.show("保存中"));
  test::runUntilComplete(service.show("正在同步"));
  test::settleWithin(50ms);
  snapshot("loading-shown.png");
  ASSERT_NE(presenter->layer(), nullptr);
  EXPECT_EQ(presenter->layer()->get_allocated_width(), window.get_width());  // covers the window
  auto* label = dynamic_cast<Gtk::Label*>(
      static_cast<Gtk::Bin*>(static_cast<Gtk::Bin*>(presenter->layer())->get_child())->get_children()[1]);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->get_text(), "正在同步");
  test::runUntilComplete(service.dismiss());
  EXPECT_EQ(presenter->layer(), nullptr);
  EXPECT_EQ(overlay.get_children().size(), 2u);  // the root view and the toast column only
}

}  // namespace

#include "app/services/performance_watchdog.h"
#include "app/widget/fps_badge_gtk.h"

namespace {
TEST_F(FeedbackWidgets, FpsBadgeFollowsTheEstimateAndTurnsRedWhenSlow) {
  PerformanceWatchdog::currentFps.set(60.0);
  FpsBadge badge(false);
  badge.set_halign(Gtk::ALIGN_START);
  badge.set_valign(Gtk::ALIGN_END);
  overlay.add_overlay(badge);
  EXPECT_FALSE(badge.get_visible());
  PerformanceWatchdog::toggleFpsOverlay();
  EXPECT_TRUE(badge.get_visible());
  EXPECT_EQ(badge.get_text(), "FPS: 60.0");
  PerformanceWatchdog::onHeartbeatGap(200);
  EXPECT_EQ(badge.get_text(), "FPS: 5.0");
  test::settleWithin(50ms);
  snapshot("fps-badge-slow.png");
  int x = 0, y = 0;
  badge.translate_coordinates(window, 2, 2, x, y);
  const unsigned px = test::pixelAt(window, x, y);
  EXPECT_GT((px >> 16) & 0xFF, 200u) << std::hex << px;  // red
  EXPECT_LT((px >> 8) & 0xFF, 120u) << std::hex << px;
  PerformanceWatchdog::toggleFpsOverlay();
  EXPECT_FALSE(badge.get_visible());
  static_cast<Gtk::Container&>(overlay).remove(badge);
}
}  // namespace

// The app ends with its window closed while work still finishes: a toast asked for then, or one whose
// close timer fires then, touches nothing of the gone window.
TEST(ToastHost, AfterItsWindowHasGoneToastsShowNothing) {
  int criticals = 0;
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &criticals);
  auto* window = new Gtk::Window();
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(*Gtk::make_managed<Gtk::Box>());
  window->add(*overlay);
  auto host = std::make_shared<ToastHostGtk>(*overlay);
  host->setTimeScale(0.05);
  ToastUtil::install(host);
  window->show_all();
  ToastUtil::error("关闭前的提示");  // its close timer fires after the window has gone
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window->gobj()));  // the timer starts with its first frame
  delete window;
  ToastUtil::error("关闭后的提示");
  test::settleWithin(400ms);
  ToastUtil::install(nullptr);
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(criticals, 0);
}
