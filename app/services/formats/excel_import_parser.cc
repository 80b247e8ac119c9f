/*
 * Turns the rows of a sheet into word entries. ExcelColumnDetector first assigns columns to roles,
 * by header names within the first three rows or else by the contents of up to thirty rows, and
 * ExcelRowParser reads the rows with that mapping. A repeated or unusable spelling is marked, not
 * dropped, and a repeat also adds its meaning to the first entry of that spelling. Cell text is
 * made valid UTF-8 before the character helpers walk it, because the GLib calls they use require
 * that.
 */
#include "app/services/formats/excel_import_parser.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <string_view>

#include "app/util/text.h"

namespace vokra {

namespace {

struct RoleAliases {
  const char* key;
  std::vector<std::string> aliases;
};

// Roles and aliases in the order they are tried; an alias is written as its key (no spaces, no separators).
const std::vector<RoleAliases>& roleAliases() {
  // An alias must be lower case too, since aliasKeyOf lowers the cell before it compares.
  static const std::vector<RoleAliases> roles = {
      {"spell", {"单词", "英文", "拼写", "词条", "词汇", "英文单词", "单词拼写", "word", "words", "spell", "spelling",
                 "english", "term", "vocabulary", "entry"}},
      {"meaning", {"释义", "中文", "意思", "含义", "解释", "翻译", "词义", "中文释义", "注释", "meaning", "definition",
                   "chinese", "translation", "def", "explanation"}},
      {"pos", {"词性", "词类", "词性标注", "属性", "pos", "partofspeech", "type"}},
      {"unit", {"单元", "章节", "课", "课时", "模块", "unit", "chapter", "lesson", "section", "module"}},
  };
  return roles;
}

// Calls f(character, its bytes) for each character of valid UTF-8 text.
template <typename F>
void forEachChar(std::string_view s, F&& f) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    // The step is taken from the lead byte alone, so a sequence cut short at the end would carry
    // `p` past `end`; hence the need for valid text.
    const char* next = g_utf8_next_char(p);
    f(g_utf8_get_char(p), std::string_view(p, static_cast<std::size_t>(next - p)));
    p = next;
  }
}

// "ice \t cream" becomes "ice cream". A run at either end would leave one blank, so the parser
// trims first.
std::string collapseWhitespace(std::string_view s) {
  std::string out;
  bool inRun = false;
  forEachChar(s, [&](gunichar c, std::string_view bytes) {
    if (g_unichar_isspace(c)) {
      if (!inRun) out += ' ';
      inRun = true;
    } else {
      out += bytes;
      inRun = false;
    }
  });
  return out;
}

bool hasCjk(std::string_view s) {
  bool found = false;
  // The range is the block of CJK unified ideographs; Chinese punctuation and Japanese kana do not
  // count.
  forEachChar(s, [&](gunichar c, std::string_view) { found = found || (c >= 0x4E00 && c <= 0x9FFF); });
  return found;
}

// A role without a column and a row too short for it both give empty text, so the parser needs no
// check for either.
std::string cellAt(const SheetRow& row, const std::optional<int>& column) {
  if (!column || *column < 0 || static_cast<std::size_t>(*column) >= row.size()) return {};
  return text::validUtf8(row[static_cast<std::size_t>(*column)]);
}

// Runs of line breaks and semicolons become one ";", none at either end.
std::string normalizeMeaning(std::string_view cell) {
  std::string out;
  bool inRun = false;
  forEachChar(cell, [&](gunichar c, std::string_view bytes) {
    // 0xFF1B is the full-width semicolon. "苹果；\n苹果树;" first becomes "苹果;苹果树;" and, with the ends
    // stripped below, "苹果;苹果树".
    if (c == '\r' || c == '\n' || c == ';' || c == 0xFF1B) {
      if (!inRun) out += ';';
      inRun = true;
    } else {
      out += bytes;
      inRun = false;
    }
  });
  const auto b = out.find_first_not_of(';');
  if (b == std::string::npos) return {};
  return text::trim(std::string_view(out).substr(b, out.find_last_not_of(';') - b + 1));
}

std::size_t skipWhitespace(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char* p = s.data() + i;
    if (!g_unichar_isspace(g_utf8_get_char(p))) break;
    i = static_cast<std::size_t>(g_utf8_next_char(p) - s.data());
  }
  return i;
}

// "n. 苹果" with the part of speech "n." is just "苹果".
std::string stripRedundantPartOfSpeech(const std::string& meaning, const std::string& partOfSpeech) {
  if (meaning.empty() || partOfSpeech.empty()) return meaning;
  std::string bare = partOfSpeech;
  bare.erase(std::remove(bare.begin(), bare.end(), '.'), bare.end());
  bare = text::trim(bare);
  if (bare.empty()) return meaning;
  std::size_t i = skipWhitespace(meaning, 0);
  if (meaning.compare(i, bare.size(), bare) != 0) return meaning;
  i += bare.size();
  if (i < meaning.size() && meaning[i] == '.') ++i;
  i = skipWhitespace(meaning, i);
  return text::trim(std::string_view(meaning).substr(i));
}

// Replaces each bracketed part ("[ˈæpl]") by a blank.
std::string stripSpellNoise(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto open = s.find('[', i);
    const auto close = open == std::string::npos ? std::string::npos : s.find(']', open + 1);
    if (close == std::string::npos) break;
    out.append(s, i, open - i);
    out += ' ';
    i = close + 1;
  }
  out.append(s, std::min(i, s.size()));
  return out;
}

// Text that parseInteger cannot read and negative numbers both give 0.
std::int64_t parseUnit(const std::string& cell) {
  return std::max<std::int64_t>(0, text::parseInteger(text::trim(cell)).value_or(0));
}

struct HeaderMatch {
  int rowIndex = 0;
  std::map<std::string, int> columns;
};

// Only a row with a spelling column can be the header, and among those the one with the most roles
// wins, the earlier on a tie. A title row "单词" has one role and loses to a next row "单词", "释义",
// "单元" with three.
std::optional<HeaderMatch> detectHeader(const SheetRows& rows) {
  std::optional<HeaderMatch> match;
  for (std::size_t r = 0; r < std::min<std::size_t>(3, rows.size()); ++r) {
    HeaderMatch candidate{static_cast<int>(r), {}};
    // emplace keeps the column found first when two cells name the same role.
    for (const auto& cell : rows[r].cells())
      if (auto key = ExcelColumnDetector::aliasKeyOf(*cell.text)) candidate.columns.emplace(*key, static_cast<int>(cell.column));
    if (!candidate.columns.contains("spell")) continue;
    if (!match || candidate.columns.size() > match->columns.size()) match = std::move(candidate);
  }
  return match;
}

std::optional<int> bestColumn(const std::vector<int>& counts, const std::vector<int>& nonEmpty,
                              std::optional<int> excluded) {
  std::optional<int> best;
  for (std::size_t c = 0; c < counts.size(); ++c) {
    if (excluded == static_cast<int>(c) || nonEmpty[c] == 0 || counts[c] == 0) continue;
    // At least half of a column's filled cells must match: of 10 filled, 5 are enough (10 < 10 is
    // false) and 4 are not (8 < 10).
    if (counts[c] * 2 < nonEmpty[c]) continue;
    // The strict comparison keeps the leftmost column on a tie.
    if (!best || counts[c] > counts[static_cast<std::size_t>(*best)]) best = static_cast<int>(c);
  }
  return best;
}

// Sets only the spelling and the meaning, and no header row, so parsing begins with the sheet's
// first row.
ExcelColumnMapping detectByContent(const SheetRows& rows) {
  const std::size_t sample = std::min<std::size_t>(30, rows.size());
  std::size_t width = 0;
  for (std::size_t r = 0; r < sample; ++r) width = std::max(width, rows[r].size());
  if (width == 0) return {};
  std::vector<int> nonEmpty(width), english(width), cjk(width);
  for (std::size_t r = 0; r < sample; ++r) {
    // A column without a cell counts as an empty one: it adds to none of the counts.
    for (const auto& [c, value] : rows[r].cells()) {
      const std::string cell = text::validUtf8(*value);
      if (!text::trim(cell).empty()) ++nonEmpty[c];
      if (isEnglishSpell(cell)) ++english[c];
      if (hasCjk(cell)) ++cjk[c];
    }
  }
  ExcelColumnMapping mapping;
  mapping.spell = bestColumn(english, nonEmpty, std::nullopt);
  // Leaves out the spelling column, which could qualify here as well when half its cells are
  // English and half Chinese.
  mapping.meaning = bestColumn(cjk, nonEmpty, mapping.spell);
  return mapping;
}

std::optional<int> column(const std::map<std::string, int>& columns, const char* key) {
  const auto it = columns.find(key);
  return it == columns.end() ? std::nullopt : std::optional<int>(it->second);
}

}  // namespace

// Tests bytes against ASCII whatever the locale: "o'clock" and "well-known" pass, while "café" and
// "3D" fail.
bool isEnglishSpell(const std::string& s) {
  if (s.empty() || !g_ascii_isalpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return g_ascii_isalpha(c) || c == '\'' || c == ' ' || c == '-' || c == '.';
  });
}

namespace {

// The meaning of a spelling's first entry as the later rows of that spelling add theirs: its distinct
// trimmed pieces, in order of first appearance. Each merge looks only at the new pieces, so the rows
// of one spelling merge in linear time however many there are.
class MeaningMerge {
 public:
  void add(std::string& meaning, std::string_view extra) {
    // Returning before the split leaves an entry that never receives an extra meaning exactly as
    // it was read.
    if (extra.empty()) return;
    if (!_started) {
      // The entry's own meaning is split and cleaned at its first merge, not before.
      const std::string own = std::exchange(meaning, std::string());
      _started = true;
      addPieces(meaning, own);
    }
    addPieces(meaning, extra);
  }

 private:
  // Adding "苹果; 果实" to "苹果;苹果树" gives "苹果;苹果树;果实". `all` must not be a view of `meaning`, which
  // grows in the loop; that is why add moves the entry's own text out first.
  void addPieces(std::string& meaning, std::string_view all) {
    std::size_t start = 0;
    while (start <= all.size()) {
      auto end = all.find(';', start);
      if (end == std::string_view::npos) end = all.size();
      std::string piece = text::trim(all.substr(start, end - start));
      if (!piece.empty() && _seen.insert(piece).second) {
        if (!meaning.empty()) meaning += ';';
        meaning += piece;
      }
      start = end + 1;
    }
  }

  bool _started = false;
  std::unordered_set<std::string> _seen;
};

}  // namespace

// Starts a new merge on each call and so splits the whole meaning again; parse keeps one
// MeaningMerge per spelling instead.
void ExcelImportRow::mergeMeaning(const std::string& extra) { MeaningMerge().add(meaning, extra); }

// " Part_of Speech*" is reduced to "partofspeech" and gives "pos". The whole key must equal an
// alias, so a longer sentence containing one does not match. 0xFF1A is the full-width colon.
std::optional<std::string> ExcelColumnDetector::aliasKeyOf(const std::string& cell) {
  std::string key;
  forEachChar(text::toLower(text::trim(text::validUtf8(cell))), [&](gunichar c, std::string_view bytes) {
    if (g_unichar_isspace(c) || c == '_' || c == '-' || c == ':' || c == 0xFF1A || c == '*') return;
    key += bytes;
  });
  if (key.empty()) return std::nullopt;
  for (const auto& role : roleAliases()) {
    for (const auto& alias : role.aliases)
      if (alias == key) return std::string(role.key);
  }
  return std::nullopt;
}

ExcelColumnMapping ExcelColumnDetector::detect(const SheetRows& rows) {
  const auto header = detectHeader(rows);
  if (!header) return detectByContent(rows);
  return ExcelColumnMapping{column(header->columns, "spell"), column(header->columns, "meaning"),
                            column(header->columns, "pos"), column(header->columns, "unit"), header->rowIndex};
}

std::vector<ExcelImportRow> ExcelRowParser::parse(const SheetRows& rows, const ExcelColumnMapping& mapping) {
  std::vector<ExcelImportRow> entries;
  if (!mapping.spell) return entries;
  struct FirstEntry {
    // An index rather than a pointer, because `entries` reallocates as it grows.
    std::size_t index;
    MeaningMerge merge;
  };
  std::unordered_map<std::string, FirstEntry> firstByKey;
  // A header at index 1 makes index 2 the first data row; rows above the header are skipped with
  // it.
  const std::size_t first = mapping.headerRow ? static_cast<std::size_t>(std::max(*mapping.headerRow + 1, 0)) : 0;
  for (std::size_t i = first; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ExcelImportRow entry;
    // Counted from 1 over the whole sheet, header included: the row after a header at index 0 is
    // number 2.
    entry.rowNumber = static_cast<int>(i + 1);
    // Must be read before the meaning, which is stripped of it on the next step.
    entry.partOfSpeech = text::trim(cellAt(row, mapping.partOfSpeech));
    entry.meaning = stripRedundantPartOfSpeech(normalizeMeaning(cellAt(row, mapping.meaning)), entry.partOfSpeech);
    entry.unit = parseUnit(cellAt(row, mapping.unit));
    const std::string spellCell = text::trim(cellAt(row, mapping.spell));
    // A row with only a part of speech or a unit is dropped here. One with a meaning but no
    // spelling goes on and is kept as invalid.
    if (spellCell.empty() && entry.meaning.empty()) continue;
    const std::string cleaned = text::trim(stripSpellNoise(spellCell));
    if (!cleaned.empty() && isEnglishSpell(cleaned)) {
      entry.spell = collapseWhitespace(cleaned);
      // The key ignores case, so "Apple" and "apple" are one spelling, while each entry shows its
      // own form.
      const std::string key = text::toLower(entry.spell);
      if (const auto it = firstByKey.find(key); it != firstByKey.end()) {
        it->second.merge.add(entries[it->second.index].meaning, entry.meaning);
        entry.status = ExcelRowStatus::duplicate;
      } else {
        // The entry is pushed at the end of the loop body, so the present size is the index it
        // will get.
        firstByKey.emplace(key, FirstEntry{entries.size(), {}});
      }
    } else {
      // Keeps the trimmed cell as it stands, bracketed parts included.
      entry.spell = spellCell;
      entry.status = ExcelRowStatus::invalid;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Counts raw rows, so a header uses up one of them. A sheet of exactly kMaxImportRows is not cut,
// and `cut` may be null.
SheetRows limitImportRows(SheetRows rows, bool* cut) {
  const bool tooMany = rows.size() > kMaxImportRows;
  if (tooMany) rows.resize(kMaxImportRows);
  if (cut) *cut = tooMany;
  return rows;
}

}  // namespace vokra
