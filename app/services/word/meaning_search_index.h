#pragma once
// The meanings of every book in memory, for the search box's meaning stage: which rows equal, begin
// with or contain a text, in the order the database lists them by popularity, without scanning the
// table at each keystroke. Texts compare as SQLite's LIKE does: ASCII letters without case, every other
// character exactly; equality is exact.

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

class MeaningSearchIndex {
 public:
  struct Row {
    std::string wordId;
    std::string meaning;
  };
  // The word ids of the first rows of each pattern, at most the limit each, in row order.
  struct Matches {
    std::vector<std::string> equal;
    std::vector<std::string> prefix;
    std::vector<std::string> contains;
  };

  // Over rows already in search order (popularity ascending, then rowid).
  explicit MeaningSearchIndex(std::vector<Row> rows);
  // The `meaning_items` rows of the connection, in search order.
  static MeaningSearchIndex load(SQLite::Database& connection);
  // The query's order of the rows: the one the SQL fallback uses too.
  static constexpr const char* kRowOrder = "\"popularity\", rowid";

  Matches match(std::string_view text, std::size_t limit) const;
  std::size_t size() const { return _wordIds.size(); }

 private:
  std::vector<std::string> _wordIds;       // per row
  std::vector<std::string> _folded;        // per row: the meaning with ASCII letters lower-cased
  std::unordered_map<std::string, std::vector<std::uint32_t>> _byMeaning;  // exact meaning → rows
  std::unordered_map<char32_t, std::vector<std::uint32_t>> _byCharacter;   // folded character → rows
};

}  // namespace vokra
