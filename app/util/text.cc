/*
 * Trims, splits, converts, escapes and formats UTF-8 strings, largely on top of GLib. Functions
 * that walk or map characters first pass the input through validUtf8, since GLib's decoding calls
 * need well-formed text; trim switches to a byte-wise path instead, and helpers such as asciiLower
 * and escapeLike work on bytes throughout. Strings that GLib allocates come back through
 * takeGString. Apart from the punctuation list, built on its first use, nothing is kept between
 * calls.
 */
#include "app/util/text.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "app/util/grapheme.h"

namespace vokra::text {

namespace {

constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// U+0085 and U+FEFF are named because GLib's space test does not count them; splitWhitespace uses
// that test alone and so does not split at them.
bool isTrimmedSpace(gunichar c) { return g_unichar_isspace(c) || c == 0x85 || c == 0xFEFF; }

bool isValid(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

// Takes ownership of a GLib string: copies it up to its terminating NUL and frees it, with null
// becoming an empty string.
std::string takeGString(gchar* p) {
  std::string out = p ? p : "";
  g_free(p);
  return out;
}

// The 66 characters initialOf skips.
const std::vector<std::string>& initialPunctuation() {
  static const std::vector<std::string> set = {
      "《", "》", "〈", "〉", "（", "）", "(", ")", "[", "]", "【", "】", "〔", "〕", "{", "}", "「",
      "」", "『", "』", "\"", "'", "“", "”", "‘", "’", "‹", "›", "«", "»", "…", "—", "-", "_",
      "+", "=", "|", "\\", "/", "~", "`", "!", "@", "#", "$", "%", "^", "&", "*", "•", "·", ",",
      ".", ":", ";", "?", "！", "￥", "、", "；", "：", "？", " ", "\t", "\n", "\r",
  };
  return set;
}

}  // namespace

std::string trim(std::string_view text) {
  if (!isValid(text)) {
    const auto b = text.find_first_not_of(kAsciiSpace);
    if (b == std::string_view::npos) return {};
    return std::string(text.substr(b, text.find_last_not_of(kAsciiSpace) - b + 1));
  }
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && isTrimmedSpace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back one whole character at a time. For text of blanks alone the first loop has already
  // moved begin to end, so this one does not run.
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !isTrimmedSpace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string trimEnd(std::string_view text) {
  const auto e = text.find_last_not_of(kAsciiSpace);
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return toLower(a) == toLower(b); }

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c > 0x7F) return false;
  return true;
}

bool isUtf8(std::string_view text) { return isValid(text); }

std::string validUtf8(std::string_view text) {
  if (isValid(text)) return std::string(text);
  return takeGString(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

// Case mapping may change the byte length, so offsets into the input do not carry over to the
// result.
std::string toLower(std::string_view text) {
  const std::string s = validUtf8(text);
  return takeGString(g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size())));
}

std::string toUpper(std::string_view text) {
  const std::string s = validUtf8(text);
  return takeGString(g_utf8_strup(s.c_str(), static_cast<gssize>(s.size())));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string escapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped too, or one in the text would act on the character after it: "5%\"
    // becomes "5\%\\".
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::vector<std::string> splitWhitespace(std::string_view text) {
  const std::string s = validUtf8(text);
  std::vector<std::string> pieces;
  std::string piece;
  for (const char *p = s.data(), *end = p + s.size(); p < end;) {
    const char* next = g_utf8_next_char(p);
    if (g_unichar_isspace(g_utf8_get_char(p))) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is cleared before the next piece.
      piece.clear();
    } else {
      piece.append(p, next);
    }
    p = next;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::u32string toCodePoints(std::string_view text) {
  const std::string s = validUtf8(text);
  std::u32string out;
  out.reserve(s.size());
  for (const char *p = s.data(), *end = p + s.size(); p < end; p = g_utf8_next_char(p))
    out.push_back(static_cast<char32_t>(g_utf8_get_char(p)));
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  for (char32_t c : toCodePoints(text)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Code points above U+FFFF become a surrogate pair, ten bits in each half: U+1F600 leaves
      // 0xF600, which gives 0xD83D and 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  char buf[6];
  const gint n = g_unichar_to_utf8(static_cast<gunichar>(codePoint), buf);
  out.append(buf, static_cast<std::size_t>(n));
}

// The ellipsis comes on top of maxBytes. For "aéb" and 2, byte 2 is the second half of "é", so the
// cut moves back to 1 and the result is "a…".
std::string truncate(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t cut = maxBytes;
  // Back off continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  // from_chars takes a minus but no plus, so a plus is removed here; without the second test "+-5"
  // would pass as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number outside 64 bits sets ec, and trailing characters, as in "12a", leave end short of the
  // text's end.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::string formatNumber(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = (n < 0) ? 1 : 0;
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when a multiple of three digits remains, though not before the
    // first: -1234567 becomes "-1,234,567", and -123 stays "-123".
    if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string initialOf(std::optional<std::string_view> text, std::string_view fallback) {
  if (!text) return std::string(fallback);
  const std::string trimmed = trim(*text);
  if (trimmed.empty()) return std::string(fallback);
  const auto clusters = splitGraphemes(trimmed);
  const auto& punctuation = initialPunctuation();
  for (const std::string& c : clusters) {
    if (std::find(punctuation.begin(), punctuation.end(), c) != punctuation.end()) continue;
    if (!trim(c).empty()) return toUpper(c);
  }
  // Text of punctuation alone still gives its first character: "***" yields "*".
  return clusters.empty() ? std::string(fallback) : toUpper(clusters.front());
}

}  // namespace vokra::text
