/*
 * Builds the choices of the column mapping sheet from the parsed rows and keeps the learner's
 * picks until they are applied. excelColumnOptions measures the widest row, then fills a header
 * and a sample per column; the state object takes such a list with an initial mapping. slot() ties
 * a field to its stored column, and column, valueText and assign go through it. result() puts the
 * four columns and the header switch back into one mapping. Column and row numbers are 0-based.
 */
#include "app/state/word_list/column_mapping_sheet_state.h"

#include <algorithm>

#include "app/util/text.h"

namespace vokra {

// These letters have no zero digit, so each step to the left takes one off the quotient. For 27,
// 27 % 26 = 1 gives B, then 27 / 26 - 1 = 0 gives A, reversed to "AB 列". A negative index counts
// as 0.
std::string excelColumnLabel(int index) {
  std::string letters;
  int n = std::max(index, 0);
  while (true) {
    letters.push_back(static_cast<char>('A' + n % 26));
    if (n / 26 < 1) break;
    n = n / 26 - 1;
  }
  std::reverse(letters.begin(), letters.end());
  return letters + " 列";
}

std::string ExcelColumnOption::label() const {
  const std::string letters = excelColumnLabel(index);
  if (!header.empty()) return letters + " · " + header;
  if (!sample.empty()) return letters + " · " + sample;
  return letters;
}

std::vector<ExcelColumnOption> excelColumnOptions(const SheetRows& rows, const std::optional<ExcelColumnMapping>& mapping) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  const std::optional<int> headerRow = mapping ? mapping->headerRow : std::nullopt;
  // Header row 2 makes the samples start at row 3, no header row at row 0; the max keeps a
  // negative header row from wrapping round in size_t.
  const std::size_t firstSampleRow = headerRow ? static_cast<std::size_t>(std::max(*headerRow + 1, 0)) : 0;

  std::vector<ExcelColumnOption> options;
  options.reserve(columns);
  // options[c] describes column c, which lets the loops below use a cell's column as the
  // subscript. This relies on a row's size() being larger than the column of each cell it holds.
  for (std::size_t c = 0; c < columns; ++c) options.push_back(ExcelColumnOption{.index = static_cast<int>(c)});
  if (headerRow && *headerRow >= 0 && static_cast<std::size_t>(*headerRow) < rows.size()) {
    for (const auto& cell : rows[*headerRow].cells()) options[cell.column].header = text::trim(*cell.text);
  }
  // Each column's sample is its first non-blank cell below the header; only the cells rows hold are visited.
  std::size_t missing = columns;
  // `missing` counts the columns still without a sample, so a long sheet is read only until the
  // last one is found; a column with no filled cell makes the loop run to the end.
  for (std::size_t r = firstSampleRow; r < rows.size() && missing > 0; ++r) {
    for (const auto& cell : rows[r].cells()) {
      auto& option = options[cell.column];
      if (!option.sample.empty()) continue;
      if (auto sample = text::trim(*cell.text); !sample.empty()) {
        option.sample = std::move(sample);
        --missing;
      }
    }
  }
  return options;
}

// The opening header row is kept apart from the switch, so turning the switch off and on again
// gives the same row back.
ColumnMappingSheetState::ColumnMappingSheetState(std::vector<ExcelColumnOption> options, ExcelColumnMapping initial)
    : _options(std::move(options)),
      _initialHeaderRow(initial.headerRow),
      _spell(initial.spell),
      _meaning(initial.meaning),
      _partOfSpeech(initial.partOfSpeech),
      _unit(initial.unit),
      _skipHeader(initial.headerRow.has_value()) {}

// Returns a reference because assign writes through it. The last return is reached only by a value
// outside the enumerators.
std::optional<int>& ColumnMappingSheetState::slot(MappingField field) {
  switch (field) {
    case MappingField::spell: return _spell;
    case MappingField::meaning: return _meaning;
    case MappingField::partOfSpeech: return _partOfSpeech;
    case MappingField::unit: return _unit;
  }
  return _spell;
}

std::optional<int> ColumnMappingSheetState::column(MappingField field) const {
  // The cast lets the const getter share slot(); the value is copied out and nothing is written.
  return const_cast<ColumnMappingSheetState*>(this)->slot(field);
}

std::string ColumnMappingSheetState::valueText(MappingField field) const {
  const auto c = column(field);
  // A stored column that no option has also reads as kUnassigned, though column() still returns
  // it.
  if (c) {
    for (const auto& option : _options)
      if (option.index == *c) return option.label();
  }
  return kUnassigned;
}

void ColumnMappingSheetState::toggle(MappingField field) {
  _expanded = _expanded == field ? std::nullopt : std::optional<MappingField>(field);
}

void ColumnMappingSheetState::assign(MappingField field, std::optional<int> column) {
  // Ignoring an empty spelling column keeps canApply() true once it has been true.
  if (column || field != MappingField::spell) slot(field) = column;
  _expanded.reset();
}

ExcelColumnMapping ColumnMappingSheetState::result() const {
  return ExcelColumnMapping{.spell = _spell,
                            .meaning = _meaning,
                            .partOfSpeech = _partOfSpeech,
                            .unit = _unit,
                            .headerRow = _skipHeader ? std::optional<int>(_initialHeaderRow.value_or(0)) : std::nullopt};
}

const char* ColumnMappingSheetState::keyOf(MappingField field) {
  switch (field) {
    case MappingField::spell: return "spell";
    case MappingField::meaning: return "meaning";
    case MappingField::partOfSpeech: return "pos";
    case MappingField::unit: return "unit";
  }
  return "spell";
}

const char* ColumnMappingSheetState::titleOf(MappingField field) {
  switch (field) {
    case MappingField::spell: return "单词";
    case MappingField::meaning: return "释义";
    case MappingField::partOfSpeech: return "词性";
    case MappingField::unit: return "单元";
  }
  return "单词";
}

}  // namespace vokra
