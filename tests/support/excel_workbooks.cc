/*
 * Builds worksheet XML by hand and passes it to makeXlsx as the only sheet. Row numbers and cell
 * references are one-based in the file, while the loops count from zero, so each reference joins
 * columnLetters of the column with the row index plus one.
 */
#include "tests/support/excel_workbooks.h"

#include <algorithm>

#include "tests/support/zip_builder.h"

namespace vokra::test {

namespace {

// Works character by character, so the ampersand of an inserted entity is not escaped again.
std::string escapedXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Spreadsheet letters have no zero digit, hence the minus one after each division: 25 gives "Z",
// 27 gives "B" and then "A" in front, so "AB", and 702 gives "AAA".
std::string columnLetters(std::size_t index) {
  std::string letters;
  std::size_t n = index;
  while (true) {
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
    if (n < 26) break;
    n = n / 26 - 1;
  }
  return letters;
}

}  // namespace

std::string workbookOf(const WorkbookRows& rows, const std::string& sheetName) {
  std::string data;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    data += "<row r=\"" + number + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;
      data += "<c r=\"" + columnLetters(c) + number + "\" t=\"inlineStr\"><is><t>" + escapedXml(rows[r][c]) + "</t></is></c>";
    }
    data += "</row>";
  }
  return makeXlsx({{sheetName, data, ""}});
}

std::string borderedWorkbookOf(const WorkbookRows& rows, int columns, int rangeRows, const std::string& sheetName) {
  std::string data;
  const std::size_t last = std::max(rows.size(), static_cast<std::size_t>(rangeRows));
  for (std::size_t r = 0; r < last; ++r) {
    const std::string number = std::to_string(r + 1);
    data += "<row r=\"" + number + "\">";
    // A row longer than the range keeps its extra cells, and rows past the given ones still get
    // `columns` cells.
    const std::size_t width = r < rows.size() ? std::max(rows[r].size(), static_cast<std::size_t>(columns)) : columns;
    for (std::size_t c = 0; c < width; ++c) {
      const std::string ref = columnLetters(c) + number;
      const std::string text = r < rows.size() && c < rows[r].size() ? rows[r][c] : "";
      if (text.empty())
        data += "<c r=\"" + ref + "\" s=\"1\"/>";
      else
        data += "<c r=\"" + ref + "\" s=\"1\" t=\"inlineStr\"><is><t>" + escapedXml(text) + "</t></is></c>";
    }
    data += "</row>";
  }
  return makeXlsx({{sheetName, data, ""}});
}

WorkbookRows numberedWordRows(int count) {
  WorkbookRows rows{{"word", "meaning"}};
  for (int i = 0; i < count; ++i) {
    // Letters only: the spelling rule takes no digits.
    std::string suffix;
    // Same counting as columnLetters, in lower case: 0 gives "worda", 25 "wordz" and 26 "wordaa",
    // so no two rows share a word.
    for (int n = i;; n = n / 26 - 1) {
      suffix.insert(suffix.begin(), static_cast<char>('a' + n % 26));
      if (n < 26) break;
    }
    rows.push_back({"word" + suffix, "释义" + std::to_string(i)});
  }
  return rows;
}

}  // namespace vokra::test
