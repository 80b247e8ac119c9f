#pragma once
// One normalised form of a spelling, so that "e-mail", "E-Mail" and "e mail" find the same headword:
// lower-cased, with spaces and the usual punctuation of headwords removed. Also turns that form into
// conditions on a text column of SQLite, whose texts are always bound as parameters.

#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// A boolean SQL expression and the text parameters its "?" markers take, in order.
struct SqlCondition {
  std::string sql;
  std::vector<std::string> params;
};

class SpellNormalize {
 public:
  // The characters removed: space . - ' / ( ) , ? ! ’ and the no-break space.
  static const std::vector<std::string>& removedCharacters();

  // Lower-cased, then every removed character deleted.
  static std::string normalize(std::string_view text);
  // The form the SQL conditions compare: ASCII letters lower-cased (as SQLite's lower()), then every
  // removed character deleted.
  static std::string asciiForm(std::string_view text);
  // The same form computed by SQLite: lower() of the column wrapped in one replace() per character.
  static std::string normalized(std::string_view column);

  // The stored value's normalised form equals (starts with) the text's. An empty normalised text
  // matches nothing. A range pre-filter on the raw column (values outside the letters, and the first
  // letter in both cases) lets an index on the column narrow the scan. In the prefix test "%" and "_"
  // of the text match themselves.
  static SqlCondition equalityCondition(std::string_view column, std::string_view text);
  static SqlCondition prefixCondition(std::string_view column, std::string_view text);
  // The prefix condition as one condition per pre-filter range (the ranges may overlap); together they
  // hold for the same values. Each can be read in the column's index order and stop early. Empty for
  // an empty normalised text.
  static std::vector<SqlCondition> prefixConditionsByRange(std::string_view column, std::string_view text);

 private:
  // The pre-filter's ranges on the raw column.
  static std::vector<SqlCondition> ranges(std::string_view column, std::string_view normalizedText);
  // The exact test on the normalised form; `prefix`: starts with, else equals.
  static SqlCondition exactTest(std::string_view column, std::string_view normalizedText, bool prefix);
  static SqlCondition condition(std::string_view column, std::string_view text, bool prefix);
};

}  // namespace vokra
