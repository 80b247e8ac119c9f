#pragma once
// One row of a worksheet: the texts of the cells it names, by column, and its width (one past its
// rightmost named cell). A column without a cell, or with an empty one, reads as the empty text.
//
// Only the cells that hold text are kept, so a row that names just column XFD costs one cell, not
// 16,384 texts; and a text is shared by every cell that shows it, so a long shared string used by a
// thousand cells is held once.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vokra {

class SheetRow {
 public:
  using Text = std::shared_ptr<const std::string>;
  struct Cell {
    std::size_t column = 0;
    Text text;  // never empty
  };

  SheetRow() = default;
  // Dense texts from column A on; the width is their number.
  SheetRow(std::vector<std::string> texts);  // NOLINT(google-explicit-constructor): rows are written as lists
  SheetRow(std::initializer_list<std::string> texts) : SheetRow(std::vector<std::string>(texts)) {}
  // Cells in any order, a later cell of a column replacing an earlier one; `width` is past the last.
  SheetRow(std::size_t width, std::vector<Cell> cells);

  std::size_t size() const { return _width; }
  bool empty() const { return _width == 0; }
  // The text at `column`, the empty text when the row has none there.
  const std::string& operator[](std::size_t column) const;
  // The cells with text, by column.
  const std::vector<Cell>& cells() const { return _cells; }

  // Same width and the same text in every column.
  bool operator==(const SheetRow& other) const;

 private:
  std::size_t _width = 0;
  std::vector<Cell> _cells;
};

using SheetRows = std::vector<SheetRow>;

}  // namespace vokra
