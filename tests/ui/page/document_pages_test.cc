// The study-day rules page and the legal document page in a plain window.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/document_pages.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "tests/support/test_env.h"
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
    ui.root.remove(*page);
  }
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

}  // namespace
}  // namespace vokra
