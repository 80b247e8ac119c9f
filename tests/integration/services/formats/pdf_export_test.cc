// Whole documents, read back with poppler's tools.
#include "app/services/formats/pdf_exporter.h"

#include <gtest/gtest.h>

#include <glib.h>

#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

// poppler-utils ships pdftotext, pdfinfo and pdffonts together, so one lookup stands for all
// three. The tests that read a PDF back skip without it; the empty-list test writes no PDF and
// needs no tool.
bool havePoppler() {
  gchar* p = g_find_program_in_path("pdftotext");
  g_free(p);
  return p != nullptr;
}

// Generating embeds the fonts (megabytes), which the sanitizer build takes far longer over.
constexpr auto kFontsLoaded = std::chrono::seconds(10) * test::kSanitizerSlowdown;

// 300 words whose meanings vary from none to long, so that row heights and page fills differ.
std::vector<PdfExportWord> sampleWords() {
  const std::vector<std::string> meanings = {
      "n. 苹果；苹果树",
      "",
      "v. 跑，奔跑\nn. 跑步；一段路程",
      "adj. 非常长的释义文字用来测试换行是否按估计进行以及行高是否足够容纳所有的字",
      "n. 一\nn. 二\nn. 三\nn. 四\nn. 五\nn. 六\nn. 七\nn. 八",
      "没有词性的释义",
  };
  std::vector<PdfExportWord> words;
  // Phonetics are left out where i is a multiple of 3 (word1, word4), and the meanings repeat
  // every six words. The last word, i = 299, gets the sixth meaning (299 % 6 = 5) and has
  // phonetics.
  for (int i = 0; i < 300; ++i)
    words.push_back({"word" + std::to_string(i + 1), i % 3 ? "/wɜːd/" : "", meanings[static_cast<size_t>(i) % meanings.size()]});
  return words;
}

// Page text as pdftotext extracts it, without the blanks it drops or adds between glyphs.
std::string pageText(const std::string& path, int page) {
  // Equal -f and -l limit the extraction to this one page; the final "-" sends the text to
  // standard output.
  const std::string p = std::to_string(page);
  std::string text = test::runCommand("pdftotext -f " + p + " -l " + p + " '" + path + "' -");
  // Newlines stay, and the first-page test relies on them to see where a spelling ends.
  std::erase(text, ' ');
  return text;
}

int pageCountOf(const std::string& path) {
  const std::string info = test::runCommand("pdfinfo '" + path + "' | sed -n 's/^Pages: *//p'");
  // Output without a number makes stoi throw, so a failed pdfinfo ends the test instead of passing
  // for a page count.
  return std::stoi(info);
}

TEST(PdfExport, EveryModeAndLayoutHasThePagesTheRuleGives) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps.sh installs it)";
  test::TempDir dir;
  const auto words = sampleWords();
  struct Case {
    PdfExportMode mode;
    const char* header;
  };
  const std::vector<Case> modes = {{PdfExportMode::classic, "中英对照表"},
                                   {PdfExportMode::spellDictation, "拼写默写自测本"},
                                   {PdfExportMode::meaningDictation, "释义记忆自测本"}};
  for (const auto& m : modes) {
    for (bool two : {false, true}) {
      SCOPED_TRACE(std::string(m.header) + (two ? " 双栏" : " 单栏"));
      // A fresh list for each of the six documents, so the exact comparison below also catches a
      // step reported twice.
      std::vector<std::string> steps;
      const auto path = test::runUntilComplete(PdfExporter::generatePdfFile(
          {.mode = m.mode, .includePhonetics = true, .twoColumns = two, .title = "考研/核心: 词汇", .words = words,
           .directory = dir.path()},
          [&](const std::string& s) { steps.push_back(s); }),
          kFontsLoaded);
      EXPECT_EQ(steps, (std::vector<std::string>{"正在加载字体资源...", "正在排版 PDF 文档...", "正在生成 PDF 文件..."}));
      // The title holds a slash, which would split the path if it were used raw. The expected name
      // comes from the same fileName(), so this checks that the exporter uses it inside the given
      // directory, not how the name is spelled.
      EXPECT_EQ(path, dir.path() + "/" + pdf_layout::fileName("考研/核心: 词汇", m.mode, two));

      // The expected page count is worked out from the layout rule alone, then compared with what
      // pdfinfo reads in the written file.
      std::vector<double> heights;
      for (const auto& w : words) heights.push_back(pdf_layout::estimateWordHeight(w, two));
      const auto pages = pdf_layout::paginate(heights, two);
      ASSERT_GT(pages.size(), 3u);
      const int count = pageCountOf(path);
      EXPECT_EQ(count, static_cast<int>(pages.size()));

      const std::string last = std::to_string(count);
      const std::string text = pageText(path, count);
      // The blank after the colon in the title is missing here because pageText() removed it.
      EXPECT_NE(text.find("嘟嘟单词-考研/核心:词汇"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string(m.header) + "(" + (two ? "双列版" : "单列版") + ")"), std::string::npos) << text;
      EXPECT_NE(text.find("由嘟嘟单词App导出"), std::string::npos);
      EXPECT_NE(text.find("第" + last + "页/共" + last + "页"), std::string::npos) << text;
      // The last page ends with word 300: its number is printed; its spelling only where shown.
      EXPECT_NE(text.find("300."), std::string::npos);
      // Both sides are booleans: the spelling must be found in the other two modes and must be
      // absent from the spelling dictation.
      EXPECT_EQ(text.find("word300") != std::string::npos, m.mode != PdfExportMode::spellDictation);
    }
  }
}

TEST(PdfExport, FirstPageHoldsTheWordsTheRuleGives) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils is not installed";
  test::TempDir dir;
  const auto words = sampleWords();
  const auto path = test::runUntilComplete(PdfExporter::generatePdfFile(
      {.mode = PdfExportMode::classic, .twoColumns = true, .title = "t", .words = words, .directory = dir.path()}),
      kFontsLoaded);
  std::vector<double> heights;
  for (const auto& w : words) heights.push_back(pdf_layout::estimateWordHeight(w, true));
  // paginate() gives the number of words on each page. Words count from 1, so this is also the
  // number of the last word on page 1.
  const size_t first = pdf_layout::paginate(heights, true).front();
  const std::string page1 = pageText(path, 1);
  // The newline closes the match: without it, "word4" would also be found in "word40".
  EXPECT_NE(page1.find("word" + std::to_string(first) + "\n"), std::string::npos);
  // Missing from page 1 and present on page 2, the next word fixes the break exactly.
  EXPECT_EQ(page1.find("word" + std::to_string(first + 1) + "\n"), std::string::npos);
  const std::string page2 = pageText(path, 2);
  EXPECT_NE(page2.find("word" + std::to_string(first + 1) + "\n"), std::string::npos);
  EXPECT_NE(page1.find("第1页/共" + std::to_string(pageCountOf(path)) + "页"), std::string::npos);
}

TEST(PdfExport, OnlyTheRegularFacesAreEmbedded) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils is not installed";
  test::TempDir dir;
  const std::vector<PdfExportWord> words = {{"apple", "/ˈæpl/", "n. 苹果"}, {"run", "", "没有词性的释义"}};
  const auto path = test::runUntilComplete(PdfExporter::generatePdfFile(
      {.mode = PdfExportMode::classic, .title = "t", .words = words, .directory = dir.path()}), kFontsLoaded);
  // One line per font after pdffonts' two header lines: its name, type, encoding and flags.
  const std::string fonts = test::runCommand("pdffonts '" + path + "' | tail -n +3");
  EXPECT_NE(fonts.find("NotoSansCJK"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("NotoSans-Regular"), std::string::npos) << fonts;
  // One search covers the names of both families, so a bold face of either would fail.
  EXPECT_EQ(fonts.find("Bold"), std::string::npos) << "the header, spellings and bullets use the regular faces\n" << fonts;
}

TEST(PdfExport, EmptyListFailsBeforeAnythingIsLoaded) {
  test::TempDir dir;
  std::vector<std::string> steps;
  try {
    test::runUntilComplete(PdfExporter::generatePdfFile({.title = "空", .directory = dir.path()},
                                                        [&](const std::string& s) { steps.push_back(s); }));
    // Leaves the test at once, so the checks after the catch run only when the expected error
    // came.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "当前词表没有单词，无法导出");
  }
  // No progress message at all: the list is refused before the font step is announced.
  EXPECT_TRUE(steps.empty());
  // A missing family must be an error, not replaced by some other font.
  EXPECT_THROW(PdfExporter::requireFont("No Such Font Family Anywhere"), std::runtime_error);
}

}  // namespace
}  // namespace vokra
