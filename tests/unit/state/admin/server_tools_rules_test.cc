// The pure rules of the exception log, the system parameters and the page viewer: the client, user
// and time texts of an exception record, the parameter search, and the viewer's table and search.
#include <gtest/gtest.h>

#include "app/state/admin/page_viewer_routes.h"
#include "app/state/admin/server_exception_log_state.h"
#include "app/state/admin/system_settings_state.h"

namespace vokra {
namespace {

using nlohmann::json;

// The record fields are taken by value, so adding the id and the error type never touches the
// case's own JSON. Both keys are written last and would replace a case's own values for them.
// Whatever else a case leaves out stays absent, which is how the tests below reach the fallback
// texts.
SysErrorVo sysError(json fields) {
  fields["id"] = "e1";
  fields["errorType"] = "CLIENT_CRASH";
  return SysErrorVo::fromJson(fields);
}

// A part counts only when it is present and not empty, so a missing clientVersion and an empty one
// give the same label. The separator " · " appears only between two real parts: "linux" and "108"
// give "linux · 版本 108", while "108" alone gives "版本 108" with no leading dot.
TEST(SysErrorTextsTest, TheClientLabelJoinsThePartsThatArePresent) {
  struct Case {
    const char* name;
    json fields;
    const char* label;
  };
  const Case cases[] = {
      {"neither", json::object(), "服务端自身 / 未上报"},
      {"an empty type, no version", {{"clientType", ""}}, "服务端自身 / 未上报"},
      {"both empty", {{"clientType", ""}, {"clientVersion", ""}}, "服务端自身 / 未上报"},
      {"only the version", {{"clientVersion", "108"}}, "版本 108"},
      {"an empty type and a version", {{"clientType", ""}, {"clientVersion", "108"}}, "版本 108"},
      {"only the type", {{"clientType", "linux"}}, "linux"},
      {"the type and an empty version", {{"clientType", "linux"}, {"clientVersion", ""}}, "linux"},
      {"both", {{"clientType", "linux"}, {"clientVersion", "108"}}, "linux · 版本 108"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServerExceptionLogState::clientLabel(sysError(c.fields)), c.label);
  }
}

// The two texts fall back differently. The card shows one value: the nickname, else the id, else
// the guest text. The dialog always shows a name and an id in brackets, each with its own
// placeholder, so id 42 without a nickname reads "42" on the card but "未知 (42)" in the dialog.
TEST(SysErrorTextsTest, TheUserIsTheNicknameElseTheIdAndTheDialogNamesBoth) {
  struct Case {
    const char* name;
    json fields;
    const char* card;
    const char* dialog;
  };
  const Case cases[] = {
      {"an id without a nickname", {{"userId", "42"}}, "42", "未知 (42)"},
      {"neither", json::object(), "未登录/游客", "未知 (未登录)"},
      {"both", {{"userId", "42"}, {"nickName", "小嘟"}}, "小嘟", "小嘟 (42)"},
      {"a nickname without an id", {{"nickName", "小嘟"}}, "小嘟", "小嘟 (未登录)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = sysError(c.fields);
    EXPECT_EQ(ServerExceptionLogState::userText(record), c.card);
    EXPECT_EQ(ServerExceptionLogState::linkedUserText(record), c.dialog);
  }
}

// The ellipsis follows the third line directly, without a line break, and only when some text
// comes after that line. "l1\n\n\nl4" has the lines l1, empty, empty and l4, so the first three
// give "l1\n\n" and the hidden l4 adds the "…". Windows line ends in a cut text come out as plain
// "\n".
TEST(SysErrorTextsTest, TheCardShowsThreeLinesOfContextAndAnEllipsisWhenMoreFollow) {
  struct Case {
    const char* details;
    const char* card;
  };
  const Case cases[] = {
      {"one line", "one line"},
      {"l1\nl2\nl3", "l1\nl2\nl3"},
      {"l1\nl2\nl3\nl4", "l1\nl2\nl3…"},
      {"l1\nl2\nl3\nl4\nl5\nl6", "l1\nl2\nl3…"},
      {"l1\r\nl2\r\nl3\r\nl4", "l1\nl2\nl3…"},
      {"l1\nl2\nl3\n\n", "l1\nl2\nl3"},   // nothing is hidden after the third line
      {"l1\n\n\nl4", "l1\n\n…"},           // empty lines count as lines
      {"", ""},
  };
  for (const auto& c : cases) {
    // The rows have no name, so the input text itself marks the failing one.
    SCOPED_TRACE(c.details);
    EXPECT_EQ(ServerExceptionLogState::contextPreview(c.details), c.card);
  }
}

TEST(SysErrorTextsTest, TimesAreLocalWithTwoDigitFieldsAndAPlainYear) {
  EXPECT_EQ(ServerExceptionLogState::formatDateTime(std::nullopt), "--");
  EXPECT_EQ(ServerExceptionLogState::formatDateTime(DateTime::local(2024, 3, 5, 7, 4, 9)), "2024-03-05 07:04:09");
  // The 999 milliseconds are dropped, not rounded: rounding would show second 59 here.
  EXPECT_EQ(ServerExceptionLogState::formatDateTime(DateTime::local(2024, 12, 31, 23, 59, 58, 999)),
            "2024-12-31 23:59:58");
  // The year is not padded to four digits, while month, day and time fields always take two.
  EXPECT_EQ(ServerExceptionLogState::formatDateTime(DateTime::local(987, 1, 2, 0, 0, 0)), "987-01-02 00:00:00");
  // A UTC time is shown at the same instant in local time.
  const auto utc = DateTime::utc(2024, 3, 5, 7, 4, 9);
  // The expected text is built from the converted local fields instead of a fixed string, so the
  // check holds in whatever time zone the machine runs.
  const auto local = utc.toLocal();
  EXPECT_EQ(ServerExceptionLogState::formatDateTime(utc),
            ServerExceptionLogState::formatDateTime(DateTime::local(local.year(), local.month(), local.day(),
                                                                    local.hour(), local.minute(), local.second())));
  // Without a time the record still decodes.
  EXPECT_FALSE(sysError(json::object()).createTime.has_value());
}

TEST(SysParamSearchTest, MatchesTheNameOrAPresentCommentIgnoringCase) {
  // Passing nullopt leaves the comment key out, while "" writes a comment that is present but
  // empty; the cases need both. The value is "30" in every record, so the search for "30" can show
  // that values are not looked at.
  const auto param = [](const char* name, std::optional<const char*> comment) {
    json j{{"paramName", name}, {"paramValue", "30"}};
    if (comment) j["comment"] = *comment;
    return SysParamVo::fromJson(j);
  };
  struct Case {
    const char* name;
    SysParamVo param;
    const char* search;
    bool shown;
  };
  // The match is plain containment, so "out_m" is found across the underscore of "max_timeout_ms".
  // The search text is used as typed: "timeout " with its trailing space does not match the name
  // "timeout".
  const Case cases[] = {
      {"an upper-case search finds a lower-case name", param("timeout", std::nullopt), "TIMEOUT", true},
      {"and a comment holding it", param("conn.limit", "Connection Timeout"), "TIMEOUT", true},
      {"inside the name", param("max_timeout_ms", std::nullopt), "out_m", true},
      {"an empty search shows all", param("x", std::nullopt), "", true},
      {"no comment, no match", param("limit", std::nullopt), "timeout", false},
      {"an empty comment holds nothing", param("limit", ""), "timeout", false},
      {"the value is not searched", param("limit", "上限"), "30", false},
      {"a Chinese comment", param("limit", "每日上限"), "上限", true},
      {"the search is not trimmed", param("timeout", std::nullopt), "timeout ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemSettingsState::matches(c.param, c.search), c.shown);
  }
}

// Row order is kept, so comparing the result with a list of paths checks both which rows were kept
// and their order.
std::vector<std::string> routePaths(const std::vector<PageRouteInfo>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

TEST(PageViewerRoutesTest, TheTableHoldsTheTwentySixRowsInOrder) {
  const auto& rows = pageViewerRoutes();
  // This has to stop the test on a mismatch, because the checks below index row 15 and use the
  // first and last rows. Adding or removing a route means changing the count, and a route placed
  // earlier also moves "/finish".
  ASSERT_EQ(rows.size(), 26u);
  // The icon is copied from the row under test, so this comparison really checks only the path and
  // the title.
  EXPECT_EQ(rows.front(), (PageRouteInfo{"/test", "测试页面", rows.front().icon}));
  EXPECT_EQ(rows[15].path, "/finish");
  EXPECT_EQ(rows[15].title, "完成页");
  EXPECT_EQ(rows.back().path, "/admin");
  EXPECT_EQ(rows.back().title, "系统管理");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_FALSE(r.icon.empty());
    // A row counts itself, so exactly one match means that no other row has the same path.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const PageRouteInfo& o) { return o.path == r.path; }), 1);
  }
}

TEST(PageViewerRoutesTest, TheQueryKeepsRowsWhosePathOrTitleHoldsItIgnoringCaseInTableOrder) {
  struct Case {
    const char* query;
    std::vector<std::string> paths;
  };
  // Spaces in the query matter. "AI " drops the two rows matched inside words, and since the path
  // "/ai_activation" has no space after "ai", that match must come from its title. A single space
  // is a real query that keeps two rows; only the empty one, checked after the loop, keeps all 26.
  const Case cases[] = {
      {"admin", {"/admin"}},
      // Inside words too: "em(ai)l" and "det(ai)l".
      {"AI", {"/email_login", "/word_detail", "/ai_activation", "/ai_diagnostic"}},
      {"AI ", {"/ai_activation", "/ai_diagnostic"}},
      {"单词", {"/word_list", "/word_detail", "/kivo", "/word_lists"}},
      {"/WORD_LIST", {"/word_list", "/word_lists"}},
      {"nothing like it", {}},
      {" ", {"/ai_activation", "/ai_diagnostic"}},
  };
  for (const auto& c : cases) {
    // The quotes make a trailing or lone space visible in the failure message.
    SCOPED_TRACE(std::string("\"") + c.query + "\"");
    EXPECT_EQ(routePaths(filterPageRoutes(pageViewerRoutes(), c.query)), c.paths);
  }
  EXPECT_EQ(filterPageRoutes(pageViewerRoutes(), "").size(), 26u);
}

}  // namespace
}  // namespace vokra
