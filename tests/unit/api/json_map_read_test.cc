// The lenient readers of raw status maps: each kind of value, and the defaults for missing keys,
// wrong kinds and a value that is not a map.
#include "app/api/json_map_read.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using nlohmann::json;

TEST(JsonMapRead, EachReaderTakesOnlyItsKindAndFallsBackOtherwise) {
  const json map = json::parse(R"({"int": 7, "big": 9007199254740993, "float": 3.9, "neg": -2.5, "text": "好",
                                   "numText": "5", "yes": true, "no": false, "one": 1, "trueText": "true",
                                   "list": [1, 2], "null": null, "obj": {}})");
  struct IntCase {
    const char* key;
    std::int64_t expected;
  };
  for (const auto& c : {IntCase{"int", 7}, IntCase{"big", 9007199254740993}, IntCase{"float", 3}, IntCase{"neg", -2},
                        IntCase{"numText", -1}, IntCase{"null", -1}, IntCase{"missing", -1}, IntCase{"yes", -1}}) {
    EXPECT_EQ(JsonMapRead::truncatedInteger(map, c.key, -1), c.expected) << c.key;
  }
  EXPECT_EQ(JsonMapRead::text(map, "text"), "好");
  EXPECT_EQ(JsonMapRead::text(map, "int", "默认"), "默认");
  EXPECT_EQ(JsonMapRead::text(map, "missing"), "");
  EXPECT_TRUE(JsonMapRead::isTrue(map, "yes"));
  for (const char* key : {"no", "one", "trueText", "null", "missing"}) EXPECT_FALSE(JsonMapRead::isTrue(map, key)) << key;
  EXPECT_EQ(JsonMapRead::list(map, "list"), json::array({1, 2}));
  EXPECT_EQ(JsonMapRead::list(map, "obj"), json::array());
  // Not a map at all.
  EXPECT_EQ(JsonMapRead::truncatedInteger(json::array({1}), "int", 4), 4);
  EXPECT_FALSE(JsonMapRead::isTrue(json(nullptr), "yes"));
}

}  // namespace
}  // namespace vokra
