// The digests against published test vectors.
#include "app/util/digest.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

TEST(Sha256, PublishedVectorsInLowerCaseHex) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(sha256Hex(c.input), c.digest);
  }
  // Bytes are bytes: a NUL inside does not end the input.
  EXPECT_NE(sha256Hex(std::string("a\0b", 3)), sha256Hex("a"));
}

TEST(Digests, AreLowerCaseHexOfTheBytes) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("词书"), "def3dbb6ce4c000e2b699ff9a1f9946d");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The whole text, not up to its first NUL byte.
  EXPECT_NE(md5Hex(std::string("a\0b", 3)), md5Hex("a"));
}

}  // namespace
}  // namespace vokra
