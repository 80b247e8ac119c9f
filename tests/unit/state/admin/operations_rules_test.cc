// The pure rules of the CDN and cloud-resource screens and of the chips: which refresh a submission
// makes of the two texts, the colours of amounts and package states, the rows and tiles read from the
// server's objects, the package list read from its text, and the multi-select toggle.
#include <gtest/gtest.h>

#include "app/state/admin/aliyun_resource_management_state.h"
#include "app/state/admin/cdn_management_state.h"
#include "app/state/admin/chip_selection.h"

namespace vokra {
namespace {

using nlohmann::json;

// Covers the plan as a whole: it yields a notice, an error or the requests, and in these cases
// never two of them together. One bad line, in either text, rejects the entire submission, so good
// files are not sent when a directory is wrong.
TEST(CdnRefreshPlanTest, ChecksEveryLineFilesFirstAndSubmitsTheTextsAsTyped) {
  struct Case {
    const char* name;
    const char* files;
    const char* dirs;
    // "info" is the notice that there is nothing to submit, "error" names the first bad line. Both
    // stay empty when requests are made.
    std::optional<std::string> info, error;
    std::vector<CdnRefreshRequest> requests;
  };
  const std::string fileError = "文件URL必须以http://或https://开头: ";
  const std::string dirError = "目录URL必须以http://或https://开头: ";
  const Case cases[] = {
      {"both empty", "", "", "请先配置需要刷新的URL", {}, {}},
      {"only white space", " \n\t\n ", "\n", "请先配置需要刷新的URL", {}, {}},
      {"a capital scheme", "HTTPS://x", "", {}, fileError + "HTTPS://x", {}},
      {"no scheme, trimmed in the message", "https://a/1.jpg\n  cdn.example/2.jpg  ", "", {}, fileError + "cdn.example/2.jpg", {}},
      {"leading spaces pass", " https://a", "", {}, {}, {{"https://a", "File"}}},
      {"a bad directory stops good files", "https://a/1.jpg", "https://a/img/\nftp://a/x/", {}, dirError + "ftp://a/x/", {}},
      {"a bad file line is found before a bad directory", "x", "y", {}, fileError + "x", {}},
      {"only directories", "", "https://a/img/", {}, {}, {{"https://a/img/", "Directory"}}},
      {"a directory without its slash passes", "", "http://a/img", {}, {}, {{"http://a/img", "Directory"}}},
      {"blank lines inside are kept, the ends trimmed",
       "\n https://a/1.jpg\n\n  \nhttps://a/2.jpg \n",
       "http://a/img/",
       {},
       {},
       {{"https://a/1.jpg\n\n  \nhttps://a/2.jpg", "File"}, {"http://a/img/", "Directory"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = planCdnRefresh(c.files, c.dirs);
    EXPECT_EQ(plan.info, c.info);
    EXPECT_EQ(plan.error, c.error);
    // There is at most one request per kind, files before directories. Each carries its whole text
    // with only the outer white space trimmed, not one request per line.
    EXPECT_EQ(plan.requests, c.requests);
  }
}

// Red takes the single dash, a number below zero or the literal text NaN. A text that does not
// parse as a number, such as "abc", "-abc" or "12.5元", stays green. "-0" is green because it is
// not less than zero, and "-1e999" is red although it is beyond the range of a double.
TEST(CloudResourceRulesTest, AmountsAreRedWhenMissingNegativeOrNotANumber) {
  const std::pair<const char*, ResourceTone> cases[] = {
      {"-", ResourceTone::red},         {"-500.00", ResourceTone::red},   {"0", ResourceTone::green},
      {"12.50", ResourceTone::green},   {"abc", ResourceTone::green},     {"", ResourceTone::green},
      {"-0.01", ResourceTone::red},     {"-0", ResourceTone::green},      {" -3 ", ResourceTone::red},
      {"1e3", ResourceTone::green},     {"-2.5E2", ResourceTone::red},    {"NaN", ResourceTone::red},
      {"-Infinity", ResourceTone::red}, {"Infinity", ResourceTone::green}, {"-1e999", ResourceTone::red},
      {"0x-5", ResourceTone::green},    {"-abc", ResourceTone::green},    {"12.5元", ResourceTone::green},
  };
  for (const auto& [amount, tone] : cases) {
    SCOPED_TRACE(amount);
    EXPECT_EQ(amountTone(amount), tone);
  }
}

// The rules look for a word inside the status and respect case: "NotActive" is green because it
// contains "Active", while "active" matches nothing and falls to orange. "Expired/Active" holds
// both words and comes out green, so the green rule has to be tried before the red one.
TEST(CloudResourceRulesTest, StatusColoursTakeTheFirstMatchingRule) {
  const std::pair<const char*, ResourceTone> cases[] = {
      {"Active", ResourceTone::green},       {"有效", ResourceTone::green},       {"Expired", ResourceTone::red},
      {"已过期", ResourceTone::red},         {"冻结", ResourceTone::orange},      {"有效但即将过期", ResourceTone::green},
      {"active", ResourceTone::orange},      {"EXPIRED", ResourceTone::orange},   {"", ResourceTone::orange},
      {"NotActive", ResourceTone::green},    {"Expired/Active", ResourceTone::green},
  };
  for (const auto& [status, tone] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(packageStatusTone(status), tone);
  }
}

// There are always three rows in a fixed order, and the one currency of the answer is repeated in
// each. A missing amount keeps its row and shows a dash.
TEST(CloudResourceRulesTest, BalanceRowsFallBackToADashAndTheDefaultCurrency) {
  EXPECT_EQ(balanceRows(json{{"availableAmount", "12.50"}, {"availableCashAmount", "0"}, {"creditAmount", "-500.00"},
                             {"currency", "USD"}}),
            (std::vector<BalanceRow>{{"可用余额", "12.50", "USD"}, {"可用现金", "0", "USD"}, {"信用额度", "-500.00", "USD"}}));
  EXPECT_EQ(balanceRows(json{{"availableAmount", "3"}}),
            (std::vector<BalanceRow>{{"可用余额", "3", "CNY"}, {"可用现金", "-", "CNY"}, {"信用额度", "-", "CNY"}}));
  // Values that are not texts: a number as written, anything else as absent.
  EXPECT_EQ(balanceRows(json{{"availableAmount", 12.5}, {"availableCashAmount", nullptr}, {"creditAmount", true},
                             {"currency", 7}}),
            (std::vector<BalanceRow>{{"可用余额", "12.5", "CNY"}, {"可用现金", "-", "CNY"}, {"信用额度", "-", "CNY"}}));
}

// A tile reads its three fields independently, and the tone comes from the status text shown.
TEST(CloudResourceRulesTest, PackageTilesShowTheirFieldsOrTheirPlaceholders) {
  EXPECT_EQ(packageTile(json{{"InstanceName", "CDN流量包"}, {"ExpiryTime", "2025-12-31T00:00Z"}, {"Status", "Active"}}),
            (ResourcePackageTile{"CDN流量包", "有效期至: 2025-12-31T00:00Z", "Active", ResourceTone::green}));
  EXPECT_EQ(packageTile(json::object()), (ResourcePackageTile{"未知资源包", "有效期至: -", "-", ResourceTone::orange}));
  // A numeric expiry is shown as its digits and is not turned into a date.
  EXPECT_EQ(packageTile(json{{"ExpiryTime", 1767139200000}, {"Status", "已过期"}}),
            (ResourcePackageTile{"未知资源包", "有效期至: 1767139200000", "已过期", ResourceTone::red}));
  // An empty status is kept as it is and only an absent one becomes "-". Both end up orange. A
  // null expiry counts as absent.
  EXPECT_EQ(packageTile(json{{"ExpiryTime", nullptr}, {"Status", ""}}),
            (ResourcePackageTile{"未知资源包", "有效期至: -", "", ResourceTone::orange}));
}

// The list sits two levels down, at Instances then Instance, and either level can have the wrong
// kind. That gives warnings and no packages rather than an exception, so the caller can still draw
// an empty list.
TEST(CloudResourceRulesTest, ThePackageTextMustHoldAnInstanceListInsideAnInstancesObject) {
  const auto ok = parseResourcePackages(R"({"Instances":{"Instance":[{"InstanceName":"a"},{"InstanceName":"b"}]}})");
  ASSERT_EQ(ok.packages.size(), 2u);
  EXPECT_EQ(ok.packages[1]["InstanceName"], "b");
  EXPECT_TRUE(ok.warnings.empty());

  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> warnings;
    // Defaults to 0, so only the case that keeps a package has to state a number.
    size_t packages = 0;
  };
  // A wrong outer level adds a second warning with the complete data; a wrong inner level gives
  // one warning only. A bad element costs just itself: "a" survives next to the skipped "b".
  const Case cases[] = {
      {"no Instances", R"({"Total":0})",
       {"资源包数据格式错误: Instances 不是 Map 类型，实际类型: null", R"(完整数据: {"Total":0})"}},
      {"Instances a list", R"({"Instances":[]})",
       {"资源包数据格式错误: Instances 不是 Map 类型，实际类型: array", R"(完整数据: {"Instances":[]})"}},
      {"no Instance", R"({"Instances":{}})", {"资源包数据格式错误: Instance 不是 List 类型，实际类型: null"}},
      {"Instance an object", R"({"Instances":{"Instance":{"InstanceName":"a"}}})",
       {"资源包数据格式错误: Instance 不是 List 类型，实际类型: object"}},
      {"an element that is no object is skipped", R"({"Instances":{"Instance":[{"InstanceName":"a"},"b"]}})",
       {"资源包数据格式错误: 跳过不是 Map 类型的资源包，实际类型: string"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseResourcePackages(c.text);
    EXPECT_EQ(parsed.warnings, c.warnings);
    EXPECT_EQ(parsed.packages.size(), c.packages);
  }
  // A text that is not JSON, or whose top level is not an object, throws instead of warning, so
  // callers have to handle both ways of failing.
  EXPECT_ANY_THROW(parseResourcePackages("not json"));
  EXPECT_ANY_THROW(parseResourcePackages("[1,2]"));
}

// The order of selection is kept: a new key goes to the end, and removing "h1" from the middle
// leaves "h2" and "h3" in their places.
TEST(ChipSelectionTest, ATapAppendsAnUnselectedKeyAndRemovesASelectedOne) {
  EXPECT_EQ(toggledSelection({}, "h1"), std::vector<std::string>{"h1"});
  EXPECT_EQ(toggledSelection({"h2", "h1"}, "h3"), (std::vector<std::string>{"h2", "h1", "h3"}));
  EXPECT_EQ(toggledSelection({"h2", "h1", "h3"}, "h1"), (std::vector<std::string>{"h2", "h3"}));
}

}  // namespace
}  // namespace vokra
