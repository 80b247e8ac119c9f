#pragma once
// From the rows of an imported worksheet to import entries: which columns hold the spelling, the
// meaning, the part of speech and the unit (by a header row among the first three, else by content),
// and one entry with a status per row. Pure computation; the import screen looks the spellings up in
// the local library afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/formats/sheet_row.h"

namespace vokra {


struct ExcelColumnMapping {
  std::optional<int> spell;
  std::optional<int> meaning;
  std::optional<int> partOfSpeech;
  std::optional<int> unit;
  // The header row; entries start on the row after it (on the first row when unset).
  std::optional<int> headerRow;
  bool operator==(const ExcelColumnMapping&) const = default;
};

enum class ExcelRowStatus {
  ready,          // importable
  duplicate,      // the spelling of an earlier row, whose meaning took this row's in
  invalid,        // not an English word form
  alreadyInDict,  // set by the import screen: the target book has the word
};

struct ExcelImportRow {
  int rowNumber = 0;  // 1-based position among the read rows
  std::string spell;
  std::string partOfSpeech;
  std::int64_t unit = 0;
  std::string meaning;
  ExcelRowStatus status = ExcelRowStatus::ready;
  std::optional<std::string> wordId;
  bool isNewWord = false;

  // Appends the distinct ";"-separated pieces of `extra` that the meaning lacks, in order.
  void mergeMeaning(const std::string& extra);
};

class ExcelColumnDetector {
 public:
  static ExcelColumnMapping detect(const SheetRows& rows);
  // The role key ("spell", "meaning", "pos", "unit") a header text names, or none.
  static std::optional<std::string> aliasKeyOf(const std::string& cell);
};

class ExcelRowParser {
 public:
  static std::vector<ExcelImportRow> parse(const SheetRows& rows, const ExcelColumnMapping& mapping);
};

// A whole text of ASCII letters, apostrophes, blanks, hyphens and dots, starting with a letter.
bool isEnglishSpell(const std::string& text);

inline constexpr std::size_t kMaxImportRows = 10000;
inline constexpr const char* kImportRowsCutHint = "表格超过 10000 行，仅解析前 10000 行";
// The first kMaxImportRows rows; `cut` tells whether anything was dropped.
SheetRows limitImportRows(SheetRows rows, bool* cut = nullptr);

}  // namespace vokra
