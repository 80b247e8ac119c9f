#pragma once
// The measures of a printed word list that need no text engine: modes and their labels, the row
// height estimate, the cutting into pages and the file name. Rows are drawn exactly as tall as
// estimated here, so the pages cut here are the pages printed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

enum class PdfExportMode {
  classic,           // English and Chinese side by side
  spellDictation,    // the spelling replaced by a write-in line
  meaningDictation,  // the meaning drawn invisibly over an underline, to write over
};

// What one row prints; the word list maps its words here (phonetics in the learner's accent, one
// meaning per line as "<part of speech> <meaning>").
struct PdfExportWord {
  std::string spell;
  std::string phonetics;
  std::string meanings;
};

struct PdfModeLabels {
  const char* headerTitle;
  const char* fileLabel;
};
PdfModeLabels pdfModeLabels(PdfExportMode mode);

namespace pdf_layout {

inline constexpr double kPageWidth = 595.28;
inline constexpr double kPageHeight = 841.89;
inline constexpr std::size_t kMaxMeaningLines = 6;

struct Margins {
  double horizontal;
  double vertical;
};
inline Margins pageMargins(bool twoColumns) { return twoColumns ? Margins{24, 15} : Margins{36, 20}; }
// The height the word rows of one page may take.
inline double pageBudget(bool twoColumns) { return twoColumns ? 761 : 751; }

// Runs of ";"/"；" become "； " and runs of ","/"，" become "， "; trimmed.
std::string formatMeaning(std::string_view text);
// The formatted meaning's lines, at most kMaxMeaningLines.
std::vector<std::string> meaningLines(std::string_view text);
double estimateWordHeight(const PdfExportWord& word, bool twoColumns);

// How many words each page holds, in list order (greedy: as many as fit the budget, at least one).
std::vector<std::size_t> paginate(const std::vector<double>& heights, bool twoColumns);
// The words of a page of `count` words that go in the left column.
inline std::size_t leftColumnCount(std::size_t count) { return (count + 1) / 2; }

// A part of speech opening a meaning line ("n. "), or empty.
std::string partOfSpeechPrefix(std::string_view line);

// "<title with \ / : * ? " < > | made _>_<mode label>_<单栏|双栏>.pdf"
std::string fileName(const std::string& title, PdfExportMode mode, bool twoColumns);

}  // namespace pdf_layout
}  // namespace vokra
