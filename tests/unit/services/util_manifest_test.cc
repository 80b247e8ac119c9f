// The scalar keys of the build manifest that the start-up reads.
#include <gtest/gtest.h>

#include "app/services/util.h"

using namespace vokra;

namespace {

// Keys match as a whole and only unindented: "version" doesn't pick up version_name, and
// build_number is 42, not the nested 7. Quotes and a trailing comment are removed. A key without a
// value reads the same as a missing one.
TEST(UtilManifestValue, TopLevelScalarsOnly) {
  const std::string manifest =
      "# comment: 9\n"
      "version: \"1.4.2\"  # the release\n"
      "version_name: wrong\n"
      "build_number: 42\n"
      "empty:\n"
      "quoted: 'a b'\n"
      "changes:\n"
      "  - build_number: 7\n"
      "  nested: x\n";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  for (const auto& c : {Case{"version", "1.4.2"}, Case{"build_number", "42"}, Case{"quoted", "a b"},
                        Case{"empty", std::nullopt}, Case{"nested", std::nullopt}, Case{"missing", std::nullopt},
                        Case{"comment", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Util::manifestValue(manifest, c.key), c.value);
  }
  // A list item is kept as plain text even if it looks like a key, and the indented line without a
  // dash is no item.
  EXPECT_EQ(Util::parseChangesFromManifest(manifest), (std::vector<std::string>{"build_number: 7"}));
}

}  // namespace
