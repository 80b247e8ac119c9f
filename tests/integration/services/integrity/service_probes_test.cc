// The probes of the health check against the fake app server: answers below 500 are reachable, an
// error status or a closed port is an issue with the text cut to 50 characters; speech is absent.

#include "app/services/integrity/service_probes.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::FakeReply;
using test::runUntilComplete;
namespace cat = integrity_category;

TEST(ServiceProbes, TheBackendIsReachableBelowStatus500) {
  test::FakeAppServer server;
  struct Case {
    int status;
    bool issue;
  };
  for (const Case c : {Case{200, false}, Case{404, false}, Case{503, true}}) {
    SCOPED_TRACE(c.status);
    server.on("GET", "/getGameHallData.do", [&](const test::RecordedRequest&) { return FakeReply::withStatus(c.status); });
    IntegrityCheckResult r;
    runUntilComplete(probeBackendServer(r, server.baseUrl()));
    ASSERT_EQ(r.hasIssue(cat::backendServer), c.issue);
    EXPECT_TRUE(r.errors.empty());
    if (!c.issue) continue;
    EXPECT_EQ(r.issues[0].title, "后端服务器连接失败");
    const std::string head = "无法连接到后端服务器: ";
    ASSERT_EQ(r.issues[0].description.rfind(head, 0), 0u);
    EXPECT_LE(g_utf8_strlen(r.issues[0].description.c_str() + head.size(), -1), 50);
  }
  // The probe sends none of the app's own headers.
  for (const auto& req : server.requestsTo("/getGameHallData.do")) EXPECT_FALSE(req.header("X-Client-Platform"));
}

TEST(ServiceProbes, WithoutLocalSpeechTheIssueIsRaised) {
  IntegrityCheckResult r;
  runUntilComplete(probeTtsFunctionality(r, false));
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].title, "TTS不支持");
  IntegrityCheckResult none;
  runUntilComplete(probeTtsFunctionality(none, true));
  EXPECT_FALSE(none.hasIssues());
}

}  // namespace
}  // namespace vokra
