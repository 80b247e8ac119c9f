// The transport trusts one origin: redirects that leave it, or that would carry a body again, fail the
// call with the redirect answer and send nothing to their target; answers have a size bound.
#include <gtest/gtest.h>

#include "app/api/api.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;

namespace {

// The session makes server the origin of the API clients, while elsewhere exists to show by its
// request count whether a redirect led a call away. Both are declared before the session.
class HttpRedirects : public testing::Test {
 protected:
  // A REST call that must fail with an HttpError.
  HttpError failureOf(RestCall call) {
    try {
      runUntilComplete(Api::client()->callJson(std::move(call)));
    } catch (const HttpError& e) {
      return e;
    }
    // ADD_FAILURE records the failure and goes on, because an ASSERT cannot be used in a function
    // that returns a value. The error returned after it is a filler that lets the caller finish
    // its checks.
    ADD_FAILURE() << "the call did not fail with an HttpError";
    return HttpError(HttpErrorKind::unknown, "", "");
  }

  FakeAppServer server;
  // Another address on the loopback net, as another host would be.
  FakeAppServer elsewhere{"127.0.0.2", 0};
  FakeServerSession session{server};
};

TEST_F(HttpRedirects, ARedirectOutOfTheOriginOrOfABodyFailsAndReachesNothingThere) {
  // The redirect targets would all answer with success, so a redirect that was followed would end
  // as a completed call and not as some other error.
  elsewhere.on("POST", "/syncUserDb2Back.do", FakeReply::result(true));
  elsewhere.on("GET", "/getUserDbLogsFromVersion.do", FakeReply::result(json::array()));
  server.on("GET", "/getUserDbLogsFromVersion.do", FakeReply::result(json::array()));
  // This address and the next one keep the host and change one other part, the port or the scheme.
  // Either is enough to make it another origin.
  const std::string sameHostOtherPort = "http://127.0.0.1:" + std::to_string(elsewhere.port());
  const std::string sameAddressOtherScheme = "https://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* name;
    std::string method;
    int status;
    std::string location;
    std::string expectedText;
  };
  // The second case stays within the origin and fails all the same: for a POST the method decides,
  // before the target matters.
  const Case cases[] = {
      {"a 307 of a POST to another host", "POST", 307, elsewhere.baseUrl() + "/syncUserDb2Back.do",
       "a request is never sent again on a redirect"},
      {"a 302 of a POST within the origin", "POST", 302, "/getUserDbLogsFromVersion.do",
       "a request is never sent again on a redirect"},
      {"a 302 of a GET to another host", "GET", 302, elsewhere.baseUrl() + "/getUserDbLogsFromVersion.do",
       "the redirect was not followed"},
      {"a 301 of a GET to the same host on another port", "GET", 301,
       sameHostOtherPort + "/getUserDbLogsFromVersion.do", "the redirect was not followed"},
      {"a 302 of a GET to the same address in another scheme", "GET", 302,
       sameAddressOtherScheme + "/getUserDbLogsFromVersion.do", "the redirect was not followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so a later registration has to replace the earlier one for the
    // same method; the status check below would notice a stale reply.
    server.on(c.method, "/syncUserDb2Back.do", FakeReply::withStatus(c.status).withHeader("Location", c.location));
    RestCall call = c.method == "POST" ? RestCall::post("/syncUserDb2Back.do").withJson({{"logs", json::array({1, 2})}})
                                       : RestCall::get("/syncUserDb2Back.do");
    const HttpError e = failureOf(std::move(call));
    EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
    EXPECT_EQ(e.status(), c.status) << "the failure carries the redirect answer";
    EXPECT_NE(e.message().find(c.expectedText), std::string::npos) << e.message();
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "nothing reached the other address";
    // The counts run on across the cases and are not reset, so one stray request would fail the
    // later cases as well.
    EXPECT_EQ(server.requestsTo("/getUserDbLogsFromVersion.do").size(), 0u) << "nothing was sent again";
  }
}

TEST_F(HttpRedirects, AGetIsFollowedWithinItsOriginAndAtMostFiveTimes) {
  // A relative Location is resolved against the server and keeps its query. The loop further down
  // uses an absolute one with the same origin, which is followed too.
  server.on("GET", "/old.do", FakeReply::withStatus(302).withHeader("Location", "/new.do?page=2"));
  server.on("GET", "/new.do", FakeReply::result("moved"));
  const json answer = runUntilComplete(Api::client()->callJson(RestCall::get("/old.do")));
  EXPECT_EQ(answer.at("data"), "moved");
  ASSERT_EQ(server.requestsTo("/new.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/new.do")[0].queryValue("page"), "2");

  server.on("GET", "/loop.do", FakeReply::withStatus(307).withHeader("Location", server.baseUrl() + "/loop.do"));
  const HttpError e = failureOf(RestCall::get("/loop.do"));
  EXPECT_NE(e.message().find("more than 5 times"), std::string::npos) << e.message();
  // The original request plus five followed redirects make six; the sixth redirect answer ends the
  // call.
  EXPECT_EQ(server.requestsTo("/loop.do").size(), 6u);
}

TEST_F(HttpRedirects, AnAnswerPastTheBoundStopsEarlyAndFails) {
  // 1 << 20 is 1,048,576 bytes, the 1 MB named in the message. The big body is eight times that,
  // so stopping early is clearly different from reading it all.
  constexpr std::size_t kCap = 1u << 20;
  session.env().answerCap = kCap;
  const std::string big(8u << 20, 'x');
  struct Case {
    const char* name;
    FakeReply reply;
  };
  // A declared length can be refused from the headers alone. The chunked answer announces no size,
  // so the bound can take effect only by counting what arrives.
  const Case cases[] = {
      {"a declared length past the bound", FakeReply::bytes(big, "application/json")},
      {"an unsized answer past the bound",
       FakeReply::bytes(big, "application/json").framed(FakeReply::Framing::chunked).inChunks(64u << 10, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Api::resetClients();  // the bound is taken when the client is built
    server.on("GET", "/huge.do", c.reply);
    std::int64_t mostReceived = 0;
    HttpRequest request;
    request.path = "/huge.do";
    request.onReceiveProgress = [&](std::int64_t received, std::int64_t) { mostReceived = std::max(mostReceived, received); };
    try {
      runUntilComplete(Api::rawClient()->send(std::move(request)));
      ADD_FAILURE() << "the answer was read";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
      EXPECT_NE(e.message().find("larger than 1 MB"), std::string::npos) << e.message();
    }
    // Twice the bound leaves room for data that was already on its way when the limit was hit, and
    // is still a quarter of the body.
    EXPECT_LE(mostReceived, static_cast<std::int64_t>(2 * kCap)) << "the transfer stopped near the bound";
    // The same answer once more through the REST client, which must report the same failure as the
    // raw one.
    const HttpError rest = failureOf(RestCall::get("/huge.do"));
    EXPECT_NE(rest.message().find("larger than 1 MB"), std::string::npos) << rest.message();
  }
  // At the bound an answer is read whole.
  Api::resetClients();
  // The two quotes and kCap - 2 letters make exactly kCap bytes, so the bound itself is still
  // allowed. Parsing the JSON string removes the quotes, hence the size expected below.
  const std::string fits = "\"" + std::string(kCap - 2, 'y') + "\"";
  server.on("GET", "/fits.do", FakeReply::bytes(fits, "application/json"));
  EXPECT_EQ(runUntilComplete(Api::client()->callJson(RestCall::get("/fits.do"))).get<std::string>().size(), kCap - 2);
}

}  // namespace
