// The meaning runs drawn with Pango: colours that carry meaning land on the surface, slots keep their
// width, a leading part of speech keeps its dot, the puzzle's chip and score label show their texts.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/meaning/meaning_runs_view.h"

#include <cmath>
#include "tests/support/meaning_items.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using test::meaningItem;

// Pixels close to `c` on a white surface the runs were painted on.
int pixelsNear(MeaningRunsView& view, Color c, int width = 400) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, 200);
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  view.paint(cr, width);
  surface->flush();
  int n = 0;
  const unsigned char* data = surface->get_data();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = data + y * surface->get_stride() + x * 4;  // B G R A
      if (std::abs(p[2] - c.red()) < 40 && std::abs(p[1] - c.green()) < 40 && std::abs(p[0] - c.blue()) < 40) ++n;
    }
  }
  return n;
}

TEST(MeaningRunsView, NamedPartsAreDrawnGreenAndOnlyThen) {
  test::DialogTestWindow window;
  const MeaningItemVo salary = meaningItem("n.", "工资；薪水");
  MeaningRunsView none(renderMeaningItemParts(salary, 0, 0, {}, {}, Color(0xFF374151), false, true));
  MeaningRunsView named(renderMeaningItemParts(salary, 0, 0, {{0, 1}}, {}, Color(0xFF374151), false, true));
  const Color green = puzzleMatchedColor(false);
  EXPECT_EQ(pixelsNear(none, green), 0);
  EXPECT_GT(pixelsNear(named, green), 20);

  // Dots by popularity: a strong part's dot covers more of the surface than a rare one's.
  MeaningRunsView strong({MeaningRenderUtil::buildDotWidget(Color(0xFFFF0000), 90)});
  MeaningRunsView rare({MeaningRenderUtil::buildDotWidget(Color(0xFFFF0000), 1)});
  EXPECT_GT(pixelsNear(strong, Color(0xFFFF1010)), pixelsNear(rare, Color(0xFFFF1010)));
}

TEST(MeaningRunsView, SlotsKeepTheirWidthAndGroupsWrapTogether) {
  test::DialogTestWindow window;
  MeaningRunsView masked(renderMeaningItemParts(meaningItem("n.", "工资薪水"), 0, 0, {}, {}, Color(), false, false));
  MeaningRunsView wider(renderMeaningItemParts(meaningItem("n.", "工资薪水报酬"), 0, 0, {}, {}, Color(), false, false));
  masked.show();
  wider.show();
  int minimum = 0, natural = 0, widerNatural = 0;
  masked.get_preferred_width(minimum, natural);
  wider.get_preferred_width(minimum, widerNatural);
  EXPECT_NEAR(widerNatural - natural, 30, 1) << "two more slots, 15 each";
  EXPECT_EQ(masked.heightForWidth(20), masked.heightForWidth(400)) << "a masked part does not break inside";

  std::vector<MeaningRun> loose;
  for (int i = 0; i < 6; ++i) loose.push_back(MeaningRenderUtil::buildMeaningSpans(Color(), meaningItem("", "工资"), {}, false)[0]);
  MeaningRunsView flow(loose);
  EXPECT_GT(flow.heightForWidth(40), flow.heightForWidth(400)) << "plain text wraps";
}

// Word-list rows, the puzzle and plain meaning lines, each led by "vt." at every text size.
TEST(MeaningRunsView, ALeadingPartOfSpeechKeepsItsDot) {
  WordVo know;
  know.spell = "know";
  know.meaningItems = std::vector<MeaningItemVo>{meaningItem("vt.", "知道，了解"), meaningItem("vt.", "认识，熟悉")};
  const TextLook meaning{Color(0xFF111111), 13};
  const struct {
    const char* name;
    TextLook pos;
  } looks[] = {{"word-list row", {Color(0xFF666666), 12, 500}}, {"regular", {Color(0xFF666666), 14}}};
  for (AppFontScale scale : {AppFontScale::small, AppFontScale::medium, AppFontScale::large}) {
    DarkMode::instance().setFontScale(scale);
    test::DialogTestWindow window;
    std::vector<std::pair<std::string, std::vector<MeaningRun>>> cases;
    for (const auto& l : looks)
      cases.emplace_back(l.name, MeaningRenderUtil::buildInlineMeaningSpans(Color(), meaning, l.pos, know));
    cases.emplace_back("puzzle", renderAsrMeaningItems(know, {}, false).front().runs);
    for (auto& [name, runs] : cases) {
      SCOPED_TRACE(scale.toString() + " " + name);
      ASSERT_EQ(runs.front().text.substr(0, 3), "vt.");
      MeaningRunsView view(runs);
      window.root.pack_start(view, Gtk::PACK_SHRINK);
      view.show();
      window.settle();
      // Glyphs with ink: "v", "t", "." and then the meaning. With the glyphs fitted to the pixel grid the
      // "t" covered the dot.
      EXPECT_GE(test::inkGapAfterGlyph(view.laidOut(-1)->gobj(), 1), 0.5);
      window.root.remove(view);
    }
  }
  DarkMode::instance().setFontScale(AppFontScale::medium);
}

// The word rows' spacing: lines the given multiple of the text's size apart (a CJK face's own line box
// is half again as tall as its size, which a factor of it would multiply), letters the given pixels.
TEST(MeaningRunsView, SpacingSetsLinesAMultipleOfTheTextSizeApartAndLettersApart) {
  test::DialogTestWindow window;
  const auto runsOf = [](double size) {
    MeaningRun run;
    run.text = "知道了解认识熟悉知道了解认识熟悉知道了解认识熟悉";
    run.look = TextLook{.color = Color(0xFF1F2937), .fontSize = size};
    return std::vector<MeaningRun>{run};
  };
  struct Case {
    double size, lineHeight;
  } cases[] = {{13, 1.45}, {16, 1.45}, {13, 2.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.size) + " × " + std::to_string(k.lineHeight));
    MeaningRunsView view(runsOf(k.size));
    view.setSpacing(k.lineHeight, 0);
    const double pitch = k.lineHeight * textPx(k.size);
    const int one = view.heightForWidth(4000), several = view.heightForWidth(70);
    EXPECT_NEAR(one, pitch, 1.5) << "one line";
    const int lines = static_cast<int>(std::lround(several / pitch));
    EXPECT_GE(lines, 3);
    EXPECT_NEAR(several, lines * pitch, 1.5) << lines << " lines";
  }
  MeaningRunsView plain(runsOf(13)), spaced(runsOf(13));
  spaced.setSpacing(1.45, 0.15);
  plain.show();
  spaced.show();
  int minimum = 0, plainWidth = 0, spacedWidth = 0;
  plain.get_preferred_width(minimum, plainWidth);
  spaced.get_preferred_width(minimum, spacedWidth);
  EXPECT_NEAR(spacedWidth - plainWidth, 24 * 0.15, 1.5) << "24 letters, 0.15 px each";
}

TEST(MeaningRunsView, ThePuzzleInAWindow) {
  test::DialogTestWindow window;
  WordVo w;
  w.spell = "salary";
  w.meaningItems = std::vector<MeaningItemVo>{meaningItem("n.", "工资；薪水"), meaningItem("v.", "付薪")};
  auto& puzzle = makeMeaningPuzzle(renderAsrMeaningItems(w, {{{0, 0}}, {}, 1, "月薪"}, false));
  window.root.pack_start(puzzle, Gtk::PACK_SHRINK);
  window.root.pack_start(makeMatchScore(buildAsrMatchScore(85)), Gtk::PACK_SHRINK);
  window.root.pack_start(makeMatchScore(buildAsrMatchScore(std::nullopt)), Gtk::PACK_SHRINK);
  window.window.show_all();
  window.settle();
  EXPECT_EQ(test::labelText(window.window, "e2e_meaning_ai_chip"), "✨ AI 认可: \"月薪\"");
  EXPECT_EQ(test::labelText(window.window, "e2e_meaning_match_score"), "匹配度 85");
  auto* rows = dynamic_cast<Gtk::Box*>(window.find("e2e_meaning_puzzle"));
  ASSERT_TRUE(rows);
  const auto children = rows->get_children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_GT(children[1]->get_allocated_height(), 10);
  if (HasFailure()) window.snapshot("meaning_puzzle");
}

}  // namespace
}  // namespace vokra
