#include "app/util/spell_normalize.h"

#include "app/util/text.h"

namespace vokra {

namespace {

// The removed characters deleted from an already lower-cased text.
std::string stripRemoved(std::string text) {
  for (const std::string& c : SpellNormalize::removedCharacters()) {
    for (auto at = text.find(c); at != std::string::npos; at = text.find(c, at)) text.erase(at, c.size());
  }
  return text;
}

// The character after ASCII `c`, as UTF-8 (U+0080 after U+007F).
std::string nextCharacter(char c) {
  return c == 0x7F ? std::string("\xC2\x80") : std::string(1, static_cast<char>(c + 1));
}

}  // namespace

// Never destroyed: a search index may still be built on its own thread while the process ends.
const std::vector<std::string>& SpellNormalize::removedCharacters() {
  static const auto* chars =
      new std::vector<std::string>{" ", ".", "-", "'", "/", "(", ")", ",", "?", "!", "\u2019", "\u00A0"};
  return *chars;
}

std::string SpellNormalize::normalize(std::string_view text) { return stripRemoved(text::toLower(text)); }

std::string SpellNormalize::asciiForm(std::string_view text) { return stripRemoved(text::asciiLower(text)); }

std::string SpellNormalize::normalized(std::string_view column) {
  std::string sql = "lower(" + std::string(column) + ")";
  for (const std::string& c : removedCharacters()) {
    // The only quote among the characters is doubled inside the literal.
    sql = "replace(" + sql + ", '" + (c == "'" ? std::string("''") : c) + "', '')";
  }
  return sql;
}

SqlCondition SpellNormalize::equalityCondition(std::string_view column, std::string_view text) {
  return condition(column, text, false);
}

SqlCondition SpellNormalize::prefixCondition(std::string_view column, std::string_view text) {
  return condition(column, text, true);
}

std::vector<SqlCondition> SpellNormalize::ranges(std::string_view column, std::string_view norm) {
  const std::string col(column);
  std::vector<SqlCondition> out = {{col + " < 'A'", {}}, {col + " > 'Z' AND " + col + " < 'a'", {}}, {col + " > 'z'", {}}};
  const auto first = static_cast<unsigned char>(norm.front());
  if (first > 127) return out;
  const char lower = static_cast<char>(first);
  const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
  for (char c : upper == lower ? std::string{lower} : std::string{lower, upper}) {
    out.push_back({col + " >= ? AND " + col + " < ?", {std::string(1, c), nextCharacter(c)}});
  }
  return out;
}

SqlCondition SpellNormalize::exactTest(std::string_view column, std::string_view norm, bool prefix) {
  // A value without any removed character normalises to its lower-case form, which LIKE (ASCII
  // case-insensitive, as lower() is ASCII-only) compares directly; only the others pay for the
  // normalising expression.
  const std::string col(column);
  const std::string pattern = text::escapeLike(norm) + (prefix ? "%" : "");
  std::string anyRemoved = "*[";
  for (const std::string& c : removedCharacters())
    if (c != "-") anyRemoved += c;
  anyRemoved += "-]*";
  const std::string like = " LIKE ?" + std::string(text::kLikeEscapeClause);
  const std::string test = prefix ? like : " = ?";
  return {"(" + col + like + " OR (" + col + " GLOB ? AND " + normalized(col) + test + "))",
          {pattern, anyRemoved, prefix ? pattern : std::string(norm)}};
}

SqlCondition SpellNormalize::condition(std::string_view column, std::string_view text, bool prefix) {
  // SQLite's lower() maps ASCII letters only; the bound text is lowered the same way so that a stored
  // spelling with a non-ASCII capital still equals itself.
  const std::string norm = asciiForm(text);
  if (norm.empty()) return {"0", {}};
  SqlCondition out{"(", {}};
  const auto rs = ranges(column, norm);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    out.sql += (i ? " OR (" : "(") + rs[i].sql + ")";
    out.params.insert(out.params.end(), rs[i].params.begin(), rs[i].params.end());
  }
  const SqlCondition exact = exactTest(column, norm, prefix);
  out.sql += ") AND " + exact.sql;
  out.params.insert(out.params.end(), exact.params.begin(), exact.params.end());
  return out;
}

std::vector<SqlCondition> SpellNormalize::prefixConditionsByRange(std::string_view column, std::string_view text) {
  const std::string norm = asciiForm(text);
  if (norm.empty()) return {};
  const SqlCondition exact = exactTest(column, norm, true);
  std::vector<SqlCondition> out = ranges(column, norm);
  for (SqlCondition& r : out) {
    r.sql += " AND " + exact.sql;
    r.params.insert(r.params.end(), exact.params.begin(), exact.params.end());
  }
  return out;
}

}  // namespace vokra
