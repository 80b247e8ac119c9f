/*
 * Checks how the meanings of a word become a flat list of runs: text, popularity dots and blank
 * slots. An item is first split into parts with a popularity, which sets the size and opacity of
 * the dot behind a part. The inline view shows the parts in full, while the puzzle view masks them
 * until they are hinted, matched or revealed. The tests mostly compare the runs joined into one
 * line by shown(), and look at colours, widths and spacing on single runs.
 */
#include <gtest/gtest.h>

#include "app/services/meaning/meaning_render_util.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using Parts = std::vector<std::pair<std::string, std::int64_t>>;

using test::meaningItem;

WordVo word(std::vector<MeaningItemVo> items) {
  WordVo w;
  w.spell = "salary";
  w.meaningItems = std::move(items);
  return w;
}

// The runs as one line: text as is, a slot "＿", a dot "•".
std::string shown(const std::vector<MeaningRun>& runs) {
  std::string out;
  // Spacing, colour and width are lost here, so the tests that care about them look at the runs
  // themselves.
  for (const auto& r : runs) out += r.kind == MeaningRun::Kind::dot ? "•" : r.text;
  return out;
}

TEST(MeaningRender, PartsAndTheirPopularity) {
  struct Case {
    const char* name;
    MeaningItemVo item;
    Parts parts;
  };
  // The stored parts differ from what splitting the meaning text would give, so the checks at the
  // end show which source is used.
  MeaningItemVo stored = meaningItem("n.", "工资；薪水");
  stored.parts = std::vector<MeaningPartVo>{{"薪水，", 70}, {"工钱", std::nullopt}};
  // Without a popularity of its own, an item gives its parts 65, 25, 10 and then 5 by rank, or 100
  // to a single piece. Rank is settled before empty pieces are dropped: "工资；；" splits into three,
  // so the one part left gets 65 and not 100.
  const Case cases[] = {
      {"two pieces", meaningItem("n.", "工资；薪水"), {{"工资", 65}, {"薪水", 25}}},
      {"empty pieces still count for the ranks", meaningItem("n.", "工资；；"), {{"工资", 65}}},
      {"ranks beyond three", meaningItem("n.", "a;b；c;d;e"), {{"a", 65}, {"b", 25}, {"c", 10}, {"d", 5}, {"e", 5}}},
      {"the item's popularity for all", meaningItem("n.", "工资；薪水", 40), {{"工资", 40}, {"薪水", 40}}},
      {"one piece", meaningItem("n.", " 工资。 "), {{"工资", 100}}},
      {"trailing marks cut again and again", meaningItem("n.", "工资 ，。；薪水"), {{"工资", 65}, {"薪水", 25}}},
      {"no meaning", meaningItem("n.", std::nullopt), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parts got;
    // A missing popularity is shown as -1, which no expected list contains, so it cannot pass for
    // a real one.
    for (const auto& p : MeaningRenderUtil::resolveParts(c.item)) got.emplace_back(p.text, p.popularityPercent.value_or(-1));
    EXPECT_EQ(got, c.parts);
  }
  const auto kept = MeaningRenderUtil::resolveParts(stored);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].text, "薪水，") << "stored parts are used as stored";
  EXPECT_FALSE(kept[1].popularityPercent);
}

TEST(MeaningRender, DotsByPopularity) {
  struct Case {
    std::optional<std::int64_t> popularity;
    double opacity;
    double diameter;
  };
  // Each step is tested on both sides: the sizes change at 60, 25 and 5. A missing popularity
  // looks the same as the lowest step.
  const Case cases[] = {{100, 0.88, 6.0}, {60, 0.88, 6.0}, {59, 0.65, 4.5}, {25, 0.65, 4.5}, {24, 0.45, 3.2},
                        {5, 0.45, 3.2},   {4, 0.28, 2.2},  {std::nullopt, 0.28, 2.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.popularity.value_or(-1));
    EXPECT_EQ(MeaningRenderUtil::buildDotCircle(Color(0xFF112233), c.popularity),
              (PopularityDot{Color(0xFF112233), c.opacity, c.diameter}));
  }
  const MeaningRun box = MeaningRenderUtil::buildDotWidget(Color(0xFF000000), 30);
  // The box is much taller than the dot: 30 percent gives a diameter of 4.5 inside a height of 17.
  EXPECT_EQ(box.boxHeight, 17);
  EXPECT_EQ(box.dot.diameter, 4.5);
}

TEST(MeaningRender, InlineSpansOfAWord) {
  const TextLook look{Color(0xFF000000)};
  const TextLook pos{Color(0xFF888888), 12};
  struct Case {
    const char* name;
    WordVo word;
    std::string shown;
  };
  MeaningItemVo storedComma = meaningItem("n.", "薪水");
  storedComma.parts = std::vector<MeaningPartVo>{{"薪水，", 50}};
  WordVo bare;
  bare.meaningStr = "n. 工资";
  // The dots depend on the number of parts in the whole word: one part has none, but two items of
  // one part each get a dot apiece. A new part of speech starts after two spaces with its label,
  // while a repeated one adds neither. The Chinese comma does not split a part; the semicolon
  // does.
  const Case cases[] = {
      {"one item of one part: no dots, no separators", word({meaningItem("n.", "工资")}), "n. 工资"},
      {"two single-part items: a dot after each", word({meaningItem("n.", "工资"), meaningItem("v.", "支付")}), "n. 工资•  v. 支付•"},
      {"several parts of one item", word({meaningItem("n.", "工资；薪水")}), "n. 工资•薪水•"},
      {"items of one part of speech share its label", word({meaningItem("vt.", "知道，了解"), meaningItem("vt.", "认识，熟悉")}),
       "vt. 知道，了解•认识，熟悉•"},
      {"no items: the meaning text", bare, "n. 工资"},
      {"nothing at all", WordVo{}, "（暂无释义）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(MeaningRenderUtil::buildInlineMeaningSpans(Color(0xFF000000), look, pos, c.word)), c.shown);
  }
  // A stored part 薪水， shows as 薪水; separators without dots; the transformer's output is tidied too.
  EXPECT_EQ(shown(MeaningRenderUtil::buildMeaningSpans(Color(), storedComma, look, false)), "薪水");
  EXPECT_EQ(shown(MeaningRenderUtil::buildMeaningSpans(Color(), meaningItem("n.", "工资；薪水；报酬"), look, false)),
            "工资；薪水；报酬");
  EXPECT_EQ(shown(MeaningRenderUtil::buildMeaningSpans(Color(), meaningItem("n.", "(口)工钱；薪水"), look, false,
                                                       [](const std::string& t) { return t + " ，"; })),
            "(口)工钱；薪水");
  const auto dotted = MeaningRenderUtil::buildMeaningSpans(Color(), meaningItem("n.", "工资；薪水"), look, true);
  // The four runs are text, dot, text, dot, so the dots sit at indexes 1 and 3. Their diameters
  // 6.0 and 4.5 come from the rank values 65 and 25.
  ASSERT_EQ(dotted.size(), 4u);
  EXPECT_EQ(dotted[1].spaceBefore, 4);
  EXPECT_EQ(dotted[1].spaceAfter, 7);
  EXPECT_EQ(dotted[3].spaceAfter, 0) << "nothing after the last dot";
  EXPECT_EQ(dotted[1].dot.diameter, 6.0);
  EXPECT_EQ(dotted[3].dot.diameter, 4.5);
  EXPECT_EQ(shown(MeaningRenderUtil::buildMeaningSpans(Color(), meaningItem("n.", ""), look, true)), "");
}

TEST(MeaningPuzzle, MaskedMatchedAndRevealedParts) {
  // Splits into parts 0, 1 and 2. The third has brackets, which stay visible when the part is
  // masked.
  const MeaningItemVo salary = meaningItem("n.", "工资；薪水；(口)工钱");
  struct Case {
    const char* name;
    int hints;
    std::vector<MeaningPartAddress> matched;
    std::vector<MeaningPartAddress> revealed;
    std::string shown;
  };
  // Hints uncover that many characters in every part, and brackets do not use one up: a single
  // hint shows 口 inside them. An address is item, then part. Since item 0 is drawn, {0, 1} and {0,
  // 2} open parts here, and {1, 0} belongs to another item and changes nothing.
  const Case cases[] = {
      {"all masked", 0, {}, {}, "＿＿＿＿(＿)＿＿"},
      {"one hint per part, from the left", 1, {}, {}, "工＿薪＿(口)＿＿"},
      {"hints beyond the part", 5, {}, {}, "工资薪水(口)工钱"},
      {"named and given parts", 0, {{0, 1}}, {{0, 2}, {1, 0}}, "＿＿薪水(口)工钱"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(renderMeaningItemParts(salary, 0, c.hints, c.matched, c.revealed, Color(), false, false)), c.shown);
  }
  const auto runs = renderMeaningItemParts(salary, 0, 0, {{0, 1}}, {{0, 2}}, Color(), false, true);
  // Returns the colour of the first text run of a part. A part that is still fully masked has only
  // slots and gives the default colour.
  const auto colourOf = [&](int part) {
    for (const auto& r : runs)
      if (r.part == MeaningPartAddress{0, part} && r.kind == MeaningRun::Kind::text) return r.look.color;
    return Color();
  };
  EXPECT_EQ(colourOf(1), Color(0xFF16A34A)) << "named: green";
  EXPECT_EQ(colourOf(2), Color(0xFF000000)) << "given away: plain";
  const auto slots = std::count_if(runs.begin(), runs.end(), [](const MeaningRun& r) {
    return r.kind == MeaningRun::Kind::slot && r.width == 15 && r.look.color == Color(0xFF000000).withOpacity(0.38);
  });
  // Only part 0 is still masked, and its two characters give two slots.
  EXPECT_EQ(slots, 2);
  EXPECT_TRUE(runs[0].keepWithNext) << "a masked part's slots wrap as one group";
  // The last slot of the part is free to break from what follows, and the dot comes right after it
  // at index 2.
  EXPECT_FALSE(runs[1].keepWithNext);
  EXPECT_EQ(runs[2].kind, MeaningRun::Kind::dot);
  EXPECT_EQ(runs[2].boxHeight, 17);
  EXPECT_EQ(runs.back().spaceAfter, 0);

  // With one hint, part 0 yields a shown character and a slot, so the matched part 1 starts at
  // index 2.
  const auto dark = renderMeaningItemParts(salary, 0, 1, {{0, 1}}, {}, Color(), true, false);
  EXPECT_EQ(dark[0].look.color, Color(0xFFD1D5DB)) << "a hinted character in grey";
  EXPECT_EQ(dark[2].look.color, Color(0xFF4ADE80));
}

TEST(MeaningPuzzle, RowsOfAWord) {
  const WordVo w = word({meaningItem("n.", "工资"), meaningItem("v.", "支付；付钱")});
  auto rows = renderAsrMeaningItems(w, {{{1, 0}}, {}, 0, ""}, false);
  ASSERT_EQ(rows.size(), 2u);
  // The first item has a single part but still gets a dot, because the word has three parts in
  // all.
  EXPECT_EQ(shown(rows[0].runs), "n. ＿＿•");
  EXPECT_EQ(shown(rows[1].runs), "v. 支付•＿＿•");
  EXPECT_EQ(rows[0].runs[0].look.fontFamily, "Roboto");

  rows = renderAsrMeaningItems(word({meaningItem("", "工资")}), {{}, {}, 0, "月薪"}, true);
  // The accepted answer adds a row of its own ahead of the meaning rows, so one item gives two
  // rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, PuzzleRow::Kind::aiChip);
  EXPECT_EQ(rows[0].chipText, "AI 认可: \"月薪\"");
  EXPECT_EQ(rows[0].chipColor, Color(0xFFA78BFA));
  EXPECT_EQ(shown(rows[1].runs), "＿＿") << "no part of speech, one part: no label, no dot";
}

TEST(MeaningPuzzle, ScoreLabel) {
  // Without a score the label is marked empty, and callers have to check that flag before drawing
  // it.
  EXPECT_TRUE(buildAsrMatchScore(std::nullopt).empty);
  const ScoreLabel label = buildAsrMatchScore(85);
  EXPECT_FALSE(label.empty);
  EXPECT_EQ(label.text, "匹配度 85");
  EXPECT_EQ(label.look.fontSize, 10);
  EXPECT_EQ(label.look.fontWeight, 600);
}

}  // namespace
}  // namespace vokra
