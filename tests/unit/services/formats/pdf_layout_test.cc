/*
 * Checks the layout arithmetic behind the PDF word list, without drawing a page. A meaning is
 * first normalised, its wrapped lines then give a row height, and the heights are packed into
 * pages of one or two columns. The expected numbers are tied together by those steps, so changing
 * a line width, a base height or a page budget shifts several tables at once.
 */
#include "app/services/formats/pdf_layout.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using namespace pdf_layout;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PdfLayout, MeaningFormatting) {
  // A run of separators becomes one full-width mark, taken from the last of the run, plus a blank.
  // That blank is trimmed at the end of the text but kept before a line break.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"苹果;；;水果", "苹果； 水果"},
      {"a,，b", "a， b"},
      {" ;x; ", "； x；"},
      {"n. 苹果;\nv. 吃,", "n. 苹果； \nv. 吃，"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(formatMeaning(in), out) << in;
}

TEST(PdfLayout, RowHeightEstimate) {
  struct Case {
    const char* what;
    std::string meanings;
    double two, one;
  };
  std::string twentyLines;
  for (int i = 0; i < 20; ++i) twentyLines += "n. x\n";
  // The base is 28 in two columns and 32 in one, plus 8 for each line after the first. A Chinese
  // character is 1 wide and an ASCII one 0.5, so 58 letters are 29 wide: three lines in a narrow
  // column, one in a wide one.
  const std::vector<Case> cases = {
      {"no meaning", "", 28, 32},
      {"11 Chinese characters", repeat("苹", 11), 36, 32},
      {"exactly one line wide", repeat("苹", 10) + "a", 28, 32},  // width 10.5
      {"30 Chinese characters", repeat("苹", 30), 28 + 2 * 8, 32 + 8},
      {"ASCII counts half", repeat("a", 58), 28 + 2 * 8, 32},
      {"two short lines", "n. a\nv. b", 36, 40},
      {"blank lines do not count", "n. a\n  \nv. b", 36, 40},
      {"only the first 6 lines", twentyLines, 28 + 5 * 8, 32 + 5 * 8},
      {"caps at 6 and 12 wrapped lines", repeat(repeat("苹", 40) + "\n", 6), 28 + 5 * 8, 32 + 11 * 8},
      {"separators widen the text", repeat("a;", 12), 28 + 2 * 8, 32},  // "a； " x12 less the last blank: 23.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PdfExportWord word{"w", "", c.meanings};
    EXPECT_DOUBLE_EQ(estimateWordHeight(word, true), c.two);
    EXPECT_DOUBLE_EQ(estimateWordHeight(word, false), c.one);
  }
}

TEST(PdfLayout, PagesHoldWhatFitsTheBudget) {
  struct Case {
    const char* what;
    std::vector<double> heights;
    bool two;
    std::vector<std::size_t> pages;
  };
  // One column holds 751: 700 + 51 fits, and 26 rows of 30 make 780, so the last moves on. In two
  // columns the first three words stand 400 + 300 beside 400; a fourth would make the right side
  // 800, over 761. A word too tall for a page still gets one of its own.
  const std::vector<Case> cases = {
      {"one column: 25 rows of 30 fit", std::vector<double>(26, 30), false, {25, 1}},
      {"one column fills exactly", {700, 51, 1}, false, {2, 1}},
      {"a word taller than the page", {800, 10, 900}, false, {1, 1, 1}},
      {"two columns: the taller column counts", {400, 300, 400, 400}, true, {3, 1}},
      {"two columns: the budget is 761", {380.5, 380.5, 380.5, 380.5, 380.5}, true, {4, 1}},
      {"no words", {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(paginate(c.heights, c.two), c.pages);
  }
  // With an odd count the left column takes the extra word.
  EXPECT_EQ(leftColumnCount(5), 3u);
  EXPECT_EQ(leftColumnCount(4), 2u);
}

TEST(PdfLayout, PartOfSpeechAndFileName) {
  // A prefix is Latin letters closed by a dot, returned with the blanks after it.
  const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"n. 苹果", "n. "}, {"adj.好的", "adj."}, {"vt.  拿", "vt.  "}, {"• 苹果", ""}, {"n 苹果", ""}, {"3. x", ""}, {".x", ""},
  };
  for (const auto& [line, prefix] : prefixes) EXPECT_EQ(partOfSpeechPrefix(line), prefix) << line;
  EXPECT_EQ(fileName("A/B: C", PdfExportMode::spellDictation, true), "A_B_ C_拼写默写_双栏.pdf");
  // Each forbidden character is replaced on its own, so ?" leaves two underscores.
  EXPECT_EQ(fileName(R"(a\b*c?"d<e>f|g)", PdfExportMode::classic, false), "a_b_c__d_e_f_g_中英对照_单栏.pdf");
  EXPECT_EQ(fileName("t", PdfExportMode::meaningDictation, false), "t_释义默写_单栏.pdf");
}

}  // namespace
}  // namespace vokra
