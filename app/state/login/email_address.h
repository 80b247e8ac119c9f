#pragma once
// The e-mail address of a login or a binding: the characters a field refuses, the address as it is
// sent, and the checks it must pass, each with the text the learner reads when it fails.

#include <optional>
#include <string>
#include <string_view>

namespace vokra {

// White space of any kind (as a regular expression's \s knows it), the six-per-em space and the
// zero-width space: a field never takes them and an address never carries them.
bool isRefusedInEmail(char32_t c);
// The text without the refused characters.
std::string stripRefusedEmailChars(std::string_view text);

// The syntax check of an address: a dot-atom local part of at most 64 bytes (no leading, trailing or
// doubled dot), "@", and a domain of two or more labels of 1 to 63 letters, digits and hyphens that
// neither begin nor end with a hyphen; at most 254 bytes in all. Quoted local parts and address
// literals are not taken.
bool isValidEmailAddress(std::string_view address);

inline constexpr const char* kEmailEmpty = "请输入邮箱";
inline constexpr const char* kEmailMalformed = "邮箱格式不正确，请检查";
inline constexpr const char* kEmailInvalid = "请输入有效的邮箱地址";

// The checks, in order, of an address already stripped: empty, then the plain ASCII form (letters,
// digits, "_", "-" and "." before the "@"; labels of letters, digits, "_" and "-" after it, the last
// one of 2 to 63 characters), then the syntax check. The first failure's text; none when it passes.
std::optional<std::string> emailValidationError(std::string_view address);

}  // namespace vokra
