// A workbook written by a real spreadsheet program, not by our own fixture writer.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>

#include "app/services/formats/excel_import_parser.h"
#include "app/services/formats/xlsx_reader.h"
#include "tests/support/sheet_row_print.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

// The workbook soffice makes of the CSV text, as bytes; empty when soffice failed.
std::string workbookFromCsv(const test::TempDir& dir, const std::string& csv) {
  test::writeFile(dir.file("词表.csv"), csv);
  const std::string command = "cd '" + dir.path() + "' && soffice -env:UserInstallation=file://" + dir.path() +
                              "/profile --headless --infilter=CSV:44,34,76 --convert-to xlsx --outdir '" +
                              dir.path() + "' '" + dir.file("词表.csv") + "' >/dev/null 2>&1; echo $?";
  if (test::runCommand(command) != "0") return {};
  return test::readFile(dir.file("词表.xlsx"));
}

bool sofficeInstalled() {
  gchar* soffice = g_find_program_in_path("soffice");
  g_free(soffice);
  return soffice != nullptr;
}

TEST(XlsxLibreOffice, ReadsAWorkbookConvertedFromCsv) {
  if (!sofficeInstalled()) GTEST_SKIP() << "soffice is not installed (scripts/install-deps.sh installs it)";
  test::TempDir dir;
  const std::string book = workbookFromCsv(dir,
                                           "单词,释义,词性,单元\n"
                                           "apple,苹果；水果,n.,1\n"
                                           "\"ice cream\",\"冰淇淋, 雪糕\",n.,1\n"
                                           "\n"
                                           "run,跑,v.,2\n"
                                           "Apple,果实,,\n");
  ASSERT_FALSE(book.empty());
  const auto sheet = XlsxReader::read(book);
  EXPECT_FALSE(sheet.name.empty());
  // The blank line is no row of the sheet; numbers are stored values; the empty trailing cells of the
  // last row are no cells.
  const SheetRows expected = {
      {"单词", "释义", "词性", "单元"}, {"apple", "苹果；水果", "n.", "1"}, {"ice cream", "冰淇淋, 雪糕", "n.", "1"},
      {"run", "跑", "v.", "2"},         {"Apple", "果实"},
  };
  EXPECT_EQ(sheet.rows, expected);

  const auto mapping = ExcelColumnDetector::detect(sheet.rows);
  EXPECT_EQ(mapping, (ExcelColumnMapping{0, 1, 2, 3, 0}));
  const auto entries = ExcelRowParser::parse(sheet.rows, mapping);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].meaning, "苹果;水果;果实");
  EXPECT_EQ(entries[3].status, ExcelRowStatus::duplicate);
  EXPECT_EQ(entries[2].unit, 2);
}

// As many rows as an import keeps, every one of them distinct and shown by shared strings: the caps
// on the reader leave such a sheet whole.
TEST(XlsxLibreOffice, AWorkbookOfAsManyRowsAsAnImportKeepsReadsWhole) {
  if (!sofficeInstalled()) GTEST_SKIP() << "soffice is not installed (scripts/install-deps.sh installs it)";
  test::TempDir dir;
  // A spelling of letters for each number: 9999 is "wordjjjj".
  const auto spell = [](std::size_t i) {
    std::string s = std::to_string(i);
    for (char& c : s) c = static_cast<char>('a' + (c - '0'));
    return "word" + s;
  };
  std::string csv = "单词,释义,词性,单元\n";
  for (std::size_t i = 1; i < kMaxImportRows; ++i)
    csv += spell(i) + ",释义" + std::to_string(i) + "；第二义项,n.," + std::to_string(i / 100 + 1) + "\n";
  const std::string book = workbookFromCsv(dir, csv);
  ASSERT_FALSE(book.empty());
  bool cut = true;
  const auto rows = limitImportRows(XlsxReader::read(book).rows, &cut);
  EXPECT_FALSE(cut);
  ASSERT_EQ(rows.size(), kMaxImportRows);
  EXPECT_EQ(rows[9999], (SheetRow{"wordjjjj", "释义9999；第二义项", "n.", "100"}));
  const auto entries = ExcelRowParser::parse(rows, ExcelColumnDetector::detect(rows));
  ASSERT_EQ(entries.size(), kMaxImportRows - 1);
  EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.status == ExcelRowStatus::ready; }));
  EXPECT_EQ(entries[4999].spell, "wordfaaa");
  EXPECT_EQ(entries[4999].unit, 51);
}

}  // namespace
}  // namespace vokra
