// The client headers, the cookie store and the routing of dictionary resources, seen by the server.
#include <gtest/gtest.h>

#include "app/db/tables/users.h"

#include "app/api/api.h"
#include "app/api/cookie_jar.h"
#include "app/api/config.h"
#include "app/global.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Looks at requests from the receiving side: which headers arrive and with what values, when
// cookies go along, and which base address a call ends up on. Tests set the global login state,
// the build number and the database version reader, send a request through the client and read
// what the server recorded. A recorder of raw bytes stands in for the server where the exact
// encoding counts. The tests at the end need no server and check client caching, cookie matching
// and the joining of base addresses directly.
class ClientHeaders : public testing::Test {
 protected:
  void SetUp() override { server.on("GET", "/ping.do", FakeReply::result(true)); }

  RecordedRequest ping() {
    // Starting from an empty record is what lets the count below be exactly 1, even when a test
    // pings several times.
    server.clearRequests();
    auto r = runUntilComplete(Api::client()->callResult<bool>(RestCall::get("/ping.do"), &Decode::boolean));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.data, true);
    EXPECT_EQ(server.requestCount(), 1u);
    // Returned as a copy, so it stays valid after the next ping clears the record.
    return *server.lastRequest();
  }

  FakeAppServer server;
  FakeServerSession session{server};
};

// Through the session's cached users row, as the app logs a user in.
void loginAs(const std::string& id, std::optional<std::string> userName, std::optional<std::string> nickName) {
  Global::currentUserId = id;
  auto row = std::make_shared<User>();
  row->id = id;
  // The row holds the user name as plain text with no empty state, so an absent name is stored as
  // "". The nickname stays optional, and that is what triggers the fallback to the user name.
  row->userName = userName.value_or("");
  row->nickName = nickName;
  Global::loggedInUser = row;
}

TEST_F(ClientHeaders, EveryHeaderWithItsExactValue) {
  Global::buildNumber = "1207";
  loginAs("u-42", "xiaoming", "小明 A");
  // The reader is a coroutine that the client awaits for the header value, so a test can choose
  // the version without a database.
  DefaultApiEnvironment::setSysDbVersionReader([]() -> Task<std::optional<std::int64_t>> { co_return 57; });

  const auto req = ping();
  EXPECT_EQ(req.header("X-Client-Platform"), "Linux");
  EXPECT_EQ(req.header("X-Client-Version"), "1207");
  EXPECT_EQ(req.header("X-QWNT-CLIENT"), FakeServerEnvironment::kClientKey);
  EXPECT_EQ(req.header("X-Sys-Db-Version"), "57");
  EXPECT_EQ(req.header("X-User-Id"), "u-42");
  EXPECT_EQ(req.header("X-User-Nickname"), "小明 A");  // as httplib decodes it
  EXPECT_EQ(req.header("X-Supported-Steps"), "En2Ch,Ch2En,EnSentence2Ch,ChSentence2En,List");
  EXPECT_EQ(req.header("X-Supported-Tables"),
            "book_mark,cigen,cigen_word_link,daka,dict,dict_group,dict_word,group_and_dict_link,learning_dict,"
            "learning_log,learning_word,mastered_word,meaning_item,pca_projection_config,sentence,user,user_badge,"
            "user_cow_dung_log,user_oper,user_pet_state,user_study_daily_stat,user_study_step,user_wrong_word,word,"
            "word_core_image,word_image,word_phrase");
  EXPECT_FALSE(req.hasHeader("cookie"));

}

TEST_F(ClientHeaders, NicknameTravelsUriComponentEncoded) {
  // The fake server decodes header values before a test sees them, so the escaped form can be
  // checked only on the raw bytes.
  WireRecorder wire;
  session.env().active = {wire.baseUrl(), wire.baseUrl()};
  struct Case {
    std::optional<std::string> userName;
    std::optional<std::string> nickName;
    const char* onTheWire;
  };
  // Escaping works on the UTF-8 bytes: 小 is E5 B0 8F and becomes %E5%B0%8F. A space becomes %20
  // and never a plus sign, while a real plus becomes %2B. The marks in the third case, such as the
  // apostrophe, the brackets and the tilde, pass through unchanged.
  for (const auto& c : {
           Case{"xiaoming", "小明 A", "%E5%B0%8F%E6%98%8E%20A"},
           Case{"li lei/ü", std::nullopt, "li%20lei%2F%C3%BC"},  // no nickname: the user name
           Case{"x", "it's (ok)!~*-_.", "it's%20(ok)!~*-_."},
           Case{"x", "a+b&c=d?#%", "a%2Bb%26c%3Dd%3F%23%25"},
       }) {
    SCOPED_TRACE(c.onTheWire);
    loginAs("u-1", c.userName, c.nickName);
    runUntilComplete(Api::client()->callJson(RestCall::get("/ping.do")));
    EXPECT_EQ(wire.lastHeader("X-User-Nickname"), c.onTheWire);
    EXPECT_EQ(wire.lastHeader("X-User-Id"), "u-1");
  }
  EXPECT_EQ(wire.requests().size(), 4u);
}

TEST_F(ClientHeaders, HeadersLeftOutWhileTheirValueIsUnknown) {
  struct Case {
    const char* name;
    std::string buildNumber;
    bool versionFails;
  };
  // Both "NONE" and an empty string count as no build number. The second case also makes the
  // version reader throw, and that must cost only the one header and not the request.
  for (const auto& c : {Case{"before the build number is read", "NONE", false},
                        Case{"empty build number, version read fails", "", true}}) {
    SCOPED_TRACE(c.name);
    Global::buildNumber = c.buildNumber;
    // Both halves of the login state are cleared, since the id and the nickname header are each
    // expected to be missing.
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    if (c.versionFails) {
      DefaultApiEnvironment::setSysDbVersionReader([]() -> Task<std::optional<std::int64_t>> {
        throw std::runtime_error("no such table: sys_db_version");
        // Never reached, but its presence makes the lambda a coroutine, so the exception comes out
        // when the task is awaited and not when the reader is called.
        co_return std::nullopt;
      });
    } else {
      DefaultApiEnvironment::setSysDbVersionReader([]() -> Task<std::optional<std::int64_t>> { co_return std::nullopt; });
    }
    const auto req = ping();  // still succeeds
    EXPECT_FALSE(req.hasHeader("X-Client-Version"));
    EXPECT_FALSE(req.hasHeader("X-Sys-Db-Version"));
    EXPECT_FALSE(req.hasHeader("X-User-Id"));
    EXPECT_FALSE(req.hasHeader("X-User-Nickname"));
    EXPECT_EQ(req.header("X-Client-Platform"), "Linux");
    EXPECT_EQ(req.header("X-QWNT-CLIENT"), FakeServerEnvironment::kClientKey);
    EXPECT_TRUE(req.hasHeader("X-Supported-Steps"));
  }
}

TEST_F(ClientHeaders, RawRequestsPassTheSamePipelineAndTheKeyIsNeverLogged) {
  Global::buildNumber = "9";
  loginAs("u-1", "a", "b");
  server.on("POST", "/admin/raw.do", FakeReply::json({{"ok", 1}}));
  HttpRequest raw;
  raw.method = "POST";
  raw.path = "/admin/raw.do";
  raw.body = FormBody{FieldList().add("k", "v")};
  // Goes through the raw client, which returns the plain HTTP response without reading an
  // envelope, yet must send the same client headers.
  const auto response = runUntilComplete(Api::rawClient()->send(raw));
  EXPECT_EQ(response.status, 200);
  const auto req = *server.lastRequest();
  EXPECT_EQ(req.header("X-Client-Version"), "9");
  EXPECT_EQ(req.header("X-User-Id"), "u-1");
  EXPECT_EQ(req.header("X-QWNT-CLIENT"), FakeServerEnvironment::kClientKey);
  EXPECT_TRUE(req.hasHeader("X-Supported-Tables"));
  EXPECT_TRUE(session.logged(LogLevel::debug, "📤 请求: /admin/raw.do"));
  // Searches every recorded log message, whatever its level, for the key's text.
  for (const auto& e : session.logs()) {
    EXPECT_EQ(e.message.find(FakeServerEnvironment::kClientKey), std::string::npos) << e.message;
  }
}

class CookiesAndResources : public testing::Test {
 protected:
  void SetUp() override {
    session.env().active.cdnBackUrl = server.baseUrl() + "/back";
    server.on("POST", "/login.do",
              FakeReply::result("ok").withHeader("Set-Cookie", "SESSION=abc123; Path=/; HttpOnly"));
    server.on("GET", "/me.do", FakeReply::result("me"));
    // The same resource exists under several prefixes, so the recorded path tells which base the
    // client chose. An unexpected choice then shows up as a wrong path and not as a 404.
    server.on("GET", "/back/res/getSysDictResById.do", FakeReply::bytes("{}"));
    server.on("GET", "/res/getSysDictResById.do", FakeReply::bytes("{}"));
    server.on("GET", "/res/getUserDictResById.do", FakeReply::bytes("{}"));
    server.on("GET", "/prod/res/getSysDictResById.do", FakeReply::bytes("{}"));
  }

  void call(const std::string& method, const std::string& path) {
    auto call = RestCall{method, path, {}, {}};
    runUntilComplete(Api::client()->callJson(call));
  }

  HttpResponse resource(const std::string& path, const std::string& dictId) {
    HttpRequest r;
    r.path = path;
    r.query.add("dictId", dictId);
    r.responseType = ResponseType::bytes;
    // Sets a cookie by hand as well, so the tests show that resource requests lose that one too,
    // and not just those from the store.
    r.headers.set("Cookie", "manual=1");
    return runUntilComplete(Api::rawClient()->send(r));
  }

  FakeAppServer server;
  FakeServerSession session{server};
};

TEST_F(CookiesAndResources, CookiesTravelBackButNeverWithResources) {
  call("POST", "/login.do");
  call("GET", "/me.do");
  // Only the name and value travel back. Path and HttpOnly are instructions to the client.
  EXPECT_EQ(server.lastRequest()->header("cookie"), "SESSION=abc123");

  resource("/res/getSysDictResById.do", "7");
  auto sys = *server.lastRequest();
  EXPECT_EQ(sys.path, "/back/res/getSysDictResById.do");  // through the content server
  EXPECT_EQ(sys.queryValue("dictId"), "7");
  EXPECT_FALSE(sys.hasHeader("cookie"));
  EXPECT_FALSE(sys.queryValue("_t").has_value());  // force-production is off

  resource("/res/getUserDictResById.do", "u9");
  auto user = *server.lastRequest();
  EXPECT_EQ(user.path, "/res/getUserDictResById.do");  // the service URL
  EXPECT_FALSE(user.hasHeader("cookie"));

  EXPECT_TRUE(session.logged(LogLevel::debug,
                             "🔄 词典资源请求开始: " + server.baseUrl() + "/back/res/getSysDictResById.do?dictId=7"));
}

TEST_F(CookiesAndResources, ARebuiltClientStartsWithAnEmptyCookieStore) {
  call("POST", "/login.do");
  call("GET", "/me.do");
  // Without proof that the cookie was sent before the reset, its absence afterwards would mean
  // nothing.
  ASSERT_EQ(server.lastRequest()->header("cookie"), "SESSION=abc123");
  Api::resetClients();  // what a user switch, logout or profile switch does
  call("GET", "/me.do");
  EXPECT_FALSE(server.lastRequest()->hasHeader("cookie"));
}

TEST_F(CookiesAndResources, ForceProductionTakesProductionBasesAndStampsResources) {
  session.env().forceProd = true;
  // Both production addresses get the /prod prefix, so a system dictionary no longer goes through
  // /back.
  session.env().production = {server.baseUrl() + "/prod", server.baseUrl() + "/prod"};
  // A fixed clock makes the _t stamp predictable and the same for both requests.
  session.env().clockMs = 1700000000123;
  server.on("GET", "/prod/me.do", FakeReply::result("prod"));

  call("GET", "/me.do");
  EXPECT_EQ(server.lastRequest()->path, "/prod/me.do");

  resource("/res/getSysDictResById.do", "7");
  resource("/res/getSysDictResById.do", "7");
  const auto sent = server.requestsTo("/prod/res/getSysDictResById.do");
  // Stops the test before the two indexed reads below if a request is missing.
  ASSERT_EQ(sent.size(), 2u);
  // Within the same millisecond the stamps agree.
  EXPECT_EQ(sent[0].queryValue("_t"), "1700000000123");
  EXPECT_EQ(sent[1].queryValue("_t"), "1700000000123");
}

TEST(ApiClients, FollowTheServerProfileAndTheForceProductionSwitch) {
  // This test has no fixture, so it must first take out an environment installed for others and
  // drop any client built on it.
  ApiEnvironment::install(nullptr);  // the app's own environment, on Config
  Api::resetClients();
  const auto prodUrl = Config::profiles().at("prod").at(Config::kServiceUrl);
  const auto devUrl = Config::profiles().at("dev").at(Config::kServiceUrl);
  // If both profiles had the same address, the comparisons below could not tell them apart.
  ASSERT_NE(prodUrl, devUrl);

  const auto first = Api::client();
  EXPECT_EQ(first->baseUrl(), Config::serviceUrl());
  EXPECT_EQ(Api::client(), first);  // cached
  EXPECT_EQ(Api::rawClient(), first->http());
  EXPECT_EQ(first->http()->options().timeouts.connect, 15s);
  EXPECT_EQ(first->http()->options().timeouts.send, 300s);
  EXPECT_EQ(first->http()->options().timeouts.receive, 300s);

  // No resetClients() call follows, yet the next client is a new one, so switching the profile is
  // enough to replace the cached client.
  EXPECT_EQ(Config::switchProfile(), "dev");
  const auto dev = Api::client();
  EXPECT_NE(dev, first);
  EXPECT_EQ(dev->baseUrl(), devUrl);

  EXPECT_EQ(Config::switchProfile(), "prod");  // the force-production switch goes on with it
  EXPECT_TRUE(Config::forceProd());
  EXPECT_EQ(Api::client()->baseUrl(), prodUrl);
  Config::setActiveProfile("dev");  // profile "dev", but forced to production
  // Setting the profile directly is followed by an explicit reset, so that the next client is
  // built from the new settings.
  Api::resetClients();
  EXPECT_EQ(Api::client()->baseUrl(), prodUrl);

  // Config and the cached clients outlive this test, so the settings go back to the production
  // profile without the forced switch.
  Config::setForceProd(false);
  Config::setActiveProfile("prod");
  Api::resetClients();
}

TEST(CookieJarRules, DomainPathSecureAndExpiry) {
  CookieJar jar;
  // Eight-part mix of scopes: host names no domain and stays with api.example.com, wide covers the
  // whole domain, safe needs https, foreign names a domain the page does not belong to, and gone
  // and old have already expired. The last three must not appear in any result.
  jar.save("http://api.example.com/a/b/login.do",
           {"host=1", "wide=2; Domain=.example.com; Path=/", "deep=3; Path=/a/b", "safe=4; Secure; Path=/",
            "foreign=5; Domain=other.com", "gone=6; Max-Age=0", "old=7; Expires=Wed, 21 Oct 2015 07:28:00 GMT"});
  struct Case {
    const char* uri;
    const char* expected;
  };
  // Cookies with longer paths come first, so host and deep, both on /a/b, stand before wide on /.
  // A path matches whole segments only, so /a/b does not cover /a/bc. A domain likewise matches at
  // a dot, so example.com covers cdn.example.com but not notexample.com.
  for (const auto& c : {
           // Without a Path the cookie belongs to the directory of the page that set it: /a/b.
           Case{"http://api.example.com/a/b/c.do", "host=1; deep=3; wide=2"},
           Case{"https://api.example.com/a/b/c.do", "host=1; deep=3; wide=2; safe=4"},
           Case{"http://api.example.com/a/bc", "wide=2"},
           Case{"http://api.example.com/", "wide=2"},
           Case{"http://cdn.example.com/a/b/c.do", "wide=2"},
           Case{"http://example.com/", "wide=2"},
           Case{"http://notexample.com/", ""},
           Case{"http://other.com/", ""},
       }) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(jar.headerFor(c.uri), c.expected);
  }
  // A later value replaces the cookie; an expired one deletes it.
  jar.save("http://api.example.com/", {"wide=9; Domain=example.com; Path=/", "host=x; Path=/a/b; Max-Age=-1"});
  // The new value replaces the old one although the domain is now written without its leading dot,
  // so both spellings name the same cookie.
  EXPECT_EQ(jar.headerFor("http://cdn.example.com/"), "wide=9");
  // Names no path, so the directory of the page, /a/b, is used, the same path the call above gave
  // explicitly.
  jar.save("http://api.example.com/a/b/login.do", {"host=; Max-Age=0"});
  EXPECT_EQ(jar.headerFor("http://api.example.com/a/b/c.do"), "deep=3; wide=9");
}

TEST(RestBaseUrls, CombiningTheClientAndTheOwnBase) {
  struct Case {
    const char* client;
    const char* own;
    const char* expected;
  };
  // The second address is resolved against the first as a link on a page would be. "next/"
  // replaces whatever follows the last slash: /api/ gives /api/next/, and so does /api/v1, where
  // v1 is dropped. A leading slash starts again from the host, two slashes keep only the scheme,
  // and a full address wins outright. A blank one, spaces included, leaves the client's address as
  // it is.
  for (const auto& c : {
           Case{"https://api.example.com/", "", "https://api.example.com/"},
           Case{"https://api.example.com/", "  ", "https://api.example.com/"},
           Case{"https://api.example.com/api/", "next/", "https://api.example.com/api/next/"},
           Case{"https://api.example.com/api/v1", "next/", "https://api.example.com/api/next/"},
           Case{"https://api.example.com/api/", "../up", "https://api.example.com/up"},
           Case{"https://api.example.com/api/", "/root", "https://api.example.com/root"},
           Case{"https://api.example.com", "x", "https://api.example.com/x"},
           Case{"https://api.example.com/api/", "//cdn.example.com/b", "https://cdn.example.com/b"},
           Case{"https://api.example.com/api/", "http://127.0.0.1:5200", "http://127.0.0.1:5200"},
       }) {
    SCOPED_TRACE(std::string(c.client) + " + '" + c.own + "'");
    EXPECT_EQ(RestClient::combineBaseUrls(c.client, c.own), c.expected);
  }
}

}  // namespace
