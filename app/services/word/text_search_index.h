#pragma once
// One text column of a table in memory, for the search box: which rows equal, begin with or contain a
// text, in the order of the SQL the index stands in for, without scanning the table at each keystroke.
// Texts compare as SQLite's LIKE does: ASCII letters without case, every other character exactly;
// equality is exact.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}

namespace vokra {

class TextSearchIndex {
 public:
  struct Row {
    std::string id;
    std::string text;
  };
  // The ids of the first rows of each pattern, at most the limit each, in row order.
  struct Matches {
    std::vector<std::string> equal;
    std::vector<std::string> prefix;
    std::vector<std::string> contains;
  };

  // A second form of each text, for prefixes that compare that form (e.g. spellings without hyphens).
  using Normalizer = std::string (*)(std::string_view);

  // Over rows already in search order.
  explicit TextSearchIndex(std::vector<Row> rows, Normalizer normalizer = nullptr);
  // The ids and texts of `table` where the text is not null, in `order`: e.g. "meaning_items",
  // "word_id", "meaning", "\"popularity\", rowid".
  static TextSearchIndex load(SQLite::Database& connection, const std::string& table, const std::string& idColumn,
                              const std::string& textColumn, const std::string& order,
                              Normalizer normalizer = nullptr);

  Matches match(std::string_view text, std::size_t limit) const;
  // The first rows that contain the text but do not begin with it.
  std::vector<std::string> inside(std::string_view text, std::size_t limit) const;
  // The first rows whose normalised text begins with `normalized` (already in that form); none without
  // a normaliser. Normalising may only remove characters and fold ASCII letters.
  std::vector<std::string> normalizedPrefix(const std::string& normalized, std::size_t limit) const;
  std::size_t size() const { return _ids.size(); }

 private:
  // The rows holding every character of the folded text (a superset of the matches), or null for none.
  const std::vector<std::uint32_t>* candidates(const std::string& folded) const;

  std::vector<std::string> _ids;     // per row
  std::vector<std::string> _folded;  // per row: the text with ASCII letters lower-cased
  std::vector<std::string> _normalized;  // per row, with a normaliser
  std::unordered_map<std::string, std::vector<std::uint32_t>> _byText;     // exact text → rows
  std::unordered_map<char32_t, std::vector<std::uint32_t>> _byCharacter;  // folded character → rows
};

}  // namespace vokra
