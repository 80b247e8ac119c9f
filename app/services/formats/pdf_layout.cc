/*
 * Plans the document without drawing it: cleans up meanings, estimates row heights, splits them
 * into pages and names the file. meaningLines serves both the estimate and the drawn markup, which
 * keeps the two in step. Heights come from character counts instead of font metrics, so paginate
 * works on approximations.
 */
#include "app/services/formats/pdf_layout.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "app/util/text.h"

namespace vokra {

PdfModeLabels pdfModeLabels(PdfExportMode mode) {
  switch (mode) {
    case PdfExportMode::spellDictation:
      return {"拼写默写自测本", "拼写默写"};
    case PdfExportMode::meaningDictation:
      return {"释义记忆自测本", "释义默写"};
    case PdfExportMode::classic:
      break;
  }
  return {"中英对照表", "中英对照"};
}

namespace pdf_layout {

namespace {

// Needs i inside the text. len is set only on a match: one byte for the ASCII form, three for the
// full-width one in UTF-8.
bool isSemicolon(std::string_view s, std::size_t i, std::size_t* len) {
  if (s[i] == ';') return *len = 1, true;
  if (s.substr(i, 3) == "；") return *len = 3, true;
  return false;
}

bool isComma(std::string_view s, std::size_t i, std::size_t* len) {
  if (s[i] == ',') return *len = 1, true;
  if (s.substr(i, 3) == "，") return *len = 3, true;
  return false;
}

}  // namespace

std::string formatMeaning(std::string_view text) {
  if (text.empty()) return {};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 0;
    if (isSemicolon(text, i, &len) || isComma(text, i, &len)) {
      // The kind is fixed by the first separator, so a run of one kind collapses while a mixed run
      // keeps one of each: "a;;b,c" becomes "a； b， c".
      const bool semicolon = isSemicolon(text, i, &len);
      while (i < text.size() && (semicolon ? isSemicolon(text, i, &len) : isComma(text, i, &len))) i += len;
      out += semicolon ? "； " : "， ";
    } else {
      out += text[i++];
    }
  }
  return text::trim(out);
}

std::vector<std::string> meaningLines(std::string_view text) {
  const std::string formatted = formatMeaning(text);
  std::vector<std::string> lines;
  if (formatted.empty()) return lines;
  std::size_t start = 0;
  // Lines beyond the cap are dropped, and blank ones count towards it although callers skip them.
  while (lines.size() < kMaxMeaningLines) {
    const auto end = formatted.find('\n', start);
    lines.push_back(formatted.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

double estimateWordHeight(const PdfExportWord& word, bool twoColumns) {
  const double base = twoColumns ? 28 : 32;
  const double perLine = twoColumns ? 10.5 : 29;
  int lines = 0;
  for (const auto& line : meaningLines(word.meanings)) {
    if (text::trim(line).empty()) continue;
    double width = 0;
    // Stepping by character trusts the lead byte, so a truncated sequence could carry the pointer
    // past the terminator.
    const std::string valid = text::validUtf8(line);
    for (const char* p = valid.c_str(); *p; p = g_utf8_next_char(p)) width += g_utf8_get_char(p) > 127 ? 1 : 0.5;
    // Width is counted in full-width characters, ASCII as half. In two columns 22 Chinese
    // characters give 22 / 10.5, rounded up to 3 lines, and a height of 28 + 2 * 8 = 44.
    lines += width > perLine ? static_cast<int>(std::ceil(width / perLine)) : 1;
  }
  if (lines == 0) return base;
  lines = std::min(lines, twoColumns ? 6 : 12);
  return base + (lines - 1) * 8;
}

// Grows each page word by word until it exceeds the budget. Two columns are summed afresh for each
// k because the split moves with it. A word too tall for the budget still gets a page, so the loop
// always advances.
std::vector<std::size_t> paginate(const std::vector<double>& heights, bool twoColumns) {
  const double budget = pageBudget(twoColumns);
  std::vector<std::size_t> pages;
  std::size_t begin = 0;
  while (begin < heights.size()) {
    std::size_t k = 1;
    for (; begin + k <= heights.size(); ++k) {
      double height = 0;
      if (twoColumns) {
        const std::size_t left = leftColumnCount(k);
        double l = 0, r = 0;
        for (std::size_t i = 0; i < k; ++i) (i < left ? l : r) += heights[begin + i];
        height = std::max(l, r);
      } else {
        for (std::size_t i = 0; i < k; ++i) height += heights[begin + i];
      }
      if (height > budget) break;
    }
    // Past the end without exceeding: all that remain; otherwise the k-1 that fit, at least one.
    const std::size_t count = begin + k > heights.size() ? heights.size() - begin : std::max<std::size_t>(k - 1, 1);
    pages.push_back(count);
    begin += count;
  }
  return pages;
}

std::string partOfSpeechPrefix(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && g_ascii_isalpha(line[i])) ++i;
  if (i == 0 || i >= line.size() || line[i] != '.') return {};
  ++i;
  // \s: any white space, Unicode blanks included.
  while (i < line.size()) {
    const char* p = line.data() + i;
    // Invalid or cut-off bytes yield a value that is not a space, ending the loop before it steps
    // past the line.
    if (!g_unichar_isspace(g_utf8_get_char_validated(p, static_cast<gssize>(line.size() - i)))) break;
    i = static_cast<std::size_t>(g_utf8_next_char(p) - line.data());
  }
  return std::string(line.substr(0, i));
}

// Replacing separators keeps the title a single path component: "a/b" in classic mode gives
// "a_b_中英对照_单栏.pdf".
std::string fileName(const std::string& title, PdfExportMode mode, bool twoColumns) {
  std::string cleaned = title;
  for (char& c : cleaned)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  return cleaned + "_" + pdfModeLabels(mode).fileLabel + "_" + (twoColumns ? "双栏" : "单栏") + ".pdf";
}

}  // namespace pdf_layout
}  // namespace vokra
