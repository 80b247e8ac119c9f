#pragma once
// Small text helpers shared by every layer. Text is UTF-8; invalid bytes are handled, never thrown on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra::text {

// Trims Unicode white space (and U+0085, U+FEFF) at both ends. Invalid UTF-8 loses ASCII white space only.
std::string trim(std::string_view text);
// Trims ASCII white space at the end only.
std::string trimEnd(std::string_view text);

bool contains(std::string_view text, std::string_view part);
// Equal after Unicode lower-casing.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// Pure ASCII.
bool isAscii(std::string_view text);
// The first letter or character that is not punctuation, upper-cased, by grapheme clusters; the
// fallback for no text or only blanks.
std::string initialOf(std::optional<std::string_view> text, std::string_view fallback = "U");
// Well-formed UTF-8 (a NUL byte counts as malformed).
bool isUtf8(std::string_view text);

// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string validUtf8(std::string_view text);
// Unicode case mapping (invalid bytes become U+FFFD first).
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
// A-Z lowered, every other byte kept (as SQLite's lower() does); byte positions stay the same.
std::string asciiLower(std::string_view text);

// Backslash, "%" and "_" escaped with a backslash, for a LIKE pattern with ESCAPE '\'.
std::string escapeLike(std::string_view text);
// The clause that goes after `LIKE ?` when the pattern was escaped by escapeLike.
inline constexpr std::string_view kLikeEscapeClause = " ESCAPE '\\'";

std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The whole text as a decimal integer (an optional sign, then digits only); none otherwise.
std::optional<std::int64_t> parseInteger(std::string_view text);

// The decimal digits with "," between groups of three from the right: 12345 → "12,345".
std::string formatNumber(std::int64_t n);

// The pieces between runs of Unicode white space; no empty pieces.
std::vector<std::string> splitWhitespace(std::string_view text);

// The text's code points and UTF-16 code units (invalid bytes become U+FFFD first).
std::u32string toCodePoints(std::string_view text);
inline std::size_t codePointCount(std::string_view text) { return toCodePoints(text).size(); }
// A-Z or a-z.
constexpr bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
std::u16string toUtf16(std::string_view text);
// Appends one code point in UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// At most `maxBytes` bytes, cut at a character boundary, with "…" appended when anything was cut.
std::string truncate(std::string_view text, std::size_t maxBytes);

}  // namespace vokra::text
