// A server row's dates made readable before the row is parsed, and the date converter they go through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/global.h"
#include "app/services/sync/server_row_dates.h"
#include "app/util/app_clock.h"
#include "app/util/custom_convert.h"
#include "app/util/date_time.h"
#include "app/util/logger.h"

namespace vokra {
namespace {

using nlohmann::json;

// Checks that createTime and updateTime of a server row become readable text, and which JSON
// values the date converter accepts. The fixture subscribes to the global logger before each test
// and collects warnings, which separates dates replaced silently from those reported as bad. The
// converter tests need no fixture, because there a bad value throws instead of being replaced.
class ServerRowDates : public testing::Test {
 protected:
  void SetUp() override {
    _sub = Global::logger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::warning) warnings.push_back(e.message);
    });
  }
  std::vector<std::string> warnings;

  // The distance is taken as an absolute value, so a time slightly before or after the check
  // passes. Text that does not parse counts as not now.
  static bool isNow(const json& v) {
    if (!v.is_string()) return false;
    auto d = DateTime::tryParse(v.get<std::string>());
    return d && std::llabs(d->difference(AppClock::now()).count()) < 5'000'000;
  }

 private:
  // Members are destroyed in reverse order, so the subscription goes before the vector its
  // callback writes to.
  engine::Subscription _sub;
};

TEST_F(ServerRowDates, RewritesEachKindOfValue) {
  const int64_t ms = 1'709'600'000'123;  // 2024-03-05T01:06:40.123Z
  json row = {{"id", "x"}, {"createTime", ms}, {"updateTime", "2024-03-05 08:09:10"}};
  fixJsonDates(row);
  EXPECT_EQ(row["createTime"], DateTime::fromMillisecondsSinceEpoch(ms).toIso8601String());
  EXPECT_EQ(DateTime::parse(row["createTime"].get<std::string>()).millisecondsSinceEpoch(), ms);
  EXPECT_EQ(row["createTime"].get<std::string>().back(), '3') << "local time, no zone designator";
  EXPECT_EQ(row["updateTime"], "2024-03-05T08:09:10");
  EXPECT_EQ(row["id"], "x");
  EXPECT_TRUE(warnings.empty());

  // An ISO text with a zone stays as it is, and an empty string is neither replaced by now nor
  // reported.
  json kept = {{"createTime", "2024-03-05T08:09:10Z"}, {"updateTime", ""}};
  fixJsonDates(kept);
  EXPECT_EQ(kept["createTime"], "2024-03-05T08:09:10Z");
  EXPECT_EQ(kept["updateTime"], "");

  // Booleans and fractional numbers pass through untouched. The converter would throw on the
  // boolean.
  json other = {{"createTime", true}, {"updateTime", 1.5}};
  fixJsonDates(other);
  EXPECT_EQ(other["createTime"], true);
  EXPECT_EQ(other["updateTime"], 1.5);
}

TEST_F(ServerRowDates, MissingOrBadBecomesNow) {
  // A null and an absent key are treated alike: both become now, without a warning.
  json row = {{"createTime", nullptr}};
  fixJsonDates(row);
  EXPECT_TRUE(isNow(row["createTime"])) << row.dump();
  EXPECT_TRUE(isNow(row["updateTime"])) << row.dump();
  EXPECT_TRUE(warnings.empty());

  // Unreadable text and a number beyond the date range also become now, but each leaves one
  // warning, createTime first.
  json bad = {{"createTime", "yesterday noon"}, {"updateTime", std::numeric_limits<int64_t>::max()}};
  fixJsonDates(bad);
  EXPECT_TRUE(isNow(bad["createTime"])) << bad.dump();
  EXPECT_TRUE(isNow(bad["updateTime"])) << bad.dump();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "⚠️ 日期格式解析失败 (createTime): yesterday noon");
}

TEST(CustomDateConverter, ReadsTextAndMillisecondsOnly) {
  EXPECT_EQ(CustomDateTimeConverter::fromJson(json("2024-03-05T08:09:10.000")), DateTime::local(2024, 3, 5, 8, 9, 10));
  EXPECT_EQ(CustomDateTimeConverter::fromJson(json(0)), DateTime::fromMillisecondsSinceEpoch(0));
  // Zero is a real time, not a missing one, and milliseconds give a local DateTime.
  EXPECT_FALSE(CustomDateTimeConverter::fromJson(json(0)).isUtc());
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json("05.03.2024")), FormatError);
  // Cast to a signed 64-bit integer this value would be -1, a valid time just before the epoch, so
  // it has to be refused by range.
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json(UINT64_MAX)), std::out_of_range);
  try {
    CustomDateTimeConverter::fromJson(json(true));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown json type: boolean (true) for CustomDateTimeConverter");
  }
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json::array({1})), std::invalid_argument);
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json::object()), std::invalid_argument);
  EXPECT_EQ(CustomDateTimeConverter::toJson(DateTime::utc(2024, 3, 5, 8, 9, 10, 1, 2)), "2024-03-05T08:09:10.001002Z");
}

}  // namespace
}  // namespace vokra
