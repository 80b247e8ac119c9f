// One book's download and import against the fake app server and a real database file: the endpoint
// chosen by owner, the progress scale, a missing content length, derived books, and failures.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/api/vo/user_vo.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/dict_import/dict_import_worker.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/services/word/word_bo.h"
#include "app/util/gzip.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using test::runUntilComplete;
using test::FakeReply;
// The fixture tests build a DictVo, put a reply on the fake server, and run downloadADict to its
// end through download(). The collaborators read the logged-in user and the temporary directory
// from the fixture, so a test steers the choice of endpoint through loggedIn and can look for
// leftovers in temp. Results come from the database, the session's logs and toasts, the server's
// request list and the progress vector; these gather over a whole test, so loops compare against a
// count taken beforehand. The reply has to be registered before download() is called.
constexpr const char* kUserRes = "/res/getUserDictResById.do";
constexpr const char* kSysRes = "/res/getSysDictResById.do";

class DictDownload : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    wordBo = std::make_unique<WordBo>(sources);
  }

  // Starts from the app's own set and replaces what a test must control. The lambdas read the
  // fixture when they are called, so a changed loggedIn counts from the next download. The WordBo
  // is lent as a bare pointer and stays owned by the fixture.
  DictDownloadCollaborators collaborators() {
    DictDownloadCollaborators c = DictDownloadCollaborators::app();
    c.currentUserId = [this] { return loggedIn; };
    c.temporaryDir = [this] { return temp.path(); };
    c.wordBo = wordBo.get();
    // Completes at once, so the download does not wait for a frame to end.
    c.endOfFrame = []() -> Task<void> { co_return; };
    return c;
  }
  // Serves the book's resource (gzip) on both endpoints.
  void serve(const std::string& dictId, int words, FakeReply::Framing framing = FakeReply::Framing::contentLength,
             size_t chunk = 0) {
    const std::string body = gzip(test::envelopeText(test::sampleDictRes({.words = words}, dictId)));
    FakeReply reply = FakeReply::bytes(body).framed(framing);
    // A chunk of 0 leaves the reply whole. Otherwise the 2 ms between pieces gives the download
    // several moments to report a share.
    if (chunk) reply.inChunks(chunk, std::chrono::milliseconds(2));
    // The same reply on both paths lets a wrong choice of endpoint show up in the recorded
    // request, not as a failed download.
    for (const char* path : {kUserRes, kSysRes}) server.on("GET", path, reply);
  }
  // Without an owner d.owner stays empty, which is different from an owner with another id: only
  // then can the local dicts row decide the endpoint.
  static DictVo vo(const std::string& id, std::optional<std::string> owner = std::nullopt,
                   std::optional<std::string> baseId = std::nullopt) {
    DictVo d;
    d.id = id;
    if (owner) {
      d.owner = UserVo{};
      d.owner->id = owner;
    }
    d.baseDictId = baseId;
    return d;
  }
  // An exception from the download comes out of this call, which the failure test relies on.
  // Progress is appended and not cleared between calls.
  bool download(const DictVo& d) {
    // A large book is megabytes of JSON, which the sanitizer build takes far longer over.
    return runUntilComplete(downloadADict(d, [this](double v) { progress.push_back(v); }, collaborators()),
                            std::chrono::seconds(10) * test::kSanitizerSlowdown);
  }
  std::vector<std::string> leftFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(temp.path())) out.push_back(e.path().filename().string());
    return out;
  }
  size_t logCount(LogLevel level, const std::string& text) const {
    return std::count_if(session.logs().begin(), session.logs().end(), [&](const LogEntry& e) {
      return e.level == level && e.message.find(text) != std::string::npos;
    });
  }

  std::unique_ptr<WordBo> wordBo;
  std::optional<std::string> loggedIn = "u1";
  std::vector<double> progress;
  test::TempDir temp;
};

TEST_F(DictDownload, TheEndpointFollowsTheOwnerOfTheBook) {
  struct Case {
    const char* name;
    std::optional<std::string> user;
    DictVo book;
    std::optional<std::string> localOwner;  // a local dicts row with this owner
    const char* path;
  };
  // The user endpoint needs a logged-in user equal to the owner. For b2 the vo names no owner, the
  // local row says u1, and u1 is logged in, so it is chosen; b5 has owner u1 but no user to match.
  const Case cases[] = {
      {"the learner's own book", "u1", vo("b1", "u1"), std::nullopt, kUserRes},
      {"the owner from the local row", "u1", vo("b2"), "u1", kUserRes},
      {"another owner's book", "u1", vo("b3", "u9"), std::nullopt, kSysRes},
      {"a book without owner anywhere", "u1", vo("b4"), std::nullopt, kSysRes},
      {"nobody logged in", std::nullopt, vo("b5", "u1"), std::nullopt, kSysRes},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    loggedIn = k.user;
    if (k.localOwner) addBook(k.book.id, std::nullopt, *k.localOwner);
    serve(k.book.id, 2);
    const size_t before = server.requests().size();
    EXPECT_TRUE(download(k.book));
    const auto requests = server.requests();
    // Exactly one more request also shows that the other endpoint was not tried. The assertion
    // stops the test before back() could read an empty list.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, k.path);
    EXPECT_EQ(requests.back().queryValues("dictId"), std::vector<std::string>{k.book.id});
  }
}

TEST_F(DictDownload, ProgressRisesThroughItsScaleAndTheWordsAreStored) {
  // Pieces of 2048 bytes make the body arrive gradually, so that shares below 0.2 are reported
  // before it is complete.
  serve("big", 300, FakeReply::Framing::contentLength, 2048);
  ASSERT_TRUE(download(vo("big", "u9")));
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The download's last share, then 0.2 held, then 0.201.
  const auto after = std::find_if(progress.begin(), progress.end(), [](double v) { return v > 0.2; });
  // Guards the step back to the element before it two lines below.
  ASSERT_NE(after, progress.begin());
  ASSERT_NE(after, progress.end());
  EXPECT_DOUBLE_EQ(*(after - 1), 0.2);
  EXPECT_DOUBLE_EQ(*after, 0.201);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_LT(progress.front(), 0.2) << "the download itself reports its share";
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'big'"), "300");
  EXPECT_TRUE(leftFiles().empty());
  EXPECT_EQ(logCount(LogLevel::warning, "Content-Length"), 0u);
  EXPECT_EQ(ThrottledDbSyncService::instance().suspendCount(), 0);
}

TEST_F(DictDownload, WithoutAContentLengthOneWarningAndNoDownloadShare) {
  // Chunked framing announces no total size, so no share can be worked out and the first value
  // reported is already 0.2.
  serve("nolen", 50, FakeReply::Framing::chunked);
  ASSERT_TRUE(download(vo("nolen")));
  EXPECT_EQ(logCount(LogLevel::warning,
                     "词典资源下载缺少 Content-Length，无法计算真实下载进度: resourceId=/res/getSysDictResById.do?dictId=nolen"),
            1u);
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.front(), 0.2);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(DictDownload, ADerivedBookTakesItsSourcesWordsWhenTheSourceIsPresent) {
  addBook("src");
  for (const char* id : {"a", "b", "c", "u"}) {
    addWord(id, std::string("spell-") + id);
    addBookWord("src", id);
  }
  // The served book has no words of its own, so any row found in dict_words for it was copied from
  // the source.
  serve("derived", 0);
  ASSERT_TRUE(download(vo("derived", std::nullopt, "src")));
  // The derived order is that of the MD5 hex digests of the spellings, numbered from 1. Sorting
  // the (digest, id) pairs and joining them gives a text such as "x:1,y:2,z:3,w:4", where the
  // letters stand in digest order.
  std::vector<std::pair<std::string, std::string>> byDigest;
  for (const char* id : {"a", "b", "c", "u"}) {
    gchar* d = g_compute_checksum_for_string(G_CHECKSUM_MD5, (std::string("spell-") + id).c_str(), -1);
    byDigest.emplace_back(d, id);
    g_free(d);
  }
  std::sort(byDigest.begin(), byDigest.end());
  std::string expected;
  for (std::size_t i = 0; i < byDigest.size(); ++i) expected += (i ? "," : "") + byDigest[i].second + ":" + std::to_string(i + 1);
  EXPECT_EQ(scalar("SELECT group_concat(word_id || ':' || seq) FROM (SELECT * FROM dict_words "
                   "WHERE dict_id = 'derived' ORDER BY seq)"),
            expected);
  EXPECT_EQ(logCount(LogLevel::info, "✅ 本地已生成乱序版词书[derived]"), 1u);

  // A source that is not in the database is no failure: the download succeeds, the book stays
  // without words and the message about generating it is not logged.
  serve("orphan", 0);
  EXPECT_TRUE(download(vo("orphan", std::nullopt, "missing-src")));
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'orphan'"), "0");
  EXPECT_EQ(logCount(LogLevel::info, "本地动态生成衍生版词书节点: orphan"), 0u);
}

TEST_F(DictDownload, FailuresAreReportedWithAToastAndPassedOnLeavingNoFile) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"the worker cannot read the file", FakeReply::bytes("not a resource")},
      {"the server fails", FakeReply::withStatus(500)},
      {"the connection drops", FakeReply::dropped(4096, 100)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The book below names no owner, so the system endpoint is the one asked and needs no twin on
    // the other path.
    server.on("GET", kSysRes, k.reply);
    const size_t toastsBefore = session.toasts().shown.size();
    // The error has to reach the caller as well as the toast; a swallowed one would look like a
    // finished download.
    EXPECT_ANY_THROW(download(vo("bad")));
    EXPECT_EQ(session.toasts().shown.size(), toastsBefore + 1);
    EXPECT_TRUE(leftFiles().empty());
    EXPECT_EQ(ThrottledDbSyncService::instance().suspendCount(), 0);
  }
  // The worker's failure ran with the sync suspended, and ended by resuming it.
  const auto last = std::find_if(session.logs().rbegin(), session.logs().rend(), [](const LogEntry& e) {
    return e.message.find("数据库同步") != std::string::npos;
  });
  // The search ran from the newest entry backwards, so this is the last word on the sync. A
  // suspend message here would mean the failure path left it suspended.
  ASSERT_NE(last, session.logs().rend());
  EXPECT_EQ(last->message, "▶️ 恢复数据库同步: suspendCount=0");
}

TEST(DictDownloadCreep, EasesFromTwoTenthsTowardsAQuarterOverTenSeconds) {
  EXPECT_DOUBLE_EQ(creepProgress(0), 0.2);
  EXPECT_NEAR(creepProgress(10000), 0.25, 1e-12);
  EXPECT_NEAR(creepProgress(60000), 0.25, 1e-12);
  // At 2000 of 10000 ms a straight line would have covered 0.2 of the 0.05 span and stand at 0.21;
  // easing out must be above that.
  EXPECT_GT(creepProgress(2000), 0.2 + 0.05 * 0.2) << "eases out: fast at first";
}

}  // namespace
}  // namespace vokra
