/*
 * Pins down how spreadsheet rows become vocabulary entries. ExcelColumnDetector looks for a header
 * near the top and otherwise judges columns by their content; the resulting mapping tells
 * ExcelRowParser which cell plays which role. The parser cleans each cell, gives each entry a
 * status and folds the meanings of repeated spellings into the first one. Mapping fields are
 * written here in the order spelling, meaning, part of speech, unit, header row, as zero-based
 * indexes, with {} for a role that was not found.
 */
#include "app/services/formats/excel_import_parser.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

TEST(ExcelColumnDetector, HeaderAliases) {
  // Matching ignores case, surrounding and inner blanks, underscores, hyphens and trailing marks
  // such as * or a colon of either width. What remains must equal an alias as a whole, so "words
  // list" has no role although it contains a word like one, and a cell made of marks alone has
  // none either.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"单词", "spell"},          {" Word ", "spell"},        {"英文单词*", "spell"},   {"VOCABULARY", "spell"},
      {"中文释义", "meaning"},    {"Definition:", "meaning"}, {"def", "meaning"},       {"Part of Speech", "pos"},
      {"part_of_speech", "pos"},  {"词性：", "pos"},          {"part-of-speech", "pos"}, {"TYPE", "pos"},
      {"课", "unit"},             {"Lesson", "unit"},         {"单 元", "unit"},        {"", std::nullopt},
      {"  *: ", std::nullopt},    {"音标", std::nullopt},     {"words list", std::nullopt},
  };
  for (const auto& [cell, key] : cases) EXPECT_EQ(ExcelColumnDetector::aliasKeyOf(cell), key) << cell;
}

TEST(ExcelColumnDetector, DetectsByHeaderOrByContent) {
  using M = ExcelColumnMapping;
  struct Case {
    const char* what;
    SheetRows rows;
    M mapping;
  };
  SheetRows english;
  // 40 rows is more than the 30 that detection samples, so the result must hold when the sheet
  // goes on past the sample.
  for (int i = 0; i < 40; ++i) english.push_back({"apple", "苹果"});
  // 30 blank rows use up the whole sample, which leaves the pair in row 31 unseen and the mapping
  // empty.
  SheetRows lateWords(30, std::vector<std::string>{"", ""});
  lateWords.push_back({"apple", "苹果"});
  // A header is sought in the first three rows and needs a spelling cell; the row with the most
  // roles wins, and the earlier one on a tie. Without a header, a column qualifies for spelling
  // when at least half of its filled cells are English: 1 of 2 is enough, 1 of 3 is not. The
  // meaning is then taken from a column with Chinese text other than the spelling column, so
  // {"apple", "x1"}, {"香蕉", "x2"} yields a spelling but no meaning.
  const std::vector<Case> cases = {
      {"header in the first row", {{"单词", "中文释义", "词性"}, {"apple", "苹果", "n."}}, M{0, 1, 2, {}, 0}},
      {"leftmost cell of a role wins", {{"word", "spell", "释义", "meaning", "unit"}}, M{0, 2, {}, 4, 0}},
      {"more roles replace an earlier header", {{"单词"}, {"单词", "释义", "单元"}}, M{0, 1, {}, 2, 1}},
      {"equal roles keep the earlier header", {{"单词", "释义"}, {"释义", "单词"}}, M{0, 1, {}, {}, 0}},
      {"a header needs a spelling column", {{"释义", "词性"}, {"apple", "苹果"}}, M{0, 1, {}, {}, {}}},
      {"header in the fourth row is not seen",
       {{"a", "一"}, {"b", "二"}, {"c", "三"}, {"单词", "释义"}},
       M{0, 1, {}, {}, {}}},
      {"content: English and Chinese columns", {{"1", "apple", "苹果"}, {"2", "pear", "梨"}}, M{1, 2, {}, {}, {}}},
      {"content: mostly non-English column is no spelling column",
       {{"apple", "苹果"}, {"梨", "pear 梨"}, {"桃", "peach 桃"}},
       M{{}, 1, {}, {}, {}}},
      {"content: half is enough", {{"apple", "x1"}, {"香蕉", "x2"}}, M{0, {}, {}, {}, {}}},
      {"content: ties go left", {{"apple", "pear"}, {"a", "b"}}, M{0, {}, {}, {}, {}}},
      {"content: meaning never the spelling column", {{"café 咖啡", "apple"}, {"茶", "tea"}}, M{1, 0, {}, {}, {}}},
      {"content: long sheet", english, M{0, 1, {}, {}, {}}},
      {"content: only the first 30 rows count", lateWords, M{}},
      {"empty sheet", {}, M{}},
      {"empty rows", {{}, {}}, M{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = ExcelColumnDetector::detect(c.rows);
    EXPECT_EQ(m.spell, c.mapping.spell);
    EXPECT_EQ(m.meaning, c.mapping.meaning);
    EXPECT_EQ(m.partOfSpeech, c.mapping.partOfSpeech);
    EXPECT_EQ(m.unit, c.mapping.unit);
    EXPECT_EQ(m.headerRow, c.mapping.headerRow);
  }
}

TEST(ExcelRowParser, DuplicatesMergeTheirMeaningsIntoTheFirst) {
  const SheetRows rows = {
      {"单词", "释义"},
      {"apple", "苹果"},
      {"Apple ", "苹果;水果"},
      {"APPLE [ˈæpl]", "果实"},
      {"pear", ""},
  };
  // Detection and parsing run on the same rows, so the header index found by the first tells the
  // second where the entries begin.
  const auto entries = ExcelRowParser::parse(rows, ExcelColumnDetector::detect(rows));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].spell, "apple");
  EXPECT_EQ(entries[0].status, ExcelRowStatus::ready);
  // The pieces arrive as 苹果, then 苹果;水果, then 果实. The repeated 苹果 is dropped and the rest is
  // appended in row order.
  EXPECT_EQ(entries[0].meaning, "苹果;水果;果实");
  // Row numbers count from 1 and include the header, so the first entry is in row 2, as a
  // spreadsheet shows it.
  EXPECT_EQ(entries[0].rowNumber, 2);
  EXPECT_EQ(entries[1].spell, "Apple");
  EXPECT_EQ(entries[1].status, ExcelRowStatus::duplicate);
  // A duplicate stays in the result with its own meaning, so each sheet row can still be accounted
  // for.
  EXPECT_EQ(entries[1].meaning, "苹果;水果");
  EXPECT_EQ(entries[2].spell, "APPLE");
  EXPECT_EQ(entries[2].status, ExcelRowStatus::duplicate);
  EXPECT_EQ(entries[2].meaning, "果实");
  // An empty meaning does not make an entry invalid; the spelling alone decides that.
  EXPECT_EQ(entries[3].status, ExcelRowStatus::ready);
  for (const auto& e : entries) {
    // Parsing fills neither field, so an entry leaves here without any word assigned to it.
    EXPECT_FALSE(e.wordId);
    EXPECT_FALSE(e.isNewWord);
  }
}

TEST(ExcelRowParser, EachCellIsCleaned) {
  // The mapping is given by hand and has no header row, so the single row of each case is read as
  // an entry.
  const ExcelColumnMapping mapping{0, 1, 2, 3, {}};
  struct Case {
    const char* what;
    std::vector<std::string> row;
    std::string spell;
    std::string meaning;
    std::string pos;
    std::int64_t unit;
    ExcelRowStatus status;
  };
  const auto ready = ExcelRowStatus::ready;
  const auto invalid = ExcelRowStatus::invalid;
  // Points that are easy to break: a leading part of speech is cut from the meaning with or
  // without its dot, but only in lower case and only at the start. Full-width semicolons and line
  // breaks become ";" and empty pieces vanish, so "v跑;;" becomes "跑". A unit must be a plain whole
  // number: "+2" gives 2, while "3.0", "-1" and a value too big for 64 bits give 0 and leave the
  // entry ready. A spelling that would be empty once its brackets are removed keeps its raw text,
  // so the invalid row can still be recognised.
  const std::vector<Case> cases = {
      {"part of speech stripped, separators joined", {"apple", "n. 苹果；水果\n果实", "n.", "3"}, "apple",
       "苹果;水果;果实", "n.", 3, ready},
      {"part of speech without dot", {"run", "v跑;;", " v. ", " 3 "}, "run", "跑", "v.", 3, ready},
      {"part of speech only matches at the start", {"go", "去 v.", "v", "3.0"}, "go", "去 v.", "v", 0, ready},
      {"case-sensitive part of speech", {"go", "V. 去", "v.", "-1"}, "go", "V. 去", "v.", 0, ready},
      {"line breaks at the ends", {"tea", "\r\n；茶\r\n", "", ""}, "tea", "茶", "", 0, ready},
      {"blanks inside a spelling collapse", {"ice  cream", "冰淇淋", "", "+2"}, "ice cream", "冰淇淋", "", 2, ready},
      {"bracket noise removed", {"[a]cat[b]", "猫", "", ""}, "cat", "猫", "", 0, ready},
      {"an open bracket is kept", {"cat [x", "猫", "", ""}, "cat [x", "猫", "", 0, invalid},
      {"apostrophes, hyphens and dots", {"o'clock well-known a.m.", "", "", ""}, "o'clock well-known a.m.", "", "", 0,
       ready},
      {"Chinese spelling", {"苹果", "apple", "", ""}, "苹果", "apple", "", 0, invalid},
      {"accented letter", {"café", "咖啡", "", ""}, "café", "咖啡", "", 0, invalid},
      {"leading digit", {"3d", "三维", "", ""}, "3d", "三维", "", 0, invalid},
      {"meaning without spelling", {" ", "孤单的释义", "", ""}, "", "孤单的释义", "", 0, invalid},
      {"brackets only", {"[ˈæpl]", "苹果", "", ""}, "[ˈæpl]", "苹果", "", 0, invalid},
      {"unit too large for a number", {"big", "大", "", "99999999999999999999"}, "big", "大", "", 0, ready},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entries = ExcelRowParser::parse({c.row}, mapping);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].spell, c.spell);
    EXPECT_EQ(entries[0].meaning, c.meaning);
    EXPECT_EQ(entries[0].partOfSpeech, c.pos);
    EXPECT_EQ(entries[0].unit, c.unit);
    EXPECT_EQ(entries[0].status, c.status);
  }
}

TEST(ExcelRowParser, RowsThatYieldNothing) {
  const ExcelColumnMapping mapping{0, 1, {}, {}, {}};
  // A row is skipped when both its spelling and its meaning are empty after cleaning. The last one
  // has a filled cell, but it consists of separators and cleans to nothing.
  EXPECT_TRUE(ExcelRowParser::parse({{"", ""}, {" "}, {}, {"", ";；\n"}}, mapping).empty());
  // Without a spelling column there is nothing to build entries from, whatever the rows hold.
  EXPECT_TRUE(ExcelRowParser::parse({{"apple", "苹果"}}, ExcelColumnMapping{}).empty());
  // Columns outside a short row read as empty.
  const auto entries = ExcelRowParser::parse({{"apple"}}, ExcelColumnMapping{0, 5, 6, 7, {}});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].meaning, "");
  // Entries start after the header row and keep their row numbers.
  const auto afterHeader = ExcelRowParser::parse({{"x"}, {"y"}, {"word"}, {"apple"}}, ExcelColumnMapping{0, {}, {}, {}, 2});
  ASSERT_EQ(afterHeader.size(), 1u);
  // The header index 2 counts from 0 and rowNumber from 1, so the entry at index 3 reports row 4.
  EXPECT_EQ(afterHeader[0].rowNumber, 4);
}

TEST(ExcelImportRow, MergeMeaningKeepsDistinctPiecesInOrder) {
  struct Case {
    std::string meaning, extra, merged;
  };
  // An empty extra returns early in effect: the meaning stays as it was. Otherwise both sides are
  // split at ";", trimmed, and stripped of empty and repeated pieces, so "a;;a" with "b" becomes
  // "a;b".
  const std::vector<Case> cases = {
      {"苹果", "", "苹果"},          {"", "水果", "水果"},          {"苹果", "苹果", "苹果"},
      {"苹果;水果", " 水果 ; 果实;", "苹果;水果;果实"}, {"a;;a", "b", "a;b"},
  };
  for (const auto& c : cases) {
    ExcelImportRow row;
    row.meaning = c.meaning;
    row.mergeMeaning(c.extra);
    EXPECT_EQ(row.meaning, c.merged) << c.meaning << " + " << c.extra;
  }
}

TEST(ExcelRowParser, ManyRowsOfOneSpellingMergeAsOneMergeAtATimeWould) {
  using Meanings = std::vector<std::string>;
  struct Case {
    const char* what;
    Meanings meanings;  // of the rows of one spelling, in order
  };
  const Case cases[] = {
      {"the first meaning is cleaned only at its first merge", {"a ; a", "", "b"}},
      {"no merge leaves the first meaning as it is", {"a ; a", ""}},
      {"repeated and new pieces", {"苹果", "水果;苹果", "果实 ;水果", "苹果", "果核"}},
      {"an empty first meaning", {"", "x", "y;x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SheetRows rows;
    // The reference applies mergeMeaning row by row. The parser may gather the pieces in another
    // way, but its result has to equal this one, including the odd cases: "a ; a" survives a merge
    // with "" unchanged and becomes "a;b" once "b" arrives.
    ExcelImportRow reference;
    reference.meaning = c.meanings.front();
    for (std::size_t i = 0; i < c.meanings.size(); ++i) {
      rows.push_back({"apple", c.meanings[i]});
      // The first meaning is the starting value and not a merge, so index 0 is skipped.
      if (i > 0) reference.mergeMeaning(c.meanings[i]);
    }
    const auto entries = ExcelRowParser::parse(rows, {0, 1, {}, {}, {}});
    ASSERT_EQ(entries.size(), c.meanings.size());
    EXPECT_EQ(entries[0].meaning, reference.meaning);
  }

  // 10,000 rows, each bringing one of 500 pieces back or anew, and a long meaning of their own.
  SheetRows rows;
  // The merged meaning the large sheet must produce: m0, then the run of 200 x, then m1 to m499.
  // Row 0 brings the run along with m0, which is why it sits between m0 and m1. From row 500 on
  // nothing is new.
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    // Alternating case makes the rows duplicates only if spellings are compared without regard to
    // case.
    rows.push_back({i % 2 ? "Apple" : "apple", "m" + std::to_string(i % 500) + ";" + std::string(200, 'x')});
    if (i < 500) expected += (i ? ";m" : "m") + std::to_string(i) + (i == 0 ? ";" + std::string(200, 'x') : "");
  }
  const auto entries = ExcelRowParser::parse(rows, {0, 1, {}, {}, {}});
  ASSERT_EQ(entries.size(), 10000u);
  EXPECT_EQ(entries[0].meaning, expected);
  EXPECT_EQ(entries[9999].status, ExcelRowStatus::duplicate);
  // 9999 % 500 is 499, and the last duplicate still shows just its own two pieces.
  EXPECT_EQ(entries[9999].meaning, "m499;" + std::string(200, 'x'));
}

TEST(ExcelRowParser, AWideSparseRowReadsLikeADenseOne) {
  // A header naming columns A and XFD, and entries with cells only there.
  const SheetRows rows = {
      SheetRow(16384, {{0, std::make_shared<const std::string>("单词")}, {16383, std::make_shared<const std::string>("释义")}}),
      SheetRow(16384, {{0, std::make_shared<const std::string>("apple")}, {16383, std::make_shared<const std::string>("苹果")}}),
      SheetRow(16384, {{0, std::make_shared<const std::string>("pear")}}),
  };
  // XFD is column 24 * 676 + 6 * 26 + 4 = 16384 counted from 1, hence index 16383. The columns
  // between hold no cell and must read as empty, both here and in the parser.
  const auto mapping = ExcelColumnDetector::detect(rows);
  EXPECT_EQ(mapping, (ExcelColumnMapping{0, 16383, {}, {}, 0}));
  const auto entries = ExcelRowParser::parse(rows, mapping);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].meaning, "苹果");
  EXPECT_EQ(entries[1].meaning, "");
  // Content detection sees the same columns.
  const SheetRows noHeader(rows.begin() + 1, rows.end());
  EXPECT_EQ(ExcelColumnDetector::detect(noHeader), (ExcelColumnMapping{0, 16383, {}, {}, {}}));
}

TEST(ExcelImport, RowLimit) {
  // Starts as true so that the first call proves the flag is written, not merely left alone, when
  // nothing is cut.
  bool cut = true;
  EXPECT_EQ(limitImportRows(SheetRows(10000), &cut).size(), 10000u);
  EXPECT_FALSE(cut);
  // One row over the limit is enough to drop it and raise the flag; exactly 10,000 rows pass
  // whole.
  EXPECT_EQ(limitImportRows(SheetRows(10001), &cut).size(), 10000u);
  EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace vokra
