/*
 * Cleans and checks e-mail addresses. Text is decoded to code points and rid of refused
 * characters; the checks then work on bytes and expect that cleaning to have been done by the
 * caller. emailValidationError goes from the cheapest test to the strictest and stops at the first
 * failure, so a field gets one message at a time.
 */
#include "app/state/login/email_address.h"

#include <regex>

#include "app/util/text.h"

namespace vokra {

namespace {

bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

bool isDomainLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool isRefusedInEmail(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
    case 0x200B:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;  // the typographic spaces, U+2006 among them
  }
}

std::string stripRefusedEmailChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works on code points because most refused characters take several UTF-8 bytes: U+3000 is
  // three, and dropping single bytes would leave broken text.
  for (char32_t c : text::toCodePoints(text))
    if (!isRefusedInEmail(c)) text::appendUtf8(out, c);
  return out;
}

bool isValidEmailAddress(std::string_view address) {
  if (address.size() > 254) return false;
  const auto at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
  for (size_t i = 0; i < local.size(); ++i) {
    if (local[i] == '.') {
      if (local[i + 1] == '.') return false;  // the last byte is no dot, so i + 1 is inside
    } else if (!isAtext(local[i])) {
      return false;
    }
  }
  int labels = 0;
  for (size_t start = 0;;) {
    const auto dot = domain.find('.', start);
    // An empty label fails here, which covers an empty domain, a doubled dot and a trailing one:
    // "a.com." leaves a last label of no characters.
    if (!isDomainLabel(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

std::optional<std::string> emailValidationError(std::string_view address) {
  if (address.empty()) return kEmailEmpty;
  static const std::regex form(R"(^[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\.)+[A-Za-z0-9_-]{2,63}$)");
  if (!std::regex_match(address.begin(), address.end(), form)) return kEmailMalformed;
  if (!isValidEmailAddress(address)) return kEmailInvalid;
  return std::nullopt;
}

}  // namespace vokra
