// The word-list screen over a book of thousands of words, driven by real input: unit headings stay
// where their units start when rows load in front of the window, a drag of the scroll bar to its
// bottom goes on loading until the book's last word shows, the title's count follows counts read
// after the rows, and a row slid open keeps its tiles readable under the pointer. Also a spelling
// too long for its pane is scaled down onto its line.

#include <gtest/gtest.h>

#include <cmath>

#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_list_page.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/big_book.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// 0..1, by the eye's weights.
double lumaOf(unsigned rgb) {
  return (0.2126 * ((rgb >> 16) & 0xFF) + 0.7152 * ((rgb >> 8) & 0xFF) + 0.0722 * (rgb & 0xFF)) / 255.0;
}

// The widget as drawn now, in its own pixels.
Cairo::RefPtr<Cairo::ImageSurface> drawnNow(Gtk::Widget& widget) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, widget.get_allocated_width(), widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  return surface;
}

unsigned pixelOf(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
  const auto* row = s->get_data() + y * s->get_stride();
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// The size in pixels the label's own attributes give its text; 0 without one.
double attributedPx(Gtk::Label& label) {
  PangoAttrList* list = gtk_label_get_attributes(label.gobj());
  if (!list) return 0;
  PangoAttrIterator* it = pango_attr_list_get_iterator(list);
  const auto* size = reinterpret_cast<const PangoAttrSize*>(pango_attr_iterator_get(it, PANGO_ATTR_ABSOLUTE_SIZE));
  const double px = size ? static_cast<double>(size->size) / PANGO_SCALE : 0;
  pango_attr_iterator_destroy(it);
  return px;
}

class BigListScreen : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(20ms);
  }
  WordListPage& open(std::shared_ptr<WordsProvider> source, bool showDelBtn = false) {
    WordListPageArgs args{.appBarTitle = "大词书", .wordsProvider = source, .showDelBtn = showDelBtn,
                          .wordProgressProvider = progressProviderFor(source->kind()), .bookMarkProvider = bookMarks};
    extra = args;
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    options.deps.guideShownOnDevice = []() -> Task<bool> { co_return true; };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    screen.settle();
    return *page;
  }
  int base() const { return page->state().baseIndex().value_or(-1); }
  int loaded() const { return static_cast<int>(page->state().words().size()); }
  WordListRow* rowAt(int position) const {
    return dynamic_cast<WordListRow*>(page->listView().rowWidget(position - base()));
  }
  std::string headingOf(int position) const {
    auto* row = rowAt(position);
    return row ? test::labelText(*row, "e2e_word_unit_title") : "(not built)";
  }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::any extra;
  WordListPage* page = nullptr;
};

// Units of 50: after "E" the window starts at 2970, inside unit 60 (2950-2999), and its first row
// carries the heading for standing at the top. Scrolling up loads 2940-2969 in front of it: the row
// stays the same widget, and its heading goes to 2950, where the unit starts.
TEST_F(BigListScreen, AUnitHeadingMovesToWhereItsUnitStartsWhenRowsLoadInFront) {
  auto book = test::bigBook(3000, 50);
  open(book);
  screen.click("e2e_word_list_jump_end");
  ASSERT_EQ(base(), 2970);
  ASSERT_EQ(loaded(), 30);

  Gtk::Widget* windowTop = nullptr;
  for (int notch = 0; notch < 300 && base() == 2970; ++notch) {
    if (auto* row = rowAt(2970)) windowTop = row;
    if (windowTop) EXPECT_EQ(headingOf(2970), "第 60 单元") << "the window's first row, at its top";
    test::scrollOn(ui.window, page->listView(), GDK_SCROLL_UP);
  }
  screen.settle();
  ASSERT_EQ(base(), 2940) << "rows loaded in front";
  ASSERT_TRUE(windowTop);
  page->listView().setCacheExtent(100000);
  page->listView().remeasure();
  screen.settle();
  ASSERT_EQ(rowAt(2970), windowTop) << "the row was kept, not built anew";
  EXPECT_EQ(headingOf(2970), "") << "the row before it is of the same unit";
  EXPECT_EQ(headingOf(2950), "第 60 单元");
  EXPECT_EQ(headingOf(2940), "第 59 单元") << "the window's new first row";
  for (int p = 2941; p < 3000; ++p)
    if (p != 2950) EXPECT_EQ(headingOf(p), "") << p;
  auto* heading = rowAt(2950) ? test::findWidget(*rowAt(2950), "e2e_word_unit_title") : nullptr;
  ASSERT_TRUE(heading);
  EXPECT_TRUE(heading->get_mapped()) << "shown on screen";
  ui.snapshot("word-list-heading-after-load-in-front.png");
}

// Under a filter the title shows the list's share of the book. After "E" the rows come first and the
// counts, read again, after them: the title follows once they arrive.
TEST_F(BigListScreen, TheTitleCountFollowsCountsReadAfterTheRows) {
  auto book = test::bigBook(3000, 50);
  book->filter = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  book->counts = WordStatusCounts{.unlearned = 2000, .learning = 1000, .mastered = 200};
  open(book);
  auto* count = dynamic_cast<Gtk::Label*>(test::findWidget(ui.window, "e2e_word_list_count"));
  ASSERT_TRUE(count);
  EXPECT_EQ(count->get_text(), "3000 / 3200");

  Completion<bool> recounted;
  book->countGates = {recounted};
  book->counts = WordStatusCounts{.unlearned = 2000, .learning = 1000, .mastered = 250};
  screen.click("e2e_word_list_jump_end");
  ASSERT_EQ(base(), 2970) << "the rows are in";
  EXPECT_EQ(count->get_text(), "3000 / 3200") << "while the counts are read";
  recounted.complete(true);
  test::iterateUntil([&] { return count->get_text() == "3000 / 3250"; }, 5s);
  EXPECT_EQ(count->get_text(), "3000 / 3250");
}

// The bar spans only the 30 rows loaded, so its bottom is row 30 of 2,000; a drag there and a
// release go on to the book's end.
TEST_F(BigListScreen, AScrollBarDraggedToTheBottomLoadsOnUntilTheLastWordShows) {
  auto book = test::bigBook(2000, 50);
  open(book);
  ASSERT_EQ(base(), 0);
  auto* bar = page->listView().get_vscrollbar();
  ASSERT_TRUE(bar);
  test::hoverOn(ui.window, *bar);  // an overlay bar widens under the pointer
  screen.settle();
  auto adj = page->listView().get_vadjustment();
  const int h = bar->get_allocated_height();
  const int x = bar->get_allocated_width() / 2;
  const int sliderMid = static_cast<int>((adj->get_value() + adj->get_page_size() / 2) / adj->get_upper() * h);
  std::vector<std::pair<int, int>> points{{x, sliderMid}};
  // Down to the trough's last pixel: the slider, held at its middle, then stands at the bottom.
  for (int y = sliderMid + 30; y < h - 1; y += 30) points.push_back({x, y});
  points.push_back({x, h - 1});
  test::dragOn(ui.window, *bar, points);

  test::iterateUntil([&] { return base() + loaded() == 2000 && !page->state().isQuerying(); }, 20s);
  screen.settle();
  ASSERT_EQ(base() + loaded(), 2000) << "loaded to the end, window at " << base();
  const auto visible = page->listView().visibleRows();
  ASSERT_FALSE(visible.empty());
  auto* last = dynamic_cast<WordListRow*>(page->listView().rowWidget(visible.back().index));
  ASSERT_TRUE(last && last->card() && last->card()->ringBadge());
  EXPECT_EQ(last->card()->ringBadge()->number(), 2000) << "the book's last word is on screen";
  EXPECT_EQ(test::labelText(*last, "e2e_word_spell"), test::bigBookSpelling(1999));

  // The wheel at the end asks for nothing more, and up from there rows load in front.
  const auto requests = book->pageRequests.size();
  test::scrollOn(ui.window, page->listView(), GDK_SCROLL_DOWN);
  screen.settle();
  EXPECT_EQ(book->pageRequests.size(), requests);
  ui.snapshot("word-list-bar-dragged-to-end.png");
}

// Each tile of a row slid open with a real drag keeps its colour, a shade darker, and its white icon
// and label stand out of it while the pointer rests on it.
TEST_F(BigListScreen, SlideTilesKeepTheirColoursAndReadableFacesUnderThePointer) {
  auto* settings = gtk_settings_get_default();
  gboolean animations = TRUE;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);  // the hover look is drawn at once
  open(test::bigBook(40), true);
  auto* row = rowAt(1);
  ASSERT_TRUE(row && row->slidable());
  auto& slidable = *row->slidable();
  const int w = slidable.get_allocated_width(), y = slidable.get_allocated_height() / 2;
  std::vector<std::pair<int, int>> points;
  for (int k = 0; k <= 12; ++k) points.push_back({w - 30 - k * w * 7 / 100, y});
  test::dragOn(ui.window, slidable, points);
  screen.settle();
  ASSERT_TRUE(slidable.isOpen()) << "slid open by the drag";

  struct Tile {
    const char* name;
    unsigned colour;
  };
  for (const auto& t : std::vector<Tile>{{"e2e_row_action_master", 0x43A047}, {"e2e_row_action_remove", 0xE53935},
                                         {"e2e_row_action_detail", 0x607D8B}}) {
    SCOPED_TRACE(t.name);
    auto* button = dynamic_cast<Gtk::Button*>(test::findWidget(slidable, t.name));
    ASSERT_TRUE(button && button->get_parent());
    test::hoverOn(ui.window, *button);
    test::iterateUntil([&] { return (button->get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) != 0; }, 5s);
    ASSERT_TRUE(button->get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) << "the pointer is on it";
    ui.settle();
    Gtk::Widget& tile = *button->get_parent();
    auto drawn = drawnNow(tile);
    // The background beside the face: the tile's own colour, not the toolkit's light hover fill.
    const unsigned corner = pixelOf(drawn, 4, 4);
    EXPECT_LT(lumaOf(corner), 0.7) << std::hex << corner;
    EXPECT_TRUE(test::coloursNear(corner, t.colour, 48)) << std::hex << corner << " against " << t.colour;
    // The face (icon over label): light strokes on the tile's colour.
    auto* face = button->get_child();
    ASSERT_TRUE(face);
    int fx = 0, fy = 0;
    ASSERT_TRUE(face->translate_coordinates(tile, 0, 0, fx, fy));
    double lo = 1, hi = 0;
    for (int yy = fy; yy < fy + face->get_allocated_height() && yy < drawn->get_height(); ++yy)
      for (int xx = fx; xx < fx + face->get_allocated_width() && xx < drawn->get_width(); ++xx) {
        const double l = lumaOf(pixelOf(drawn, xx, yy));
        lo = std::min(lo, l);
        hi = std::max(hi, l);
      }
    EXPECT_GT(hi - lo, 0.35) << "icon and label stand out of the tile: " << lo << " .. " << hi;
    EXPECT_GT(hi, 0.85) << "the face is white";
  }
  ui.snapshot("word-list-tiles-hovered.png");
  g_object_set(settings, "gtk-enable-animations", animations, nullptr);
}

// A spelling wider than its pane is drawn whole on its one line at a smaller size; a short one keeps
// its own size.
TEST_F(BigListScreen, ALongSpellingIsScaledDownToFitItsLine) {
  const std::string longWord = "pneumonoultramicroscopicsilicovolcanoconiosis";
  ui.window.resize(520, 700);  // a narrow window: the spelling's pane is far narrower than the word
  ui.settle();
  open(std::make_shared<test::FakeWordsSource>(WordListSourceKind::dict, std::vector<std::string>{longWord, "cat"}));
  const auto spellOf = [&](int i) {
    auto* row = rowAt(i);
    return row ? dynamic_cast<Gtk::Label*>(test::findWidget(*row, "e2e_word_spell")) : nullptr;
  };
  auto* wide = spellOf(0);
  auto* narrow = spellOf(1);
  ASSERT_TRUE(wide && narrow);
  EXPECT_EQ(wide->get_text(), longWord);
  EXPECT_FALSE(pango_layout_is_ellipsized(wide->get_layout()->gobj())) << "not cut";
  EXPECT_EQ(wide->get_layout()->get_line_count(), 1);
  int lw = 0, lh = 0;
  wide->get_layout()->get_pixel_size(lw, lh);
  EXPECT_LE(lw, wide->get_allocated_width() + 1) << "fits its room";
  EXPECT_LT(attributedPx(*wide), 16.0) << "drawn smaller";
  EXPECT_GT(attributedPx(*wide), 4.0);
  EXPECT_NEAR(attributedPx(*narrow), 16.5, 0.01) << "a short spelling keeps its size";
  ui.snapshot("word-list-long-spelling.png");
}

}  // namespace
}  // namespace vokra
