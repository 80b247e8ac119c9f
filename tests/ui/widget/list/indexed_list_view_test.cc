// The index-addressed list over 10,000 rows of differing heights: only rows near the viewport exist,
// jumps and animations land a row at its alignment, the visible rows report their leading edges, rows
// inserted in front leave the row in view where it was, and the wheel scrolls with updates.

#include "app/widget/list/indexed_list_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/loop.h"
#include "tests/support/ui/snapshot.h"
#include "tests/ui/widget/list/wheel.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class IndexedList : public testing::Test {
 protected:
  void SetUp() override {
    window.set_default_size(400, 600);
    for (int i = 0; i < 10000; ++i) keys.push_back(i);
    list.setEstimatedRowHeight(50);
    list.setRows({.count = [this] { return static_cast<int>(keys.size()); },
                  .keyOf = [this](int i) { return "row_" + std::to_string(keys[i]); },
                  .build = [this](int i) -> Gtk::Widget* {
                    ++built;
                    auto* label = Gtk::make_managed<Gtk::Label>("row " + std::to_string(keys[i]));
                    label->set_size_request(-1, heightOf(keys[i]));
                    return label;
                  }});
    window.add(list);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    test::settleWithin(50ms);
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
  }
  static int heightOf(int key) { return 40 + (key % 3) * 20; }  // 40, 60, 80
  // The leading edge of row `i` as reported, none when it is not in view.
  std::optional<double> edgeOf(int i) {
    for (const auto& r : list.visibleRows())
      if (r.index == i) return r.leadingEdge;
    return std::nullopt;
  }
  void frame() {
    bool drawn = false;
    list.afterNextFrame([&] { drawn = true; });
    test::iterateUntil([&] { return drawn; }, 5s);
  }
  // Frames until the rows near the view, which come a few per frame after those in it, are all built.
  void settle() {
    for (int stable = 0, count = -1, i = 0; stable < 3 && i < 200; ++i) {
      frame();
      stable = list.realisedCount() == count ? stable + 1 : 0;
      count = list.realisedCount();
    }
  }

  Gtk::Window window;
  IndexedListView list;
  std::vector<int> keys;
  int built = 0;
};

TEST_F(IndexedList, RealisesOnlyTheRowsNearTheViewport) {
  EXPECT_EQ(list.rowCount(), 10000);
  EXPECT_GT(list.realisedCount(), 5);
  EXPECT_LT(list.realisedCount(), 40) << "rows far below are not built";
  EXPECT_TRUE(list.isRealised(0));
  EXPECT_FALSE(list.isRealised(500));
  EXPECT_TRUE(list.isAttached());
  EXPECT_DOUBLE_EQ(*edgeOf(0), 0);
  // Measured rows count with their heights: row 1 (60 high) follows row 0 (40 high).
  EXPECT_DOUBLE_EQ(list.offsetOf(1) - list.offsetOf(0), 40);
  EXPECT_DOUBLE_EQ(list.offsetOf(2) - list.offsetOf(1), 60);
}

TEST_F(IndexedList, JumpsAndAnimatesToARowWithItsAlignment) {
  struct Case {
    int index;
    double alignment;
  };
  for (const auto& c : std::vector<Case>{{5000, 0}, {5000, 0.3}, {120, 0.5}, {9999, 0.3}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.index << " at " << c.alignment);
    list.jumpTo(c.index, c.alignment);
    frame();
    ASSERT_TRUE(list.isRealised(c.index));
    const auto edge = edgeOf(c.index);
    ASSERT_TRUE(edge);
    const double bottomRoom = (list.viewportHeight() - heightOf(keys[c.index])) / list.viewportHeight();
    EXPECT_NEAR(*edge, c.index == 9999 ? bottomRoom : c.alignment, 0.01) << "the last row cannot go above the end";
    EXPECT_LT(list.realisedCount(), 40);
  }
  list.animateTo(300, 0.5, 300ms);
  EXPECT_TRUE(list.animating());
  test::iterateUntil([&] { return !list.animating(); }, 5s);
  ASSERT_TRUE(edgeOf(300));
  EXPECT_NEAR(*edgeOf(300), 0.5, 0.01);
}

TEST_F(IndexedList, RowsInsertedInFrontKeepTheRowInView) {
  list.jumpTo(40, 0.2);
  settle();
  const double before = *edgeOf(40);
  const int builtBefore = built;
  keys.insert(keys.begin(), {-30, -29, -28, -27, -26, -25, -24, -23, -22, -21});
  list.reload();
  frame();
  ASSERT_TRUE(edgeOf(50)) << "the same row, now at index 50";
  EXPECT_NEAR(*edgeOf(50), before, 0.005);
  EXPECT_EQ(built, builtBefore) << "rows whose keys stayed keep their widgets";
  auto* label = dynamic_cast<Gtk::Label*>(list.rowWidget(50));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->get_text(), "row 40");
}

// A jump far away builds the rows it shows in its own turn, and the rows just above and below the view
// on the frames after, so that the jump's turn builds no more than it shows.
TEST_F(IndexedList, AJumpBuildsTheRowsInViewFirstAndThoseNearItOnTheFramesAfter) {
  list.jumpTo(7000, 0.3);
  const auto inView = [&] {
    int n = 0;
    for (const auto& r : list.visibleRows()) n += r.leadingEdge < 1 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(list.isRealised(7000));
  const int shown = inView();
  EXPECT_GT(shown, 5);
  EXPECT_LE(list.realisedCount(), shown + 2) << "at most two rows beyond the view in the jump's turn";
  settle();
  ASSERT_TRUE(edgeOf(7000));
  EXPECT_NEAR(*edgeOf(7000), 0.3, 0.01);
  EXPECT_GE(list.realisedCount(), shown + 6) << "the rows near the view came on the frames after";
  EXPECT_LT(list.realisedCount(), 40);
}

// Built in slices (here one row each), a jump far away builds its rows in view over turns of the loop
// of their own, with other work (an input) handled between them, and the frame after it draws them
// all, the jump's row at its alignment; what a frame's own animation brings into view it builds at once.
TEST_F(IndexedList, RowsBuiltInSlicesComeInTurnsOfTheirOwnAndAllInTheFrameThatShowsThem) {
  settle();
  list.setViewBuildSlice(std::chrono::microseconds(1));
  const auto allInViewBuilt = [&] {
    const double top = list.scrollOffset(), bottom = top + list.viewportHeight();
    for (int i = 0; i < list.rowCount() && list.offsetOf(i) < bottom; ++i)
      if (list.offsetOf(i + 1) > top && !list.isRealised(i)) return false;
    return true;
  };
  std::vector<bool> drawnWhole;
  auto drawn = list.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
    drawnWhole.push_back(allInViewBuilt());
    return false;
  }, false);

  const int before = built;
  list.jumpTo(7000, 0.3);
  EXPECT_EQ(built - before, 1) << "one row in the jump's own turn";
  std::optional<int> builtAtInput;
  Glib::signal_timeout().connect_once([&] { builtAtInput = built - before; }, 0);
  frame();
  ASSERT_TRUE(builtAtInput);
  EXPECT_GT(built - before, *builtAtInput + 3) << "the input was handled while rows in view were still to come";
  ASSERT_FALSE(drawnWhole.empty());
  EXPECT_TRUE(drawnWhole.front()) << "the first frame after the jump drew every row in view";
  ASSERT_TRUE(edgeOf(7000));
  EXPECT_NEAR(*edgeOf(7000), 0.3, 0.01);

  drawnWhole.clear();
  list.animateTo(7300, 0, std::chrono::milliseconds(150));
  test::iterateUntil([&] { return !list.animating(); }, std::chrono::seconds(5));
  frame();
  ASSERT_GT(drawnWhole.size(), 2u);
  EXPECT_EQ(std::count(drawnWhole.begin(), drawnWhole.end(), false), 0) << "no frame of the animation drew a gap";
  EXPECT_NEAR(*edgeOf(7300), 0, 0.01);
  drawn.disconnect();
}

// New rows shown from a row far down: only the rows around it are built, none first at the top.
TEST_F(IndexedList, NewRowsShownFromARowBuildOnlyTheRowsAroundIt) {
  for (int& k : keys) k += 20000;  // every key new: no widget can be kept
  const int builtBefore = built;
  list.reload(5000);
  frame();
  EXPECT_FALSE(list.isRealised(0));
  ASSERT_TRUE(edgeOf(5000));
  EXPECT_DOUBLE_EQ(*edgeOf(5000), 0);
  EXPECT_EQ(built - builtBefore, list.realisedCount()) << "each row built is still there";
  auto* label = dynamic_cast<Gtk::Label*>(list.rowWidget(5000));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->get_text(), "row 25000");

  keys.clear();
  list.reload(5000);
  frame();
  EXPECT_EQ(list.realisedCount(), 0) << "no rows: nothing to show, nothing built";
}

// A source that refills: new keys reuse the realised widgets, each measured again for its new row;
// a widget the source declines is built anew.
TEST_F(IndexedList, RowsWhoseKeysWentAreRefilledInPlaceAndMeasuredAgain) {
  bool declineLabelOf7 = false;
  list.setRows({.count = [this] { return static_cast<int>(keys.size()); },
                .keyOf = [this](int i) { return "row_" + std::to_string(keys[i]); },
                .build = [this](int i) -> Gtk::Widget* {
                  ++built;
                  auto* label = Gtk::make_managed<Gtk::Label>("row " + std::to_string(keys[i]));
                  label->set_size_request(-1, heightOf(keys[i]));
                  return label;
                },
                .refill = [&, this](int i, Gtk::Widget& w) {
                  auto& label = static_cast<Gtk::Label&>(w);
                  if (declineLabelOf7 && label.get_text() == "row 7") return false;
                  label.set_text("row " + std::to_string(keys[i]));
                  label.set_size_request(-1, heightOf(keys[i]));
                  return true;
                }});
  settle();
  const int realised = list.realisedCount();
  ASSERT_GT(realised, 8);
  std::vector<Gtk::Widget*> before;
  for (int i = 0; i < realised; ++i) before.push_back(list.rowWidget(i));
  // Every key new, the heights of the first three rows turned round (40, 60, 80 to 80, 40, 60).
  for (int& k : keys) k += 30000;
  keys[0] = 50000;
  keys[1] = 50001;
  keys[2] = 50002;
  declineLabelOf7 = true;
  const int builtBefore = built;
  list.reload();
  frame();
  EXPECT_EQ(built, builtBefore + 1) << "only the declined widget is built anew";
  for (int i = 0; i < realised; ++i) {
    SCOPED_TRACE(i);
    auto* label = dynamic_cast<Gtk::Label*>(list.rowWidget(i));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->get_text(), "row " + std::to_string(keys[i]));
    EXPECT_EQ(label == before[i], i != 7) << "refilled where it stood";
  }
  EXPECT_DOUBLE_EQ(list.offsetOf(1) - list.offsetOf(0), 80) << "the refilled row is measured again";
  EXPECT_DOUBLE_EQ(list.offsetOf(2) - list.offsetOf(1), 40);
  EXPECT_NEAR(*edgeOf(1), 80 / list.viewportHeight(), 1e-9);
}

TEST_F(IndexedList, TheWheelScrollsAndReportsTheExtents) {
  std::vector<IndexedListView::ScrollUpdate> updates;
  auto subscription = list.onScrollUpdate([&](const IndexedListView::ScrollUpdate& u) { updates.push_back(u); });
  for (int i = 0; i < 3; ++i) test::wheelNotch(list, true);
  test::iterateUntil([&] { return list.scrollOffset() > 100; }, 5s);
  test::settleWithin(300ms);
  ASSERT_FALSE(updates.empty());
  for (const auto& u : updates) EXPECT_GT(u.delta, 0);
  const auto& last = updates.back();
  EXPECT_DOUBLE_EQ(last.extentBefore, list.scrollOffset());
  EXPECT_NEAR(last.extentAfter, last.maxExtent - last.pixels, 1e-6);
  EXPECT_GT(last.extentAfter, 100000) << "estimated rows below count in the extent";
  EXPECT_FALSE(list.isRealised(0) && list.scrollOffset() > 400);
  const auto rows = list.visibleRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.front().leadingEdge, 0);
  updates.clear();
  test::wheelNotch(list, false);
  test::iterateUntil([&] { return !updates.empty(); }, 5s);
  EXPECT_LT(updates.front().delta, 0);
}

}  // namespace
}  // namespace vokra
