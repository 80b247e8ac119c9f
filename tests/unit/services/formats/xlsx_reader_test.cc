/*
 * Exercises the .xlsx reader on workbooks built in memory, from single cells to archives that
 * inflate to many times their size. Reading goes from the workbook part through its relationships
 * to the first sheet, then resolves shared strings into sparse rows. Refusals arrive as
 * XlsxFormatError with a message for the user, which refusal() turns into a plain string so that
 * tables can compare it. Limits on rows, cells, text and part size are passed in XlsxLimits, and
 * the tests sit right at and one past them. The last large test repeats such reads in a child
 * process with little memory to spare.
 */
#include "app/services/formats/xlsx_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/loop.h"
#include "tests/support/sheet_row_print.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_builder.h"

namespace vokra {
namespace {

using test::makeXlsx;
using test::makeZip;
using Rows = SheetRows;

// Returns the message of the refusal, or "(read)" when the book was accepted. Other exceptions
// pass through, which refusalsUnderCap relies on to notice std::bad_alloc.
std::string refusal(const std::string& bytes, const XlsxLimits& limits = {}) {
  try {
    XlsxReader::read(bytes, limits);
  } catch (const XlsxFormatError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(XlsxReader, CellsOfEveryKindLandInTheirColumns) {
  const std::string shared =
      "<si><t>apple</t></si>"
      "<si><r><t>app</t></r><r><rPr><b/></rPr><t>le</t></r></si>"  // rich runs
      "<si><t>苹果</t><rPh sb=\"0\" eb=\"1\"><t>ping</t></rPh></si>"  // a phonetic run counts too
      "<si><t xml:space=\"preserve\"> a b </t></si>"
      "<si><t><![CDATA[x<y]]></t></si>";
  // Row 2 names its first cell only, and the cells after it take the next columns. In row 6 the
  // shared indexes 7 and "x" match no string and read as empty, yet they still hold columns B and
  // C. In row 8 the lower-case a8 and A8 are the same column. References without letters or past
  // XFD are dropped.
  const std::string data =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>inline</t></is></c><c t="s"><v>2</v></c><c><v>42.5</v></c></row>)"
      R"(<row r="5"><c r="D5" t="s"><v>3</v></c></row>)"
      R"(<row r="6"><c r="B6" t="s"><v>7</v></c><c t="s"><v>x</v></c><c t="s"><v>4</v></c><c t="b"><v>1</v></c></row>)"
      R"(<row r="7"/>)"
      R"(<row r="8"><c r="a8"><v>lower</v></c><c r="A8"><v>later wins</v></c><c r="9"><v>digits only</v></c></row>)"
      R"(<row r="9"><c r="ZZZZZZ9"><v>past XFD</v></c><c r="B9" t="inlineStr"/></row>)";
  const auto sheet = XlsxReader::read(makeXlsx({{"词表", data, ""}}, shared));
  EXPECT_EQ(sheet.name, "词表");
  // Seven rows come back, not nine: rows 3 and 4 are absent from the sheet, and the reader does
  // not fill the gap. The empty row 7 is present and stays. In the last row the empty B9 still
  // makes the row two wide.
  const Rows expected = {
      {"apple", "", "apple"},
      {"inline", "苹果ping", "42.5"},
      {"", "", "", " a b "},
      {"", "", "", "x<y", "1"},
      {},
      {"later wins"},
      {"", ""},
  };
  EXPECT_EQ(sheet.rows, expected);
}

TEST(XlsxReader, FirstSheetOnlyAndItsTargetResolved) {
  struct Case {
    const char* what;
    std::vector<test::XlsxFixtureSheet> sheets;
    std::string name;
    Rows rows;
  };
  const std::string one = R"(<row><c t="inlineStr"><is><t>one</t></is></c></row>)";
  const std::string two = R"(<row><c t="inlineStr"><is><t>two</t></is></c></row>)";
  // A relative target is resolved below xl/ and an absolute one from the root of the archive.
  // Where there is a second sheet, its text must not appear in the result.
  const std::vector<Case> cases = {
      {"relative target", {{"First", one, "worksheets/sheet1.xml"}, {"Second", two, ""}}, "First", {{"one"}}},
      {"absolute target", {{"First", one, "/xl/worksheets/sheet1.xml"}}, "First", {{"one"}}},
      {"unusual part name", {{"A", two, "sheets/other.xml"}, {"B", one, ""}}, "A", {{"two"}}},
      {"no name attribute", {{"", one, ""}}, "Sheet1", {{"one"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sheet = XlsxReader::read(makeXlsx(c.sheets));
    EXPECT_EQ(sheet.name, c.name);
    EXPECT_EQ(sheet.rows, c.rows);
  }
}

TEST(XlsxReader, ElementsMatchByLocalName) {
  // The prefixes x, rel and p are deliberately unlike the usual ones, so a reader comparing
  // qualified names such as "r:id" would find nothing here.
  const std::string ns = R"(xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                         R"(xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  const std::string bytes = makeZip({
      {"xl/workbook.xml", "<x:workbook " + ns + "><x:sheets><x:sheet name=\"P\" rel:id=\"s1\"/></x:sheets></x:workbook>"},
      {"xl/_rels/workbook.xml.rels",
       R"(<p:Relationships xmlns:p="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<p:Relationship Id="s1" Target="worksheets/a.xml"/></p:Relationships>)"},
      {"xl/sharedStrings.xml", "<x:sst " + ns + "><x:si><x:t>shared</x:t></x:si></x:sst>"},
      {"xl/worksheets/a.xml", "<x:worksheet " + ns +
                                  "><x:sheetData><x:row><x:c r=\"B1\" t=\"s\"><x:v>0</x:v></x:c></x:row>"
                                  "</x:sheetData></x:worksheet>"},
  });
  const auto sheet = XlsxReader::read(bytes);
  EXPECT_EQ(sheet.name, "P");
  EXPECT_EQ(sheet.rows, (Rows{{"", "shared"}}));
}

TEST(XlsxReader, MalformedUtf8IsReplacedNotRefused) {
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
  // and b is one. The stray byte comes back as the three bytes of U+FFFD.
  const auto sheet = XlsxReader::read(makeXlsx({{"S", "<row><c t=\"inlineStr\"><is><t>a\xFF" "b</t></is></c></row>", ""}}));
  EXPECT_EQ(sheet.rows, (Rows{{"a\xEF\xBF\xBD" "b"}}));
}

TEST(XlsxReader, ACharacterCutByTheEndOfAPieceReadsWhole) {
  // Four-byte characters from an offset that is not a multiple of four: every 64 KiB piece of the
  // part ends inside one of them.
  const std::string wb = R"(<workbook xmlns:r="r"><sheet name="S" r:id="rId1"/></workbook>)";
  const std::string rels = R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";
  std::string head = R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>)";
  // Remembers where the markup ends, since the padding added next is cell text and belongs to the
  // expected value.
  const std::size_t tagBytes = head.size();
  while (head.size() % 4 != 1) head += 'a';
  // Characters start at offsets of the form 4k + 1 and a piece ends at a multiple of 4, so three
  // bytes of a character fall before the cut and one after it. 200,000 bytes cross such a cut
  // three times.
  std::string run;
  for (int i = 0; i < 50000; ++i) run += "\xF0\x9F\x98\x80";  // 200 KB of U+1F600
  const std::string sheetXml = head + run + "</t></is></c></row></sheetData></worksheet>";
  const auto sheet = XlsxReader::read(
      makeZip({{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", sheetXml}}));
  ASSERT_EQ(sheet.rows.size(), 1u);
  const std::string& text = sheet.rows[0][0];
  ASSERT_EQ(text.size(), head.size() - tagBytes + run.size());
  // Compared inside EXPECT_TRUE so that a failure does not print 200 KB of text twice.
  EXPECT_TRUE(text == head.substr(tagBytes) + run) << "no replacement character where a piece ended";
}

TEST(XlsxReader, RefusalsCarryTheirMessages) {
  // The r prefix is bound to the made-up URI "r", so these cases also depend on the id attribute
  // being found without the official namespace.
  const std::string wb = R"(<workbook xmlns:r="r"><sheets><sheet name="S" r:id="rId1"/></sheets></workbook>)";
  const std::string rels = R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)";
  const std::string okSheet = "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>";
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The cases follow the order of reading: archive, workbook and relationships, first sheet, its
  // target, the part itself. Each stops at its own step, with the sheet's name in the message once
  // it is known.
  const std::vector<Case> cases = {
      {"not a zip", "PK but not really a zip archive", "文件不是有效的 .xlsx（无法解压）"},
      {"empty input", "", "文件不是有效的 .xlsx（无法解压）"},
      {"no workbook", makeZip({{"xl/_rels/workbook.xml.rels", rels}}), "文件缺少 workbook 结构，可能不是标准 .xlsx"},
      {"no relationships", makeZip({{"xl/workbook.xml", wb}}), "文件缺少 workbook 结构，可能不是标准 .xlsx"},
      {"no sheet", makeZip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}, {"xl/_rels/workbook.xml.rels", rels}}),
       "文件中没有任何工作表"},
      {"unknown relationship",
       makeZip({{"xl/workbook.xml", wb},
                {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId9" Target="x.xml"/></Relationships>)"}}),
       "无法定位工作表「S」的内容"},
      {"relationship without target",
       makeZip({{"xl/workbook.xml", wb},
                {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1"/></Relationships>)"}}),
       "无法定位工作表「S」的内容"},
      {"sheet without id", makeZip({{"xl/workbook.xml", "<workbook><sheet name=\"N\"/></workbook>"},
                                    {"xl/_rels/workbook.xml.rels", rels}}),
       "无法定位工作表「N」的内容"},
      {"worksheet part missing", makeZip({{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", rels}}),
       "工作表「S」内容缺失"},
      {"part names are exact",
       makeZip({{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/Sheet1.xml", okSheet}}),
       "工作表「S」内容缺失"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.bytes), c.message);
  }
  const std::string broken = makeZip(
      {{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", "<worksheet><row>"}});
  // Only the mention of XML is required, as the rest of the message may carry parser detail. A
  // successful read gives "(read)", which fails this check as well.
  EXPECT_NE(refusal(broken).find("XML"), std::string::npos) << refusal(broken);
}

TEST(XlsxReader, ReadingStopsAtTheRowsAskedForAndOversizedPartsAreRefused) {
  const std::string row = R"(<row><c t="inlineStr"><is><t>word</t></is></c></row>)";
  std::string rows;
  for (int i = 0; i < 50; ++i) rows += row;
  const std::string book = makeXlsx({{"S", rows, ""}});
  // moreRows tells a sheet that was cut from one that ends exactly at the limit: 50 of 50 leaves
  // it false, 49 of 50 sets it.
  const auto whole = XlsxReader::read(book, {.maxRows = 50});
  EXPECT_EQ(whole.rows.size(), 50u);
  EXPECT_FALSE(whole.moreRows);
  const auto first = XlsxReader::read(book, {.maxRows = 49});
  EXPECT_EQ(first.rows.size(), 49u);
  EXPECT_TRUE(first.moreRows);

  // A highly compressed part: small in the archive, past the cap once inflated.
  const std::string bomb = makeXlsx({{"S", row + "<!--" + std::string(3u << 20, ' ') + "-->", ""}});
  EXPECT_LT(bomb.size(), 64u << 10);
  // The row itself comes early, but no row limit stops the reader there, so it runs on into the 3
  // MiB comment and meets the 1 MiB cap.
  EXPECT_EQ(refusal(bomb, {.maxPartBytes = 1u << 20}), "文件中的「xl/worksheets/sheet1.xml」过大，无法读取");
  EXPECT_EQ(XlsxReader::read(bomb, {.maxPartBytes = 4u << 20}).rows.size(), 1u);

  // A part past the cap whose rows asked for all come before it: what follows them is never inflated.
  const std::string longSheet = makeXlsx({{"S", rows + row + "<!--" + std::string(3u << 20, ' ') + "-->", ""}});
  // There are 51 rows before the long comment. Asking for 50, the reader stops on seeing the 51st;
  // asking for 51, as below, it must look further for another row and hits the cap.
  const auto head = XlsxReader::read(longSheet, {.maxPartBytes = 1u << 20, .maxRows = 50});
  EXPECT_EQ(head.rows.size(), 50u);
  EXPECT_TRUE(head.moreRows);
  EXPECT_EQ(refusal(longSheet, {.maxPartBytes = 1u << 20, .maxRows = 51}), "文件中的「xl/worksheets/sheet1.xml」过大，无法读取");
}

TEST(XlsxReader, RowsHoldOnlyTheirCellsAndShareSharedStrings) {
  const std::string shared = "<si><t>" + std::string(1000, 's') + "</t></si><si><t>pear</t></si>";
  std::string data;
  for (int r = 1; r <= 3; ++r)
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  // Cells come out of column order, and A4 appears twice: the second, empty one wipes out "pear".
  // C4 has no text but makes the row three wide.
  data += R"(<row r="4"><c r="A4" t="s"><v>1</v></c><c r="C4"/><c r="B4" t="s"><v>0</v></c><c r="A4"/></row>)";
  const auto sheet = XlsxReader::read(makeXlsx({{"S", data, ""}}, shared));
  ASSERT_EQ(sheet.rows.size(), 4u);
  for (std::size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const auto& row = sheet.rows[r];
    EXPECT_EQ(row.size(), 16384u) << "as wide as its rightmost cell";
    ASSERT_EQ(row.cells().size(), 1u) << "but only that cell is held";
    EXPECT_EQ(row[16383], std::string(1000, 's'));
    EXPECT_EQ(row[0], "");
    // Index 20000 lies beyond the row's width and reads as empty, like a gap inside it.
    EXPECT_EQ(row[20000], "");
    // The compared values are shared pointers, so this checks that the cells hold the same string
    // object and not equal copies.
    EXPECT_EQ(row.cells()[0].text, sheet.rows[0].cells()[0].text) << "one text for every cell of the shared string";
  }
  // An empty cell still replaces an earlier one of its column, and widens the row.
  EXPECT_EQ(sheet.rows[3], (SheetRow{"", std::string(1000, 's'), ""}));
  EXPECT_EQ(sheet.rows[3].cells()[0].text, sheet.rows[0].cells()[0].text);
}

TEST(XlsxReader, TheTextOfAllCellsIsCapped) {
  const std::string shared = "<si><t>" + std::string(1000, 's') + "</t></si>";
  // Builds one row of n cells showing the 1000-byte shared string, then an inline "ab" and a plain
  // 7. Its text counts n * 1000 + 3 bytes, so n = 5 gives the 5003 used as the cap.
  const auto cells = [](int n) {
    std::string row = "<row>";
    for (int i = 0; i < n; ++i) row += R"(<c t="s"><v>0</v></c>)";
    return row + R"(<c t="inlineStr"><is><t>ab</t></is></c><c><v>7</v></c></row>)";
  };
  struct Case {
    const char* what;
    int sharedCells;
    std::size_t maxTextBytes;
    std::string message;  // empty: read
  };
  // 2000 cells show 2,000,000 bytes although the string is stored once. That exceeds 1 MiB, so the
  // cap limits the text shown and not the memory taken.
  const Case cases[] = {
      {"at the cap, every kind of cell counted", 5, 5003, ""},
      {"one byte past it", 5, 5002, "工作表文字超过 5002 字节，无法读取"},
      {"a shared string counts once per cell", 2000, 1u << 20, "工作表文字超过 1 MB，无法读取"},
      {"the default cap", 2000, XlsxLimits{}.maxTextBytes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string book = makeXlsx({{"S", cells(c.sharedCells), ""}}, shared);
    EXPECT_EQ(refusal(book, {.maxTextBytes = c.maxTextBytes}), c.message.empty() ? "(read)" : c.message);
  }
}

TEST(XlsxReader, CellsWithTextAndTheSharedStringsShownAreCapped) {
  // Shared texts "abc", "def", "" and a long one no cell shows; kept cells "abc", "def" and "g"; the
  // empty cell and the one past column XFD are not kept.
  const std::string shared = "<si><t>abc</t></si><si><r><t>de</t></r><r><t>f</t></r></si><si><t/></si><si><t>" +
                             std::string(100, 'z') + "</t></si>";
  const std::string data =
      R"(<row><c t="s"><v>0</v></c><c/><c r="XFE1"><v>x</v></c><c t="inlineStr"><is><t>g</t></is></c>)"
      R"(<c t="s"><v>1</v></c><c t="s"><v>2</v></c></row>)";
  const std::string book = makeXlsx({{"S", data, ""}}, shared);
  struct Case {
    const char* what;
    XlsxLimits limits;
    std::string message;  // empty: read
  };
  // The text adds up to 3 + 1 + 3 = 7 bytes for "abc", "g" and "def". Neither the x past XFD nor
  // the 100 z that no cell shows may be added.
  const Case cases[] = {
      {"cells with text at the cap", {.maxCells = 4}, ""},
      {"one past it", {.maxCells = 3}, "工作表超过 3 个单元格，无法读取"},
      {"text at the cap, the string no cell shows not counted", {.maxTextBytes = 7}, ""},
      {"one byte past it", {.maxTextBytes = 6}, "工作表文字超过 6 字节，无法读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(book, c.limits), c.message.empty() ? "(read)" : c.message);
  }
  // "g" lands in column C, right after the empty cell, so the dropped XFE1 does not move the
  // position for the cells that follow it.
  EXPECT_EQ(XlsxReader::read(book).rows, (Rows{{"abc", "", "g", "def", ""}}));

  // A shown shared string longer than the cap is refused while it is read.
  const std::string longShown = makeXlsx({{"S", R"(<row><c t="s"><v>3</v></c></row>)", ""}}, shared);
  // Here a cell does show the 100-byte string, so it is over a cap of 99. The message names the
  // shared strings, not the sheet.
  EXPECT_EQ(refusal(longShown, {.maxTextBytes = 99}), "共享字符串文字超过 99 字节，无法读取");
}

TEST(XlsxReader, ABorderedRangeReadsItsWords) {
  // A formatted range: every row names 26 cells, most of them styled and empty, far past the rows
  // holding words. Only the cells with text count against the cap.
  std::string data;
  for (int r = 1; r <= 400; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (char col = 'A'; col <= 'Z'; ++col) {
      const std::string ref = std::string(1, col) + std::to_string(r);
      // 400 rows of 26 make 10,400 cells, of which the 100 in column A of the first rows carry
      // text. Passing with maxCells = 100 shows that the other 10,300 are not counted.
      if (r <= 100 && col == 'A')
        data += "<c r=\"" + ref + "\" s=\"1\" t=\"inlineStr\"><is><t>w" + std::to_string(r) + "</t></is></c>";
      else
        data += "<c r=\"" + ref + "\" s=\"1\"/>";
    }
    data += "</row>";
  }
  const std::string book = makeXlsx({{"S", data, ""}});
  const auto sheet = XlsxReader::read(book, {.maxCells = 100});
  ASSERT_EQ(sheet.rows.size(), 400u);
  EXPECT_FALSE(sheet.moreRows);
  EXPECT_EQ(sheet.rows[99][0], "w100");
  // The empty cells are not held but still set the width, so row 100 is 26 wide with one word in
  // it.
  EXPECT_EQ(sheet.rows[99].size(), 26u);
  EXPECT_TRUE(sheet.rows[100].cells().empty());
  const auto first = XlsxReader::read(book, {.maxRows = 100, .maxCells = 100});
  EXPECT_EQ(first.rows.size(), 100u);
  // The rows left over are empty, yet they count as more rows.
  EXPECT_TRUE(first.moreRows);
}

// A zip bomb of workbook XML: a few hundred kilobytes whose parts inflate to 24 MiB each, far more
// structure than a reader that kept the parts' trees could hold under the cap below.
std::string repeatedPart(const std::string& unit) {
  std::string part;
  // Reserved up front so the string does not grow by copying while it is filled. The loop below
  // stops before the size would reach 24 MiB.
  part.reserve(24u << 20);
  while (part.size() + unit.size() < (24u << 20)) part += unit;
  return part;
}

// The refusal of each book, read in a child process whose address space may grow by `headroom` only.
std::vector<std::string> refusalsUnderCap(const std::vector<std::string>& books, std::size_t headroom) {
  XlsxReader::read(makeXlsx({{"S", "", ""}}));  // libzip is loaded here, not in the child
  int out[2];
  if (pipe(out) != 0) return {"(no pipe)"};
  // The books already exist in the parent, so the child's starting size includes them and headroom
  // is left for reading alone. The limit is set in the child so that the test process itself stays
  // unrestricted.
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The first number in statm is the process's total virtual size in pages. Times the page size,
    // it is the address space in use now, which RLIMIT_AS then allows to grow by headroom.
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit limit{cap, cap};
    // A sanitizer's shadow memory would not fit under it.
    if (!VOKRA_SANITIZED) setrlimit(RLIMIT_AS, &limit);
    std::string said;
    for (const auto& book : books) {
      try {
        said += refusal(book) + "\n";
      } catch (const std::bad_alloc&) {
        // Running out of memory becomes a line of its own, so the comparison shows which book
        // caused it and the remaining books are still tried.
        said += "(out of memory)\n";
      }
    }
    const bool written = write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    // _exit ends the child without running the exit handlers and buffered output it inherited from
    // the test process. A short write is reported through the status.
    _exit(written ? 0 : 1);
  }
  // The parent has to close its copy of the write end, or the read loop below would never see the
  // end of the data.
  close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  // Waits after the pipe is drained, so a child blocked on a full pipe cannot hold up both
  // processes.
  waitpid(child, &status, 0);
  // A crash or failed write gives a single line with the status, which cannot match the expected
  // list.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"(child ended with status " + std::to_string(status) + ")"};
  std::vector<std::string> lines;
  // Takes one line per book; each was written with its own line break, so nothing is left after
  // the last one.
  for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(said.substr(at, end - at));
  return lines;
}

TEST(XlsxReader, AWorkbookThatInflatesToMillionsOfStructuresIsReadOrRefusedInBoundedMemory) {
  std::string row = "<row>";
  for (int i = 0; i < 100; ++i) row += R"(<c t="s"><v>0</v></c>)";
  // A cell takes 21 bytes and a row of 100 takes 2111, so just under 24 MiB holds about 1.19
  // million cells, past the limit of 1,000,000 in the expected message.
  const std::string manyCells = repeatedPart(row + "</row>");
  // At 17 bytes an entry this is about 1.48 million strings, enough for index 1400000 below to
  // exist.
  const std::string manyStrings = repeatedPart("<si><t>x</t></si>");
  const std::vector<std::string> books = {
      makeXlsx({{"S", manyCells, ""}}, manyStrings),
      makeXlsx({{"S", manyCells, ""}}, "<si><t>x</t></si>"),
      // Strings past the millionth that a few rows show: those before them are passed over.
      makeXlsx({{"S", R"(<row><c t="s"><v>1400000</v></c></row><row><c t="s"><v>2</v></c></row>)", ""}}, manyStrings),
  };
  for (const auto& book : books) EXPECT_LT(book.size(), 512u << 10);
  // The first two books fail on their cells, with many shared strings or with one. The third has
  // two cells and must be read within the same memory, although its string table is as large as
  // the first book's.
  EXPECT_EQ(refusalsUnderCap(books, 300u << 20),
            (std::vector<std::string>{"工作表超过 1000000 个单元格，无法读取", "工作表超过 1000000 个单元格，无法读取",
                                      "(read)"}));
  // Read again in the parent because the child reports messages only; this confirms that both
  // far-apart indexes found their text.
  EXPECT_EQ(XlsxReader::read(books[2]).rows, (Rows{{"x"}, {"x"}}));
}

TEST(XlsxReader, ReadsOffTheMainLoop) {
  const auto sheet = test::runUntilComplete(
      XlsxReader::readInBackground(makeXlsx({{"S", R"(<row><c><v>7</v></c></row>)", ""}})));
  EXPECT_EQ(sheet.rows, (Rows{{"7"}}));
  // An error raised while reading in the background must reach the caller through the task with
  // its type intact.
  EXPECT_THROW(test::runUntilComplete(XlsxReader::readInBackground("nope")), XlsxFormatError);
}

TEST(XlsxReader, ColumnLettersAndTargets) {
  // Letters count in base 26 starting from A = 1, then 1 is taken off: AA is 26 + 1 - 1 = 26. Case
  // and trailing digits do not matter. A reference without letters, or one past XFD, gives -1,
  // which the reader treats as a cell to drop.
  const std::vector<std::pair<const char*, int>> columns = {
      {"A1", 0}, {"Z9", 25}, {"AA3", 26}, {"ab", 27}, {"XFD1", 16383}, {"XFE1", -1}, {"123", -1}, {"", -1}, {"B", 1}};
  for (const auto& [ref, index] : columns) EXPECT_EQ(XlsxReader::columnIndexOf(ref), index) << ref;
  // An absolute target loses its leading slash because names in the archive have none; a relative
  // one gets the xl/ folder of the workbook part.
  EXPECT_EQ(XlsxReader::normalizeRelationshipTarget("/xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(XlsxReader::normalizeRelationshipTarget("worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
}

TEST(XlsxReader, LegacySignature) {
  // The first four bytes decide: whatever follows them is ignored, three are too few, and a
  // different fourth byte is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string("\xD0\xCF\x11\xE0", 4), true},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), true},
      {std::string("\xD0\xCF\x11", 3), false},
      {std::string("\xD0\xCF\x11\xE1", 4), false},
      {"PK\x03\x04", false},
  };
  for (const auto& [bytes, legacy] : cases) EXPECT_EQ(XlsxReader::isLegacyXls(bytes), legacy) << bytes.size();
}

}  // namespace
}  // namespace vokra
