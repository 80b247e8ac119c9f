/*
 * Checks how client failures become posts to /reportSysError.do and what limits their number. A
 * fixture test runs each report to its end against a fake server, then reads the received forms
 * and the session's log. The quota, the clock offset and the Global values outlive a test, so
 * SetUp resets the first two, TearDown clears the offset, user and scene, and a test that changes
 * the version puts it back itself. The last test needs no server: it checks the crash texts and
 * the scene summary.
 */
#include <gtest/gtest.h>

#include "app/global.h"
#include "app/util/app_clock.h"
#include "app/services/client_error_reporter.h"
#include "app/util/date_utils.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using namespace std::chrono_literals;

namespace {

class ClientErrorReports : public testing::Test {
 protected:
  void SetUp() override {
    // Several tests report under the same kind, so without this reset the slots used by one would
    // be missing in the next.
    resetClientReportQuotaForTesting();
    server->on("POST", "/reportSysError.do", FakeReply::result(nullptr));
    // 10:00 of a business day, whatever the real time is.
    const auto now = DateTime::now();
    // The business day starts at 03:00, so seven hours later is 10:00. At a real 01:00 the day
    // began yesterday, and the offset is minus 15 hours. This keeps a test from crossing the day
    // change halfway and getting a fresh quota.
    const auto tenToday = DateUtils::businessDayStart(now).add(std::chrono::hours(7));
    AppClock::setOffsetForTesting(tenToday.difference(now));
  }
  void TearDown() override {
    AppClock::setOffsetForTesting({});
    Global::currentUserId.reset();
    setReportSceneProvider({});
    setCurrentHomeTabLabel(std::nullopt);
  }
  // Takes the kind first, while reportClientFailure takes the details first; all are strings, so a
  // mix-up would compile. It waits for the report to end, so posts() can be read right after.
  void report(const std::string& kind, const std::string& scene, const std::string& details = "boom") {
    runUntilComplete(reportClientFailure(details, kind, scene));
  }
  size_t posts() const { return server->requestsTo("/reportSysError.do").size(); }
  // Adds to the present offset, so the clock moves on from the 10:00 set in SetUp and not from
  // real time.
  void shiftClockBy(std::chrono::microseconds d) { AppClock::setOffsetForTesting(AppClock::offset() + d); }

  // Held by pointer so that a test can destroy the server early. The session is built on *server
  // and must stay declared after it.
  std::unique_ptr<FakeAppServer> server = std::make_unique<FakeAppServer>();
  std::unique_ptr<FakeServerSession> session = std::make_unique<FakeServerSession>(*server);
};

TEST_F(ClientErrorReports, TenScenesPerKindPerBusinessDayAndEachSceneOnce) {
  // Eleven different scenes: ten are posted and the eleventh meets the limit, which is logged.
  for (int i = 1; i <= 11; ++i) report("CLIENT_DB_ERROR", "scene " + std::to_string(i));
  EXPECT_EQ(posts(), 10u);
  EXPECT_TRUE(session->logged(LogLevel::debug, "📊 [SysError] 分类 CLIENT_DB_ERROR 本业务日上报已达上限，跳过: scene 11"));

  // Another kind has its own count, so this one passes although the first kind is full: 10 + 1 =
  // 11 posts.
  report("CLIENT_AUDIO_ERROR", "音频播放失败(单词/例句发音)");
  report("CLIENT_AUDIO_ERROR", "音频播放失败(单词/例句发音)");  // same key: dropped without a log line
  EXPECT_EQ(posts(), 11u);
  size_t quotaLines = 0;
  for (const auto& e : session->logs()) quotaLines += e.message.find("已达上限") != std::string::npos;
  EXPECT_EQ(quotaLines, 1u);

  // At 03:00 the day changes: every kind passes again, even yesterday's scene.
  const auto now = AppClock::now();
  // The extra second puts the clock safely past the boundary, about 17 hours after 10:00. Two more
  // reports then pass: 11 + 2 = 13.
  shiftClockBy(DateUtils::businessDayEnd(now).difference(now) + std::chrono::seconds(1));
  report("CLIENT_DB_ERROR", "scene 1");
  report("CLIENT_AUDIO_ERROR", "音频播放失败(单词/例句发音)");
  EXPECT_EQ(posts(), 13u);
}

TEST_F(ClientErrorReports, TheFormCarriesExactlyTheReportFields) {
  Global::buildNumber = "1024";
  report("CLIENT_CRASH", "Zone 未捕获异常", "Bad state\n#0 main");
  Global::currentUserId = "u1";
  report("CLIENT_CRASH", "平台/异步错误", "x");
  Global::buildNumber = "NONE";

  auto sent = server->requestsTo("/reportSysError.do");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Compares the whole list, so an added, missing or reordered field fails the test. The scene
  // becomes the first line of the details.
  EXPECT_EQ(sent[0].formFields(), (Fields{{"errorType", "CLIENT_CRASH"},
                                          {"details", "场景=Zone 未捕获异常\nBad state\n#0 main"},
                                          {"clientVersion", "1024"},
                                          {"clientType", "linux"}}));  // nobody logged in: no userId
  EXPECT_EQ(sent[1].formValue("userId"), "u1");
  EXPECT_EQ(sent[1].header("X-Client-Platform"), "Linux");
  EXPECT_TRUE(session->logged(LogLevel::debug, "🚀 [SysError] 已上报服务端: CLIENT_CRASH (linux / 1024)"));
}

TEST_F(ClientErrorReports, TheVersionIsTheBuildNumberElseTheVersionNameElseUnknownToldOnce) {
  struct Case {
    const char* build;
    const char* version;
    const char* sent;
  };
  // An empty string and "NONE" both count as no value, for the build number as for the version
  // name.
  const Case cases[] = {{"1024", "2.1.0", "1024"}, {"", "2.1.0", "2.1.0"}, {"NONE", "2.1.0", "2.1.0"},
                        {"NONE", "NONE", "unknown"}, {"", "", "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.build) + " / " + c.version);
    Global::buildNumber = c.build;
    Global::appVersion = c.version;
    server->clearRequests();
    // The scene is made from the row's values and so differs in each row; a repeated one would be
    // dropped as a duplicate and nothing would be sent.
    report("CLIENT_CRASH", std::string("scene ") + c.build + c.version);
    const auto sent = server->requestsTo("/reportSysError.do");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formValue("clientVersion"), c.sent);
  }
  Global::buildNumber = "NONE";
  Global::appVersion = "NONE";
  size_t told = 0;
  for (const auto& e : session->logs())
    told += e.level == LogLevel::warning && e.message == "获取客户端版本号失败，上报将使用 unknown: 构建清单中没有版本号与构建号";
  EXPECT_EQ(told, 1u) << "two unknown versions, one warning";
}

TEST_F(ClientErrorReports, AStoppedServerOrAnErrorAnswerNeverReachesTheCaller) {
  server->on("POST", "/reportSysError.do", FakeReply::failedResult("ERROR", "服务器繁忙"));
  EXPECT_NO_THROW(report("CLIENT_NETWORK_ERROR", "a"));
  server.reset();  // stopped
  // A new scene, so the report really tries the stopped server and is not dropped as a repeat of
  // "a".
  EXPECT_NO_THROW(report("CLIENT_NETWORK_ERROR", "b"));
  size_t warnings = 0;
  for (const auto& e : session->logs()) {
    // Matches the beginning alone, since the rest of the line may differ between an error answer
    // and a lost connection.
    warnings += e.level == LogLevel::warning && e.message.find("⚠️ [SysError] 上报服务端失败（静默忽略）") == 0;
  }
  EXPECT_EQ(warnings, 2u);
  // The slot of a failed report stays used.
  EXPECT_FALSE(claimClientReportSlot("CLIENT_NETWORK_ERROR", "b"));
}

TEST(ClientErrorTexts, StacksAreCutAtThirtyLinesAndSectionsFollowTheDetails) {
  auto stackOf = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "#" + std::to_string(i) + " frame\n";
    return s;
  };
  const auto error = std::make_exception_ptr(std::runtime_error("bad index"));
  const auto thirty = formatAsyncCrashDetails(error, stackOf(30));
  EXPECT_EQ(thirty.find("行已略"), std::string::npos);
  // "#29 frame" has 9 characters, so the text ends exactly there: no note about cut lines, and the
  // stack's last newline is gone.
  EXPECT_EQ(thirty.rfind("#29 frame"), thirty.size() - 9);
  const auto thirtyOne = formatAsyncCrashDetails(error, stackOf(31));
  // Of 31 lines the first 30 stay and the note counts the one left out.
  EXPECT_NE(thirtyOne.find("#29 frame\n... (1 行已略)"), std::string::npos);
  EXPECT_EQ(thirtyOne.find("#30 frame"), std::string::npos);
  EXPECT_EQ(thirty.find("【异常信息】bad index\n【调用堆栈】\n#0 frame"), 0u);

  setReportSceneProvider([] { return std::string("/index"); });
  setCurrentHomeTabLabel("学习");
  EXPECT_EQ(currentAppSceneSummary(), "/index(学习)");
  engine::FrameworkErrorDetails d;
  d.exceptionText = "overflow";
  d.context = "  while laying out the card  ";
  d.information = {" node A ", "", "node B"};
  // Context and nodes are trimmed and the empty node is dropped. The library line shows the
  // default, as the test sets none.
  EXPECT_EQ(formatFrameworkCrashDetails(d),
            "【当前位置】/index(学习)\n【异常库】widgets library\n【异常信息】overflow\n【诊断上下文】\nwhile laying out "
            "the card\n【结构化诊断树】\nnode A\nnode B");
  // A scene provider that throws must not break the report; the summary is then empty, without the
  // tab label.
  setReportSceneProvider([]() -> std::string { throw std::runtime_error("no router"); });
  EXPECT_EQ(currentAppSceneSummary(), "");
  setReportSceneProvider({});
  setCurrentHomeTabLabel(std::nullopt);
}

}  // namespace
