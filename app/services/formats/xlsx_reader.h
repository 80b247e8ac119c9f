#pragma once
// Reads the first worksheet of an Office Open XML workbook (".xlsx") into rows of cell texts: no
// formatting, formulas or styles, every cell as the text the file stores. A pure function of the
// bytes; run it off the main loop (readInBackground).
//
// Rows come in the order of the worksheet's row elements (blank rows the file leaves out leave no
// gap); a row reads one text per column from A to its rightmost cell, missing cells empty.
//
// A workbook is untrusted input, and a few kilobytes of it can inflate to gigabytes of XML: each part
// is read as a stream, never whole, and only up to a size cap; what is kept is capped too (cells and
// their text, where a shared string counts once per cell that shows it), so a zip bomb or one long
// string in every cell is refused with a message, not read. Reading stops once the rows asked for
// are in, so a sheet of a million rows yields its first ones: the rest is never inflated. The shared
// strings are read after the rows, and only those the rows show are kept. Rows hold only the cells
// with text, and share the texts of shared strings.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/formats/sheet_row.h"
#include "engine/async/task.h"

namespace vokra {

// A refusal; the message is for the learner as it stands.
class XlsxFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XlsxSheet {
  std::string name;
  SheetRows rows;
  // The sheet goes on past the rows read (XlsxLimits::maxRows).
  bool moreRows = false;
};

struct XlsxLimits {
  std::size_t maxPartBytes = 64u << 20;  // of one archive part, as far as it is inflated
  // Reading stops once this many rows are in.
  std::size_t maxRows = 100000;
  // Cells that hold text, among the rows read: a hundred for each of the 10,000 rows an import keeps.
  std::size_t maxCells = 1000000;
  // The text of all cells together, and apart from it that of the shared strings kept: as much as
  // one part may hold, so only a shared string shown by many cells meets it, and what the import
  // copies from the rows stays bounded.
  std::size_t maxTextBytes = 64u << 20;
};

class XlsxReader {
 public:
  // Columns past the last one a spreadsheet can have (XFD) are dropped, so a forged reference cannot
  // make a row of millions of texts.
  static constexpr int kMaxColumns = 16384;

  // The compound-file signature D0 CF 11 E0 of the old binary ".xls" workbook.
  static bool isLegacyXls(std::string_view bytes);
  static constexpr const char* kLegacyXlsHint = "这是旧版 .xls 格式，请在 Excel / WPS 中「另存为 .xlsx」后重试";

  // Throws XlsxFormatError.
  static XlsxSheet read(std::string_view bytes, const XlsxLimits& limits = {});
  static Task<XlsxSheet> readInBackground(std::string bytes, XlsxLimits limits = {});

  // 0-based column of a cell reference ("A1" 0, "AA3" 26, "ab" 27), -1 without leading letters or
  // past kMaxColumns.
  static int columnIndexOf(std::string_view reference);
  // An archive path from a relationship target: "/x" loses its slash, anything else gets "xl/".
  static std::string normalizeRelationshipTarget(std::string_view target);
};

}  // namespace vokra
