#pragma once
// How a worksheet row shows in a failed expectation: its texts from column A, or, for a wide row,
// its width and the cells that hold text.

#include <ostream>

#include "app/services/formats/sheet_row.h"

namespace vokra {

inline void PrintTo(const SheetRow& row, std::ostream* os) {
  if (row.size() <= 32) {
    *os << "{";
    for (std::size_t c = 0; c < row.size(); ++c) *os << (c ? ", " : "") << '"' << row[c] << '"';
    *os << "}";
    return;
  }
  *os << "{width " << row.size() << ":";
  for (const auto& cell : row.cells()) *os << " " << cell.column << "=\"" << *cell.text << '"';
  *os << "}";
}

}  // namespace vokra
