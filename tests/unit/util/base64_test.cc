#include "app/util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vokra {
namespace {

TEST(Base64, DecodesStrictPaddedStandardText) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"+/8=", std::string("\xFB\xFF")},
      {"TWE", std::nullopt},    // padding left out
      {"TQ=", std::nullopt},    // length not a multiple of 4
      {"TW=u", std::nullopt},   // padding in the middle
      {"TQ=A", std::nullopt},
      {"====", std::nullopt},
      {"-_8=", std::nullopt},   // the URL alphabet
      {"TW u", std::nullopt},   // white space
      {"TR==", std::nullopt},   // stray bits before the padding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = base64::decode(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.bytes);
    }
  }
}

}  // namespace
}  // namespace vokra
