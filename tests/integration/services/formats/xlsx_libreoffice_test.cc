// A workbook written by a real spreadsheet program, not by our own fixture writer.
#include <gtest/gtest.h>

#include <glib.h>

#include "app/services/formats/excel_import_parser.h"
#include "app/services/formats/xlsx_reader.h"
#include "tests/support/sheet_row_print.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

TEST(XlsxLibreOffice, ReadsAWorkbookConvertedFromCsv) {
  gchar* soffice = g_find_program_in_path("soffice");
  if (!soffice) GTEST_SKIP() << "soffice is not installed (scripts/install-deps.sh installs it)";
  g_free(soffice);
  test::TempDir dir;
  test::writeFile(dir.file("词表.csv"),
                  "单词,释义,词性,单元\n"
                  "apple,苹果；水果,n.,1\n"
                  "\"ice cream\",\"冰淇淋, 雪糕\",n.,1\n"
                  "\n"
                  "run,跑,v.,2\n"
                  "Apple,果实,,\n");
  const std::string command = "cd '" + dir.path() + "' && soffice -env:UserInstallation=file://" + dir.path() +
                              "/profile --headless --infilter=CSV:44,34,76 --convert-to xlsx --outdir '" +
                              dir.path() + "' '" + dir.file("词表.csv") + "' >/dev/null 2>&1; echo $?";
  ASSERT_EQ(test::runCommand(command), "0");
  const auto sheet = XlsxReader::read(test::readFile(dir.file("词表.xlsx")));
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

}  // namespace
}  // namespace vokra
