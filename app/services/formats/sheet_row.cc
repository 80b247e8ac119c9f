/*
 * Builds and reads rows in sparse form: both constructors leave the cells sorted by column, one
 * per column and none empty, and the lookup and the comparison depend on exactly that.
 */
#include "app/services/formats/sheet_row.h"

#include <algorithm>

namespace vokra {

namespace {
// Lookups hand out a reference, so the text of a missing cell has to outlive the call.
const std::string& emptyText() {
  static const std::string empty;
  return empty;
}
}  // namespace

SheetRow::SheetRow(std::vector<std::string> texts) : _width(texts.size()) {
  for (std::size_t c = 0; c < texts.size(); ++c)
    if (!texts[c].empty()) _cells.push_back({c, std::make_shared<const std::string>(std::move(texts[c]))});
}

SheetRow::SheetRow(std::size_t width, std::vector<Cell> cells) : _width(width), _cells(std::move(cells)) {
  // Stable, so within a column the latest cell ends its run: columns 2, 0, 2 holding "a", "b", "c"
  // at width 3 leave 0 "b" and 2 "c".
  std::stable_sort(_cells.begin(), _cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
  // Of the cells of one column the last one stays; empty texts and columns past the width go.
  std::vector<Cell> kept;
  kept.reserve(_cells.size());
  for (std::size_t i = 0; i < _cells.size(); ++i) {
    // Tested before emptiness, so a later empty cell still blanks its column.
    if (i + 1 < _cells.size() && _cells[i + 1].column == _cells[i].column) continue;
    if (_cells[i].column < _width && _cells[i].text && !_cells[i].text->empty()) kept.push_back(std::move(_cells[i]));
  }
  _cells = std::move(kept);
}

const std::string& SheetRow::operator[](std::size_t column) const {
  const auto it = std::lower_bound(_cells.begin(), _cells.end(), column,
                                   [](const Cell& cell, std::size_t c) { return cell.column < c; });
  return it != _cells.end() && it->column == column ? *it->text : emptyText();
}

bool SheetRow::operator==(const SheetRow& other) const {
  return _width == other._width &&
         std::equal(_cells.begin(), _cells.end(), other._cells.begin(), other._cells.end(),
                    [](const Cell& a, const Cell& b) { return a.column == b.column && *a.text == *b.text; });
}

}  // namespace vokra
