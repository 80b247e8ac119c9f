// The rules of a word-list row card: groups and card positions from the neighbours (also beyond the
// window), unit headings, the badge's number size and ring fill, the card shapes, the chip, the audio
// indicator, the slide width and the empty list's messages.

#include <gtest/gtest.h>

#include "app/api/vo/learning_vo.h"
#include "app/state/word_list/models/word_row_layout.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using P = GroupCardPosition;

// A source whose groups are given by absolute position.
class GroupedSource : public FakeWordsSource {
 public:
  // The source gets one word for each entry of groups. The base is initialised before the member,
  // so size() is read while the parameter still holds its entries, before the move.
  GroupedSource(WordListSourceKind kind, std::vector<int> groups)
      : FakeWordsSource(kind, spellings(static_cast<int>(groups.size()))), groups(std::move(groups)) {}
  // The row is ignored: the position alone decides, so both ways of asking agree.
  int groupOfWord(const WordWrapper&, int a) const override { return groupIndexOf(a); }
  // A position outside the list gives 0, the same answer as a row that belongs to no group.
  int groupIndexOf(int a) const override { return a >= 0 && a < static_cast<int>(groups.size()) ? groups[a] : 0; }
  // Offers a heading for whatever row is asked. The confusable test uses this same class and
  // expects no heading, so it is the kind that decides whether one is shown.
  WordRow groupHeaderOf(const WordWrapper& row) const override {
    CigenVo c;
    c.id = "root-" + row.word->spell;
    c.description = "root";
    auto heading = std::make_shared<WordVo>();
    heading->spell = "root";
    return std::make_shared<WordWrapper>(heading, c);
  }
  std::vector<int> groups;
};

// Makes the rows from `from` up to but not including `to`, named by absolute position, so rows(3,
// 7) are w3 to w6. Without an item function each row carries an empty payload.
std::vector<WordRow> rows(int from, int to, std::function<std::any(int)> item = {}) {
  std::vector<WordRow> out;
  for (int i = from; i < to; ++i) {
    auto w = std::make_shared<WordVo>();
    w->id = "id" + std::to_string(i);
    w->spell = "w" + std::to_string(i);
    out.push_back(std::make_shared<WordWrapper>(w, item ? item(i) : std::any()));
  }
  return out;
}

TEST(WordRowLayout, CardPositionsFollowTheGroupsAlsoBeyondTheWindow) {
  // Groups by position: 0 0 | 1 1 1 | 2 | 3 3
  GroupedSource source(WordListSourceKind::confusable, {0, 0, 1, 1, 1, 2, 3, 3});
  struct Case {
    // base is the absolute position of the window's first row, and i counts within the window.
    int base, from, to, i;
    P position;
    double spacing;
  };
  // Group 0 means no group: the rows at 0 and 1 share it and still do not join, so row 0 is
  // single. The gap of 14 stands above the first row of a real group, even a group of one as at
  // position 5, and nowhere inside a group.
  const std::vector<Case> cases = {
      {0, 0, 8, 0, P::single, 0},  {0, 0, 8, 2, P::top, 14},     {0, 0, 8, 3, P::middle, 0},
      {0, 0, 8, 4, P::bottom, 0},  {0, 0, 8, 5, P::single, 14},  {0, 0, 8, 7, P::bottom, 0},
      // The window starts inside group 1 and ends inside group 3: neighbours come by position.
      {3, 3, 7, 0, P::middle, 0},  {3, 3, 7, 3, P::top, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " row " << c.i);
    const auto window = rows(c.from, c.to);
    // The last argument is the length of the whole list, not of the window. With base 3, row 3 is
    // position 6: position 5 is in group 2, and position 7, beyond the window, is in group 3, so
    // the card is a top and not a single.
    const auto placed = WordRowLayout::place(source, window, c.i, c.base, 8);
    EXPECT_EQ(placed.position, c.position) << toString(placed.position);
    EXPECT_EQ(placed.spacingAbove, c.spacing);
    EXPECT_FALSE(placed.heading);
  }
}

TEST(WordRowLayout, RootFamiliesStartWithTheirHeading) {
  // Without headings a group of two is a top and a bottom card. Here the heading takes the top
  // place, so the first word becomes a middle card.
  GroupedSource source(WordListSourceKind::rootFamily, {1, 1, 2});
  const auto window = rows(0, 3);
  const auto first = WordRowLayout::place(source, window, 0, 0, 3);
  ASSERT_TRUE(first.heading);
  EXPECT_EQ(first.position, P::middle) << "the heading is on top, the first word in the middle";
  EXPECT_EQ(WordRowLayout::place(source, window, 1, 0, 3).position, P::bottom);
  const auto alone = WordRowLayout::place(source, window, 2, 0, 3);
  EXPECT_TRUE(alone.heading);
  EXPECT_EQ(alone.position, P::bottom) << "a family of one word is its heading and a bottom card";
  EXPECT_EQ(alone.spacingAbove, 14);
}

TEST(WordRowLayout, UnitHeadingsStandAtEachUnitsFirstRowAndAtTheWindowsTop) {
  auto unitOf = [](int i) { return i < 2 ? 0 : i < 5 ? 3 : 4; };  // rows 0-1 unit 0, 2-4 unit 3, 5- unit 4
  auto bookRows = [&](int from, int to) {
    return rows(from, to, [&](int i) {
      DictWordVo item;
      item.unit = unitOf(i);
      return std::any(item);
    });
  };
  FakeWordsSource book(WordListSourceKind::dict);
  const auto window = bookRows(3, 7);  // opens inside unit 3
  std::vector<std::optional<std::int64_t>> headings;
  // The window covers positions 3 to 6 with units 3, 3, 4, 4. Unit 3 began at position 2, yet row
  // 0 gets its heading because nothing above it in the window shows the unit; row 2 gets one
  // because the unit changes there.
  for (int i = 0; i < 4; ++i) headings.push_back(WordRowLayout::place(book, window, i, 3, 10).unitHeading);
  EXPECT_EQ(headings, (std::vector<std::optional<std::int64_t>>{3, std::nullopt, 4, std::nullopt}));
  const auto top = bookRows(0, 3);
  EXPECT_FALSE(WordRowLayout::place(book, top, 0, 0, 10).unitHeading) << "unit 0 never gets one";
  // Row 2 is the first row of unit 3, and the row before it belongs to unit 0.
  EXPECT_EQ(WordRowLayout::place(book, top, 2, 0, 10).unitHeading, 3);
  FakeWordsSource other(WordListSourceKind::learning);
  EXPECT_FALSE(WordRowLayout::place(other, window, 0, 3, 10).unitHeading) << "only on the book list";
}

TEST(WordRowLayout, BadgeNumberSizesAndRingFill) {
  // The number counts from 1 over the whole list, so the first row of a window with base 300 is
  // 301.
  EXPECT_EQ(WordRowLayout::rowNumber(300, 0), 301);
  // The size drops by one step with the third digit and again with the fourth; the pairs sit on
  // both sides of each limit.
  for (auto [n, size] : std::vector<std::pair<int, double>>{{1, 9.5}, {99, 9.5}, {100, 8.5}, {999, 8.5}, {1000, 7.5}})
    EXPECT_EQ(WordRowLayout::rowNumberFontSize(n), size) << n;
  struct Case {
    const char* name;
    LearningStatus status;
    bool showProgress;
    std::optional<double> progress, max;
    double fill;
  };
  // Mastered fills the ring whatever the progress says. A learning word shows a fixed half while
  // progress is off and its share while it is on: 30 / 120 = 0.25. A maximum of 0 cannot be
  // divided by, so that case gives the half as well, and 300 / 120 = 2.5 is cut to 1.
  const std::vector<Case> cases = {
      {"mastered, progress off", true, false, std::nullopt, std::nullopt, 1},
      {"mastered, progress on", true, true, 10.0, 100.0, 1},
      {"learning, progress off", false, false, 30.0, 120.0, 0.5},
      {"learning, progress on", false, true, 30.0, 120.0, 0.25},
      {"learning, progress 0", false, true, 0.0, 120.0, 0},
      {"missing progress and max", false, true, std::nullopt, std::nullopt, 0},
      {"max 0 falls through", false, true, 5.0, 0.0, 0.5},
      {"above the max clamps", std::nullopt, true, 300.0, 120.0, 1},
      {"not in learning", std::nullopt, false, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(WordRowLayout::ringFill(c.status, c.showProgress, c.progress, c.max), c.fill) << c.name;
}

TEST(WordRowLayout, ShapesDividerChipIndicatorAndSlideWidth) {
  const auto top = WordRowLayout::shapeOf(P::top), middle = WordRowLayout::shapeOf(P::middle),
             bottom = WordRowLayout::shapeOf(P::bottom), single = WordRowLayout::shapeOf(P::single);
  EXPECT_TRUE(single.topCorners && single.bottomCorners && single.topBorder && single.bottomBorder);
  // Only the sum is fixed here, not how the 8 is split between above and below.
  EXPECT_EQ(single.marginTop + single.marginBottom, 8);
  EXPECT_TRUE(top.topCorners && !top.bottomCorners && top.topBorder && !top.bottomBorder);
  EXPECT_EQ(top.marginBottom, 0);
  EXPECT_TRUE(!middle.topCorners && !middle.bottomCorners && !middle.topBorder && !middle.bottomBorder);
  // A bottom card has no margin above and a top card none below, so the cards of one group meet
  // without a gap and look like one block.
  EXPECT_TRUE(!bottom.topCorners && bottom.bottomCorners && bottom.bottomBorder && bottom.marginTop == 0);
  EXPECT_TRUE(WordRowLayout::drawsDivider(P::single, false));
  EXPECT_FALSE(WordRowLayout::drawsDivider(P::bottom, false));
  EXPECT_FALSE(WordRowLayout::drawsDivider(P::top, true));

  // The chip starts at three wrong answers and carries the number in its text.
  EXPECT_FALSE(WordRowLayout::wrongChip(2));
  EXPECT_EQ(WordRowLayout::wrongChip(3), "错3次");

  using K = WordRowLayout::AudioIndicator::Kind;
  EXPECT_EQ(WordRowLayout::audioIndicator(false, 0.0).kind, K::nothing);
  EXPECT_FALSE(WordRowLayout::audioIndicator(false, 59.0).green);
  // The limit of 60 itself is green already, while 59 is not.
  EXPECT_TRUE(WordRowLayout::audioIndicator(false, 60.0).green);
  EXPECT_EQ(WordRowLayout::audioIndicator(true, 80.0).kind, K::levelBar);

  EXPECT_EQ(WordRowLayout::slideOpenFraction(1), 0.25);
  // Four quarters would cover the row completely; the width ends at 0.75, so part of the row stays
  // in view.
  EXPECT_EQ(WordRowLayout::slideOpenFraction(4), 0.75);
  EXPECT_EQ(WordRowLayout::slideOpenFraction(0), 0);
}

TEST(WordRowLayout, SelectedRowsGlowButOnlyTheCurrentGetsTheThickBorder) {
  const auto palette = AppThemeConfig::of(AppThemeStyle::emerald);
  const Color bg(0xFFFFFFFF);
  // The last two arguments are current and selected, in that order; swapping them changes the
  // border width and not just a name.
  const auto plain = WordRowLayout::lookOf(palette, bg, false, false);
  const auto selected = WordRowLayout::lookOf(palette, bg, false, true);
  const auto current = WordRowLayout::lookOf(palette, bg, true, false);
  EXPECT_EQ(plain.background, bg);
  EXPECT_FALSE(plain.glow);
  EXPECT_EQ(plain.border, palette.cardBorder);
  // A selected row changes its background and glows but keeps the border at 1.0. The 1.2 border is
  // what sets the current row apart.
  EXPECT_NE(selected.background, bg);
  EXPECT_TRUE(selected.glow);
  EXPECT_EQ(selected.borderWidth, 1.0);
  EXPECT_EQ(current.borderWidth, 1.2);
}

TEST(EmptyListView, FilteredMessagesOfferShowAll) {
  using S = WordLearningStatus;
  // The book has 300 words by these counts, so an empty list can only come from the filter.
  const WordStatusCounts some{.unlearned = 200, .learning = 100, .mastered = 0};
  struct Case {
    WordStatusFilter filter;
    std::string message;
  };
  // A filter on one status has its own message; a combination gets the general one.
  const std::vector<Case> cases = {{WordStatusFilter::of({S::unlearned}), "这本词书的生词都已排进学习计划"},
                                   {WordStatusFilter::of({S::learning}), "暂时没有正在学习的词"},
                                   {WordStatusFilter::of({S::mastered}), "还没有已掌握的词"},
                                   {WordStatusFilter::of({S::learning, S::mastered}), "当前筛选下没有单词"}};
  for (const auto& c : cases) {
    const auto view = EmptyListView::of(false, c.filter, some);
    EXPECT_EQ(view.message, c.message);
    EXPECT_TRUE(view.showAll);
    EXPECT_EQ(view.fontSize, 15);
  }
  const auto mastered = WordStatusFilter::of({S::mastered});
  // With all counts at zero the filter is not to blame, so the plain message appears although a
  // filter is set.
  EXPECT_EQ(EmptyListView::of(false, mastered, WordStatusCounts{}).message, "词单暂无单词") << "an empty book";
  EXPECT_EQ(EmptyListView::of(true, mastered, some).message, "词单暂无单词") << "no status filter";
  EXPECT_EQ(EmptyListView::of(false, WordStatusFilter::all(), some).message, "词单暂无单词");
  // Unknown counts are not taken as a sign that other words exist, so the offer to show all is
  // withheld.
  EXPECT_FALSE(EmptyListView::of(false, mastered, std::nullopt).showAll) << "counts unknown";
}

TEST(SpellingMarks, TheCasesOfTheSpellingField) {
  using M = SpellingMark;
  const M c = M::correct, w = M::wrong, p = M::plain;
  struct Case {
    std::string target, input;
    std::vector<M> marks;
  };
  // Letters are compared place by place without regard to case, one mark for each typed character.
  // In "aple" the l meets the second p and the e meets the l, so both are wrong although the
  // letters occur in the word. Letters past the end of the target are wrong, and spaces and
  // hyphens stay plain even with an empty target.
  const std::vector<Case> cases = {
      {"apple", "ApPLE", {c, c, c, c, c}},     {"apple", "aple", {c, c, w, w}},
      {"apple", "apples", {c, c, c, c, c, w}}, {"", "a-b c", {w, p, w, p, w}},
      {"ice-cream", "ice-cr", {c, c, c, p, c, c}},
  };
  for (const auto& k : cases) {
    SpellingFieldController field([t = k.target] { return t; });
    field.setText(k.input);
    EXPECT_EQ(field.marks(), k.marks) << k.target << " / " << k.input;
  }
  std::string target = "cat";
  // Captured by reference, so the change to "dog" below reaches the field without any new input.
  SpellingFieldController field([&] { return target; });
  field.setText("cat");
  EXPECT_EQ(field.marks(), (std::vector<M>{c, c, c}));
  target = "dog";
  EXPECT_EQ(field.marks(), (std::vector<M>{w, w, w})) << "the target is asked at every rendering";
}

}  // namespace
}  // namespace vokra::test
