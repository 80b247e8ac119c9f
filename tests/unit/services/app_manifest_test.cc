// The build manifest: the scalar keys the start-up reads and the changes list the login shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/app_manifest.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"


using namespace vokra;

namespace {

TEST(AppManifestValue, TopLevelScalarsOnly) {
  // build_number appears again in the list with 7, and version also begins version_name, so only a
  // whole key at the line's start may match.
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
  // A valueless key, an indented one and one found only in a comment give nullopt, as a missing
  // key does.
  for (const auto& c : {Case{"version", "1.4.2"}, Case{"build_number", "42"}, Case{"quoted", "a b"},
                        Case{"empty", std::nullopt}, Case{"nested", std::nullopt}, Case{"missing", std::nullopt},
                        Case{"comment", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(AppManifest::manifestValue(manifest, c.key), c.value);
  }
  // An item that looks like a key and value stays whole.
  EXPECT_EQ(AppManifest::parseChangesFromManifest(manifest), (std::vector<std::string>{"build_number: 7"}));
}

TEST(AppManifestChanges, ParsesTheChangesList) {
  const std::string manifest =
      "name: vokra\n"
      "version: 1.0.0+7\n"
      "notes:\n"
      "  - not this one\n"
      "changes:\n"
      "  - \"修复了同步问题\"\n"
      "\n"
      "  # a comment between items\n"
      "  -   'Single quoted'\n"
      "  - plain item\r\n"
      "  -\n"
      "  - \"\"\n"
      "  - \"unbalanced'\n"
      "build: 7\n"
      "  - after the end\n";
  // Blank and comment lines do not end the list; build does. The bare dash and the empty quotes
  // give no item, and quotes are stripped only when both ends match.
  EXPECT_EQ(AppManifest::parseChangesFromManifest(manifest),
            (std::vector<std::string>{"修复了同步问题", "Single quoted", "plain item", "\"unbalanced'"}));
  EXPECT_TRUE(AppManifest::parseChangesFromManifest("name: x\n").empty());
  // The key may be indented, with a space before its colon, and a tab counts as indentation.
  EXPECT_EQ(AppManifest::parseChangesFromManifest("  changes :\n\t- tab indented\n"), (std::vector<std::string>{"tab indented"}));
  // An item needs its indentation: a dash at the line's start is another key's line and ends the list.
  EXPECT_EQ(AppManifest::parseChangesFromManifest("changes:\n  - one\n- top level\n  - after it\n"),
            (std::vector<std::string>{"one"}));
}

TEST(AppManifestChanges, AppChangesFromFile) {
  test::TempDir dir;
  test::writeFile(dir.file("m.yaml"), "changes:\n  - one\n  - two\n");
  EXPECT_EQ(test::runUntilComplete(AppManifest::getAppChanges(dir.file("m.yaml"))), (std::vector<std::string>{"one", "two"}));
  // A missing file gives an empty list, not an error.
  EXPECT_TRUE(test::runUntilComplete(AppManifest::getAppChanges(dir.file("missing.yaml"))).empty());
}

}  // namespace
