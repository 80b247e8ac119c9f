// The study-day rules page and the legal document page in a plain window.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/document_pages.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class DocumentPages : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    AppClock::setOffsetForTesting({});
  }
  // Moves the app clock to a local wall time of 2025-03-09.
  void clockAt(int hour, int minute) {
    const DateTime target = DateTime::local(2025, 3, 9, hour, minute);
    AppClock::setOffsetForTesting(std::chrono::microseconds(
        target.microsecondsSinceEpoch() - DateTime::now().microsecondsSinceEpoch()));
  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }
  test::ScopedTimeZone zone{"Asia/Shanghai"};
  test::DialogTestWindow ui;
};

TEST_F(DocumentPages, TheStudyDayFollowsTheAppClockAndTheDayTurnsAtThree) {
  struct Case {
    int hour, minute;
    const char* day;
  } cases[] = {{2, 59, "2025年3月8日"}, {3, 0, "2025年3月9日"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    clockAt(c.hour, c.minute);
    auto* page = Gtk::make_managed<StudyDateRulesPage>();
    ui.root.pack_start(*page);
    ui.root.show_all();
    ui.settle();
    EXPECT_EQ(text("e2e_rules_study_day"), c.day);
    EXPECT_EQ(text("e2e_rules_zone"), "CST (UTC+8)");
    EXPECT_EQ(text("e2e_rules_clock").substr(0, 10), "2025-03-09");
    EXPECT_TRUE(ui.showsText("每日以凌晨 03:00 判定跨天。凌晨 3 点前学习打卡，均计入前一天。"));
    if (c.hour == 3) ui.snapshot("study-date-rules.png");
    ui.discard(*page);
  }
}

// Every label of the page, in widget order, with its drawn text size.
void labelSizes(Gtk::Widget& from, std::vector<std::pair<std::string, double>>& out) {
  if (auto* l = dynamic_cast<Gtk::Label*>(&from); l && l->get_mapped()) out.emplace_back(l->get_text(), test::fontPx(*l));
  if (auto* c = dynamic_cast<Gtk::Container*>(&from))
    for (Gtk::Widget* child : c->get_children()) labelSizes(*child, out);
}

TEST_F(DocumentPages, TheFontScaleReachesEveryTextOfTheRulesPage) {
  clockAt(10, 0);
  auto* page = Gtk::make_managed<StudyDateRulesPage>();
  ui.root.pack_start(*page);
  ui.root.show_all();
  ui.settle();
  std::vector<std::pair<std::string, double>> medium, large;
  labelSizes(*page, medium);
  ui.snapshot("study-date-rules-medium.png");
  DarkMode::instance().setFontScale(AppFontScale::large);
  ui.settle();  // the page rebuilds after the change
  labelSizes(*page, large);
  ui.snapshot("study-date-rules-large.png");
  ASSERT_GE(medium.size(), 10u);
  ASSERT_EQ(large.size(), medium.size());
  for (std::size_t i = 0; i < medium.size(); ++i) {
    SCOPED_TRACE(medium[i].first);
    // The clock label ticks on between the two readings.
    if (medium[i].first.rfind("2025-03-09 ", 0) != 0) EXPECT_EQ(large[i].first, medium[i].first);
    // The page's own sizes (the 18 px title, 16 px headings, 14 px bodies) grow by the scale's factor too.
    EXPECT_NEAR(large[i].second / medium[i].second, 1.15, 0.01);
  }
  bool ownSize = false;  // the title has its own size: 18 px at medium
  for (const auto& [text, px] : medium) ownSize |= text == "学习日期说明" && std::abs(px - 18) < 0.05;
  EXPECT_TRUE(ownSize);
  ui.discard(*page);
}

TEST_F(DocumentPages, TheLegalPageShowsItsTitleAndAnEmptyCard) {
  auto* page = Gtk::make_managed<LegalDocumentPage>("隐私政策", "assets/privacy.html", "assets/privacy_android.html");
  ui.root.pack_start(*page);
  ui.root.show_all();
  ui.settle();
  ui.snapshot("legal-privacy.png");
  EXPECT_EQ(text("e2e_page_title"), "隐私政策");
  ASSERT_NE(ui.find("e2e_legal_document_card"), nullptr);
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);  // nothing to push into: no failure
  ui.settle();
}

TEST_F(DocumentPages, TheLegalPageNarrowsWithTheWindow) {
  auto* page = Gtk::make_managed<LegalDocumentPage>("用户使用协议", "assets/protocol.html", "assets/protocol_android.html");
  ui.root.pack_start(*page);
  ui.root.show_all();
  ui.settle();
  auto* card = ui.find("e2e_legal_document_card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->get_allocated_width(), 720) << "a 900 px window gives the card its most";
  ui.window.resize(360, 640);
  ui.settle();
  ui.snapshot("legal-protocol-360.png");
  ASSERT_EQ(ui.window.get_allocated_width(), 360) << "the page holds the window wider than it is";
  EXPECT_EQ(card->get_allocated_width(), 360 - 2 * 16);
  int x = 0, y = 0;
  card->translate_coordinates(*page, 0, 0, x, y);
  EXPECT_EQ(x, 16);
}

class ImageTestPage : public DocumentPages {
 protected:
  // The page over a picture of the fake server, waited for until it has loaded or failed.
  TestPageImage& open(const std::string& path) {
    auto* page = Gtk::make_managed<TestPage>(server.baseUrl() + path);
    ui.root.pack_start(*page);
    ui.root.show_all();
    ui.settle();
    auto* view = dynamic_cast<TestPageImage*>(ui.find("e2e_test_image_view"));
    EXPECT_NE(view, nullptr);
    test::iterateUntil([&] { return view->state() != TestPageImage::State::loading; }, 5s);
    return *view;
  }
  test::FakeAppServer server;
};

TEST_F(ImageTestPage, ThePictureLoadsFillsItsRoundedBoxAndFadesIn) {
  // Twice as wide as high: filling the box cuts its sides, so its colour reaches the box's top edge.
  server.on("GET", "/img/wide.png", test::FakeReply::bytes(test::solidPng(300, 150, 0xE53935FF), "image/png"));
  TestPageImage& view = open("/img/wide.png");
  ASSERT_EQ(view.state(), TestPageImage::State::loaded);
  EXPECT_EQ(ui.find("e2e_test_image_loading"), nullptr) << "the spinner goes with the load";
  EXPECT_EQ(ui.find("e2e_test_image_error"), nullptr);
  EXPECT_EQ(view.get_allocated_width(), 150);
  EXPECT_EQ(view.get_allocated_height(), 150);
  // The fade ends in the full colour: at the centre and near the top edge, but not in a rounded corner.
  test::iterateUntil([&] { return test::pixelAt(view, 75, 75) == 0xE53935; }, 5s);
  ui.snapshot("image-test-loaded.png");
  EXPECT_EQ(test::pixelAt(view, 75, 75), 0xE53935u);
  EXPECT_EQ(test::pixelAt(view, 75, 3), 0xE53935u) << "the picture covers the box";
  EXPECT_NE(test::pixelAt(view, 0, 0), 0xE53935u) << "the corners are rounded";
  EXPECT_EQ(server.requestsTo("/img/wide.png").size(), 1u);
  // The pointer turns into the hand over the picture, which takes the tap.
  Gtk::Widget* tap = ui.find("e2e_test_image");
  ASSERT_TRUE(tap && tap->get_window());
  auto cursor = tap->get_window()->get_cursor();
  ASSERT_TRUE(cursor);
  EXPECT_NE(cursor->get_cursor_type(), Gdk::ARROW);
}

TEST_F(ImageTestPage, AMissingPictureShowsTheErrorMark) {
  server.on("GET", "/img/none.png", test::FakeReply::withStatus(404));
  TestPageImage& view = open("/img/none.png");
  ui.settle();
  ui.snapshot("image-test-failed.png");
  EXPECT_EQ(view.state(), TestPageImage::State::failed);
  EXPECT_NE(ui.find("e2e_test_image_error"), nullptr);
  EXPECT_EQ(ui.find("e2e_test_image_loading"), nullptr);
}

}  // namespace
}  // namespace vokra
