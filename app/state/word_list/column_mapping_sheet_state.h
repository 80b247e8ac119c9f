#pragma once
// The column mapping sheet of the Excel import without its widgets: one option per column of the
// sheet (letters, header text or first value), the working copy of the four field columns and the
// header switch, at most one field's option list open, and the mapping "应用" hands back.

#include <optional>
#include <string>
#include <vector>

#include "app/services/formats/excel_import_parser.h"

namespace vokra {

// Spreadsheet letters of a 0-based column and " 列": 0 "A 列", 26 "AA 列", 702 "AAA 列".
std::string excelColumnLabel(int index);

struct ExcelColumnOption {
  int index = 0;
  std::string header;  // the header row's trimmed cell; empty without one
  std::string sample;  // the first non-empty trimmed cell below the header row
  // The letters, then " · " and the header, else " · " and the sample, when there is one.
  std::string label() const;
};

// One option per column of the longest row, headers and samples read around `mapping`'s header row.
std::vector<ExcelColumnOption> excelColumnOptions(const SheetRows& rows, const std::optional<ExcelColumnMapping>& mapping);

enum class MappingField { spell, meaning, partOfSpeech, unit };

class ColumnMappingSheetState {
 public:
  static constexpr const char* kUnassigned = "未指定";

  ColumnMappingSheetState(std::vector<ExcelColumnOption> options, ExcelColumnMapping initial);

  const std::vector<ExcelColumnOption>& options() const { return _options; }
  std::optional<int> column(MappingField field) const;
  // The label of the field's option, or "未指定".
  std::string valueText(MappingField field) const;
  bool skipHeader() const { return _skipHeader; }
  void setSkipHeader(bool on) { _skipHeader = on; }
  std::optional<MappingField> expandedField() const { return _expanded; }

  // Opens the field's list, or closes it when it is the open one; another open list closes.
  void toggle(MappingField field);
  // Sets the field (none clears it, which the spelling ignores: it has no "未指定") and closes the list.
  void assign(MappingField field, std::optional<int> column);

  bool canApply() const { return _spell.has_value(); }
  // The four columns and, while the switch is on, the header row the sheet opened with (row 0 when
  // it opened without one), so that applying unchanged leaves the preview as it was.
  ExcelColumnMapping result() const;

  // "spell", "meaning", "pos", "unit".
  static const char* keyOf(MappingField field);
  static const char* titleOf(MappingField field);

 private:
  std::optional<int>& slot(MappingField field);
  std::vector<ExcelColumnOption> _options;
  std::optional<int> _initialHeaderRow;
  std::optional<int> _spell, _meaning, _partOfSpeech, _unit;
  bool _skipHeader = false;
  std::optional<MappingField> _expanded;
};

}  // namespace vokra
