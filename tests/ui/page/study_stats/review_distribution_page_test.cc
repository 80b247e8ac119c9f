// The review distribution page over a real database file, driven by clicks and the wheel: the summary,
// the rows and their bar lengths, a row (its label, bar or count) that opens its bucket's word list and
// the reload when that list closes, the new-word reserve, a wheel notch past the top that reloads, and the
// explanation dialog with its three ways to close.
#include "app/page/study_stats/review_distribution_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/router/app_router.h"
#include "app/services/word_list_providers/bucket_words.h"
#include "app/services/word_list_providers/word_list_page_args.h"
#include "app/util/app_clock.h"
#include "app/widget/dialog_kit.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Drives the real page against the test database and a fixture-owned router. A test fills the
// tables with words() first and then calls show(), because the page reads its figures when it
// loads. From there click() and notch() act on widgets found by name, and text() and bar() read
// back what is displayed. Several tests change learning_words by SQL while the page still shows
// its old figures, so a changed label proves a reload. The page's collaborators read the fixture's
// db, userId and router through lambdas, so the page has to go before the fixture's database does.
class ReviewScreen : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // The offset moves the real clock to noon on 31 March 2026. Buckets count days from that date,
    // and noon leaves hours before midnight, so a slow run does not slip into the next day.
    AppClock::setOffsetForTesting(DateTime::local(2026, 3, 31, 12, 0).difference(DateTime::now()));
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    userId = "u1";
    addBook("M", std::nullopt, "u1", "已掌握");
  }
  // The snapshot comes first, while the failed page is still on screen. The page is then discarded
  // and the loop given 50 ms before the base class tears down, since the page's collaborators use
  // the database.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    AppClock::setOffsetForTesting({});
    WordDomainTest::TearDown();
  }
  // `n` words last studied on 31 March at 10:00 and due `scheduled` days later (none: never learned).
  void words(const std::string& prefix, int n, std::optional<int> scheduled, int lastDay = 31) {
    // Ids are the prefix plus an index, so words("late", 2) makes late0 and late1, the names the
    // SQL in the tests relies on. Two calls in one test need different prefixes, or their ids
    // collide.
    for (int i = 0; i < n; ++i) {
      const std::string id = prefix + std::to_string(i);
      addWord(id, "spell-" + id);
      // Without `scheduled` the row gets learnedTimes 0, which is what makes it a new word; its
      // scheduledDays of 0 alone would look like a word due on its last study day.
      db->learningWords().insert(LearningWord{
          .userId = "u1", .wordId = id, .addDay = 1, .addTime = atSecond(1),
          .lastLearningDate = DateTime::local(2026, 3, lastDay, 10, 0), .learningOrder = 1,
          .scheduledDays = scheduled.value_or(0), .isTodayNewWord = false, .learnedTimes = scheduled ? 1 : 0,
          .createTime = atSecond(1), .updateTime = atSecond(1)});
    }
  }
  ReviewDistributionPage& show() {
    // The lambdas capture the fixture, not copies, so each call sees the current db and userId. A
    // bucket's list is pushed on the fixture's own router, where the tests can inspect and pop it.
    ReviewDistributionState::Collaborators c{
        .database = [this] { return db; },
        .currentUserId = [this] { return userId; },
        .openBucket = [this](int bucket, std::string title) { return toBucketWordsListPage(bucket, title, &router); }};
    page = Gtk::make_managed<ReviewDistributionPage>(ReviewDistributionState::create(std::move(c)));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().loadedOnce(); }, 10s);
    ui.settle();
    return *page;
  }
  // The ASSERT leaves only this helper when the widget is missing; the calling test goes on and
  // fails at its next check.
  void click(const std::string& name) {
    ui.settle();  // rows built by a reload are placed at the next frame
    Gtk::Widget* w = ui.find(name);
    ASSERT_NE(w, nullptr) << name;
    test::clickOn(ui.window, *w);
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // Gives null both when the row has no such widget and when the widget is not a bar track, so
  // callers can assert on the result.
  ReviewBarTrack* bar(const std::string& row) { return dynamic_cast<ReviewBarTrack*>(ui.find(row + "_bar")); }
  // One notch of a plain mouse wheel over the list, through the X server; returns once the list has
  // come to rest.
  void notch(int direction) {
    auto& list = page->list();
    test::scrollOn(ui.window, list, direction);
    for (int i = 0; i < 100; ++i) {  // the list glides to its new place over a few frames
      // Two equal readings 30 ms apart count as rest. A list that cannot move ends the loop in its
      // first round, and one that keeps moving is given up after 100 rounds, about 3 s.
      const double before = list.get_vadjustment()->get_value();
      test::settleWithin(30ms);
      if (list.get_vadjustment()->get_value() == before) break;
    }
  }

  // A fixed zone makes DateTime::local independent of the machine. Berlin went to summer time on
  // 29 March 2026, so 10:00 on 20 March to 10:00 on 31 March is 263 hours, not 264, and must still
  // count as 11 days.
  test::ScopedTimeZone zone{"Europe/Berlin"};
  test::DialogTestWindow ui;
  AppRouter router;
  // Does not own the page, which is a managed widget of ui.root. Null means there is nothing to
  // discard, which TearDown checks.
  ReviewDistributionPage* page = nullptr;
};

TEST_F(ReviewScreen, TheSummaryAndOneRowPerBucketWithBarsOfTheirShare) {
  words("big", 200, 3);
  words("one", 1, 7);
  words("late", 2, 0, 20);  // 11 days overdue
  words("new", 4, std::nullopt);
  ui.window.resize(720, 1000);
  show();
  ui.snapshot("review-distribution.png");
  // The total takes in every kind of word: 200 + 1 + 2 overdue + 4 new = 207.
  EXPECT_EQ(text("e2e_review_total_chip"), "207 词");
  EXPECT_EQ(text("e2e_review_value_total"), "207");
  EXPECT_EQ(text("e2e_review_value_today"), "0");
  EXPECT_EQ(text("e2e_review_value_overdue"), "2");
  EXPECT_EQ(text("e2e_review_value_new"), "4");
  EXPECT_EQ(test::colourOf(*ui.find("e2e_review_value_overdue")), "#fecdd3");
  EXPECT_EQ(test::colourOf(*ui.find("e2e_review_value_new")), "#ddd6fe");
  for (const char* t : {"📊 FSRS 记忆曲线调度", "图表说明", "学习池总词", "今日待复习", "逾期未复习", "新词待学习", "今日复习",
                        "已逾期", "未来复习", "📦 待学习 (新词储备池)", "未开始初记", "⏳ 待复习时间分布", "点击查看单词列表"})
    EXPECT_TRUE(ui.showsText(t)) << t;

  // The key is the bucket number as it appears in the widget name, minus sign included. Words 11
  // days overdue are expected in the row keyed -20, and today's row is there although its count is
  // 0.
  struct Row {
    const char* key;
    const char* label;
    const char* count;
  } rows[] = {{"-20", "已逾期20天", "2"}, {"0", "今天", "0"}, {"3", "3天后", "200"}, {"7", "7天后", "1"}};
  std::vector<std::string> order;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const std::string name = std::string("e2e_review_bar_") + r.key;
    EXPECT_EQ(text(name + "_label"), r.label);
    EXPECT_EQ(text(name + "_count"), r.count);
  }
  EXPECT_EQ(test::colourOf(*ui.find("e2e_review_bar_-20_label")), "#f43f5e") << "overdue labels are rose";

  auto* full = bar("e2e_review_bar_3");
  auto* small = bar("e2e_review_bar_7");
  auto* empty = bar("e2e_review_bar_0");
  ASSERT_TRUE(full && small && empty);
  // A bar's width is its count over the largest count, times the track. One of 200 would be under
  // 4 px even on a track as wide as the 720 px window, so it is raised to 6 px; a count of 0 gets
  // no such minimum and stays at 0.
  EXPECT_DOUBLE_EQ(full->fillWidth(), full->get_allocated_width()) << "the largest bucket fills its track";
  EXPECT_DOUBLE_EQ(small->fillWidth(), 6) << "1 of 200: raised to 6 px";
  EXPECT_DOUBLE_EQ(empty->fillWidth(), 0);
  // Drawn so: the small bar's colour ends after 6 px, the track (over the card's gradient) goes on.
  int x = 0, y = 0;
  small->translate_coordinates(ui.window, 0, small->get_allocated_height() / 2, x, y);
  // The largest difference in any one of the red, green and blue channels, so a change in a single
  // channel is not averaged away.
  auto distance = [](unsigned a, unsigned b) {
    int d = 0;
    for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int(test::colourChannel(a, shift)) - int(test::colourChannel(b, shift))));
    return d;
  };
  // The samples are taken at the bar's middle height: 3 px in lies inside the 6 px fill, 12 px and
  // 30 px in lie past its end. The two track samples may differ by 3 because the gradient beneath
  // shows through.
  const unsigned fill = test::pixelAt(ui.window, x + 3, y), track = test::pixelAt(ui.window, x + 12, y);
  EXPECT_GT(distance(fill, track), 40) << "the blue fill against the pale track";
  EXPECT_LE(distance(track, test::pixelAt(ui.window, x + 30, y)), 3);
  // The reserve bar is scaled by the largest review bucket, not by its own count: 4 of 200 is 2%
  // of the track. The exact match also needs a track of at least 300 px, below which the 6 px
  // minimum would take over.
  EXPECT_DOUBLE_EQ(bar("e2e_review_new_words")->fillWidth(), 4.0 / 200 * bar("e2e_review_new_words")->get_allocated_width());
}

TEST_F(ReviewScreen, ARowOpensItsBucketsListAndClosingItReloads) {
  words("soon", 3, 2);
  words("late", 2, 0, 20);
  show();
  click("e2e_review_bar_-20");
  ASSERT_EQ(router.top().path, "/word_list");
  // args points at what the route on top carries, so it is read before router.pop() removes that
  // route.
  const auto* args = router.top().extraAs<WordListPageArgs>();
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->appBarTitle, "已逾期20天");
  auto* provider = dynamic_cast<BucketWordsProvider*>(args->wordsProvider.get());
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->bucket(), -20);

  // The row is deleted behind the page's back, so the count can fall from 2 to 1 only if closing
  // the list makes the page read the database again. The total then is 3 + 1 = 4.
  c->exec("DELETE FROM learning_words WHERE word_id = 'late0'");  // deleted in the list
  router.pop();
  test::iterateUntil([&] { return text("e2e_review_bar_-20_count") == "1"; }, 10s);
  EXPECT_EQ(text("e2e_review_total_chip"), "4 词");
  EXPECT_EQ(router.stack().size(), 1u);
}

TEST_F(ReviewScreen, TheLabelTheBarAndTheCountOfARowAllOpenItsBucket) {
  words("soon", 3, 2);
  words("new", 1, std::nullopt);
  show();
  // The reserve opens bucket 9999, the key for words never learned, and its list has a title of
  // its own, not the row's label.
  struct Case {
    const char* part;
    const char* title;
    int bucket;
  } cases[] = {{"e2e_review_bar_2_label", "2天后", 2},
               {"e2e_review_bar_2_bar", "2天后", 2},  // the bar is most of the row
               {"e2e_review_bar_2_count", "2天后", 2},
               {"e2e_review_new_words_bar", "新词库", 9999}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.part);
    click(each.part);
    ASSERT_EQ(router.top().path, "/word_list");
    const auto* args = router.top().extraAs<WordListPageArgs>();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->appBarTitle, each.title);
    EXPECT_EQ(dynamic_cast<BucketWordsProvider*>(args->wordsProvider.get())->bucket(), each.bucket);
    router.pop();
    // Closing a list reloads the page, which may rebuild the rows, so the loop waits for loading
    // to end before the next click looks its widget up afresh.
    test::iterateUntil([&] { return !page->state().isLoading(); }, 10s);
  }
}

TEST_F(ReviewScreen, OnlyNewWordsShowAnEmptyTodayAndTheReserveThatOpensTheNewWords) {
  words("new", 3, std::nullopt);
  show();
  EXPECT_EQ(text("e2e_review_bar_0_label"), "今天");
  EXPECT_EQ(text("e2e_review_bar_0_count"), "0");
  EXPECT_EQ(text("e2e_review_value_today"), "0");
  EXPECT_NE(ui.find("e2e_review_new_card"), nullptr);
  EXPECT_EQ(text("e2e_review_new_words_label"), "新词储备");
  EXPECT_EQ(text("e2e_review_new_words_count"), "3");
  click("e2e_review_new_words");
  ASSERT_EQ(router.top().path, "/word_list");
  EXPECT_EQ(router.top().extraAs<WordListPageArgs>()->appBarTitle, "新词库");
  EXPECT_EQ(dynamic_cast<BucketWordsProvider*>(router.top().extraAs<WordListPageArgs>()->wordsProvider.get())->bucket(),
            9999);
  // new0 becomes a learned word, last studied on 31 March and due one day later. It therefore
  // leaves the reserve, 3 to 2, and makes up the whole of bucket 1.
  c->exec("UPDATE learning_words SET learned_times = 1, scheduled_days = 1 WHERE word_id = 'new0'");
  router.pop();
  test::iterateUntil([&] { return text("e2e_review_new_words_count") == "2"; }, 10s);
  EXPECT_EQ(text("e2e_review_bar_1_count"), "1");

  // With no WHERE clause this moves the last two new words to bucket 1 as well. Opening and
  // closing any list is enough to trigger the reload that shows it.
  c->exec("UPDATE learning_words SET learned_times = 1, scheduled_days = 1");
  click("e2e_review_bar_1");
  router.pop();
  test::iterateUntil([&] { return text("e2e_review_bar_1_count") == "3"; }, 10s);
  EXPECT_EQ(ui.find("e2e_review_new_card"), nullptr) << "no new words: no reserve card";
}

// A plain wheel's notch upwards while the list rests at its top is the pull; the notch that brings the
// list up to its top, and notches downwards, are only scrolling. Both a list shorter than the window and
// one that scrolls.
TEST_F(ReviewScreen, AWheelNotchUpwardsAtTheTopReloads) {
  // One day gives a list that fits the window, 24 days give one row per day and a list that
  // scrolls.
  for (int days : {1, 24}) {
    SCOPED_TRACE(days);
    // The number of days is part of the prefix because only learning_words is emptied between the
    // rounds; the words of the first round stay, and equal ids would clash.
    for (int d = 1; d <= days; ++d) words("d" + std::to_string(days) + "_" + std::to_string(d) + "_", 1, d);
    show();
    auto& list = page->list();
    const auto adjustment = list.get_vadjustment();
    ASSERT_EQ(adjustment->get_value(), 0);
    const bool scrolls = adjustment->get_upper() - adjustment->get_page_size() > 100;
    EXPECT_EQ(scrolls, days > 1) << "a long list is taller than the window";
    // The emptied table serves as the detector: the page keeps showing its old figures until it
    // reloads, and after any reload the total reads 0.
    c->exec("DELETE FROM learning_words");
    for (int i = 0; i < 4; ++i) notch(GDK_SCROLL_DOWN);
    if (scrolls) EXPECT_GT(adjustment->get_value(), 0);
    // Stops as soon as the value is 0, since one more notch at the top would be the pull itself.
    // For the short list the loop does not run at all.
    for (int i = 0; i < 20 && adjustment->get_value() > 0; ++i) notch(GDK_SCROLL_UP);
    ASSERT_EQ(adjustment->get_value(), 0);
    ui.settle();
    EXPECT_EQ(text("e2e_review_bar_1_count"), "1") << "scrolling down and back to the top reloads nothing";
    notch(GDK_SCROLL_UP);
    test::iterateUntil([&] { return text("e2e_review_total_chip") == "0 词"; }, 10s);
    EXPECT_EQ(text("e2e_review_total_chip"), "0 词");
    // The second round builds a new page in the same window, so the first has to go. Clearing the
    // pointer keeps TearDown from discarding it twice.
    ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
  }
}

TEST_F(ReviewScreen, TheExplanationDialogClosesByItsButtonItsCrossAndATapOutside) {
  words("soon", 2, 2);
  show();
  auto openIt = [&] {
    click("e2e_review_explain");
    // explanation() is tested before isOpen() because it can be null until the dialog has been
    // made.
    test::iterateUntil([&] { return page->explanation() && page->explanation()->isOpen(); }, 5s);
    ui.settle();
  };
  openIt();
  ui.snapshot("review-distribution-explain.png");
  EXPECT_NE(ui.find("FSRS 自适应记忆算法说明"), nullptr) << "the barrier carries its label";
  EXPECT_EQ(text("e2e_review_explain_title"), "🧠 FSRS 自适应记忆算法");
  for (const char* t : {"科学动态调度", "D-S-R 记忆模型", "分布调度逻辑",
                        "FSRS（自由间隔重复算法）基于现代认知模型，根据每个单词的掌握反馈自适应预测最佳复习临界点。"})
    EXPECT_TRUE(ui.showsText(t)) << t;
  EXPECT_TRUE(ui.showsText("• 今日必复习：到达最佳复习窗口，效率最高；\n• 已逾期：错过黄金复习点，建议优先消灭；\n• 未来分布：科学平滑分散复习量，避免堆积。"));
  auto* card = ui.find("e2e_review_explain_dialog");
  ASSERT_NE(card, nullptr);
  EXPECT_LE(card->get_allocated_width(), 420 + 44) << "at most 420 wide inside its padding";

  click("e2e_review_explain_ok");
  test::iterateUntil([&] { return ui.find("e2e_review_explain_dialog") == nullptr; }, 5s);

  openIt();
  click("e2e_review_explain_close");
  // Each way of closing waits until the card is gone, so that the next openIt() cannot mistake the
  // old dialog for the new one.
  test::iterateUntil([&] { return ui.find("e2e_review_explain_dialog") == nullptr; }, 5s);

  openIt();
  auto* barrier = ui.find("FSRS 自适应记忆算法说明");
  ASSERT_NE(barrier, nullptr);
  // The point lies 10 px in from the barrier's corner, clear of the card; a click on the card
  // would not count as outside.
  test::clickOn(ui.window, *barrier, 10, 10);
  test::iterateUntil([&] { return ui.find("e2e_review_explain_dialog") == nullptr; }, 5s);
  EXPECT_EQ(router.stack().size(), 1u) << "nothing else opened";
}

}  // namespace
}  // namespace vokra
