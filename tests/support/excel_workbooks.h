#pragma once
// Workbooks for the Excel import's tests: the rows given become the first sheet's cells as inline
// strings, through the zip builder.

#include <string>
#include <vector>

namespace vokra::test {

using WorkbookRows = std::vector<std::vector<std::string>>;

// An ".xlsx" of one sheet holding `rows`; an empty cell is left out of its row.
std::string workbookOf(const WorkbookRows& rows, const std::string& sheetName = "词表");
// `rows` inside a formatted range of `columns` × `rangeRows` cells, as a spreadsheet writes one with
// borders: every row of the range names each of its cells, the empty ones with only a style.
std::string borderedWorkbookOf(const WorkbookRows& rows, int columns, int rangeRows, const std::string& sheetName = "词表");
// `count` rows "word<i>" / "释义<i>" under the header "word" / "meaning".
WorkbookRows numberedWordRows(int count);

}  // namespace vokra::test
