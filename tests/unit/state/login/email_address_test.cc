// The e-mail checks of the logins: each failing address gets the text of the first check it fails,
// real addresses (long top-level domains included) pass, and the refused characters are stripped by
// code point.
#include "app/state/login/email_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vokra {
namespace {

TEST(EmailAddress, EachAddressFailsTheFirstCheckItDoesNotPass) {
  struct Case {
    std::string address;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"", kEmailEmpty},
      {"a@b", kEmailMalformed},           // no top-level label
      {"a@x.c", kEmailMalformed},         // a one-letter top-level label
      {"张三@x.com", kEmailMalformed},     // not ASCII
      {"a@例子.com", kEmailMalformed},
      {"a+b@x.com", kEmailMalformed},     // only letters, digits, "_", "-" and "." before the "@"
      {"a@@x.com", kEmailMalformed},
      {"a@x..com", kEmailMalformed},      // an empty label
      {"a..b@x.com", kEmailInvalid},      // the form takes it, the syntax check does not
      {".a@x.com", kEmailInvalid},
      {"a.@x.com", kEmailInvalid},
      {"a@-x.com", kEmailInvalid},        // a label begins with a hyphen
      {"a@x-.com", kEmailInvalid},
      {"a@x_y.com", kEmailInvalid},       // no underscore in a host name
      {"a@x.co-", kEmailInvalid},
      {"a@" + std::string(64, 'x') + ".com", kEmailInvalid},  // a label of 64
      {std::string(65, 'a') + "@x.com", kEmailInvalid},       // a local part of 65
      {"a.b@x.com", std::nullopt},
      {"x@mail.example.museum", std::nullopt},  // a long top-level domain is a real address
      {"first.last_1-2@sub.mail.online", std::nullopt},
      {"a@x.cn", std::nullopt},
      {"a@" + std::string(63, 'x') + ".com", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(emailValidationError(c.address), c.error);
  }
}

TEST(EmailAddress, RefusedCharactersAreStrippedByCodePoint) {
  struct Case {
    const char* text;
    const char* stripped;
  };
  const Case cases[] = {
      {"a\u200B @x.com", "a@x.com"},
      {" a@x.com\t\n", "a@x.com"},
      {"a\u2006b\u3000c\u00A0d\uFEFF@x.com", "abcd@x.com"},
      {"张三 @例子.com", "张三@例子.com"},  // other characters stay, for the checks to refuse
      {"\u200C", "\u200C"},                // a zero-width non-joiner is no space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stripRefusedEmailChars(c.text), c.stripped);
  }
  EXPECT_TRUE(isRefusedInEmail(U'\u2006'));
  EXPECT_TRUE(isRefusedInEmail(U'\u200B'));
  EXPECT_FALSE(isRefusedInEmail(U'@'));
}

}  // namespace
}  // namespace vokra
