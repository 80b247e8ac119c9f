// Word pictures against the fake server and a real database file: fetching a picture with its
// progress, and deleting one on the server and then locally, with the toast of every outcome.

#include "app/services/word_images/word_image_service.h"

#include <gtest/gtest.h>

#include "app/api/http_types.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/tables/images.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Connects the picture service to the fake server, stores two pictures by "u1" and logs that user
// in. The service's sources and the logged-in user are static, so each test sets them up anew and
// clears them afterwards.
class WordImageServiceTest : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The function captures the fixture, so it must not outlive it; TearDown installs empty
    // sources for that reason.
    WordImageService::installSources({.imgBaseUrl = [this] { return server.baseUrl() + "/img/"; }});
    for (const char* id : {"img1", "img2"}) {
      db->wordImages().insert(WordImage{.id = id, .imageFile = std::string(id) + ".png", .foot = 0, .hand = 0,
                                        .authorId = "u1", .wordId = "apple", .createTime = atSecond(1),
                                        .updateTime = atSecond(1)});
    }
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "me"});
  }
  void TearDown() override {
    Global::loggedInUser.reset();
    WordImageService::installSources({});
    DaoFileTest::TearDown();
  }

  static WordImageVo vo(const std::string& id) {
    WordImageVo v;
    v.id = id;
    v.imageFile = id + ".png";
    v.author = UserVo::withId("u1");
    return v;
  }
  // Sorted by id, so that the lists can be compared as they are.
  Strings rows() {
    Strings out;
    for (const auto& r : db->wordImages().select("ORDER BY id", {})) out.push_back(r.id);
    return out;
  }
  // Runs the delete of img1; returns its result and how often the after-delete action ran.
  std::pair<bool, int> deleteFirst() {
    // The action captures this counter by reference, which holds because the call waits for the
    // delete to end before returning, for at most ten seconds.
    int after = 0;
    bool ok = runUntilComplete(WordImageService::deleteImage(vo("img1"), [&] { ++after; }), 10s);
    return {ok, after};
  }
};

TEST_F(WordImageServiceTest, DeleteAsksTheServerThenDropsTheLocalRow) {
  // The reply carries no data, while a later test sends true; both count as success, so the
  // outcome does not hang on the data.
  server.on("DELETE", "/deleteImage.do", FakeReply::result(nullptr));
  auto [ok, after] = deleteFirst();
  EXPECT_TRUE(ok);
  EXPECT_EQ(after, 1);
  const auto sent = server.requestsTo("/deleteImage.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  // The picture and the acting user both travel in the query string.
  EXPECT_EQ(sent[0].queryValue("id"), "img1");
  EXPECT_EQ(sent[0].queryValue("userId"), "u1");
  EXPECT_EQ(session.toasts().texts(ToastType::info), Strings{"删除成功"});
  EXPECT_TRUE(session.toasts().texts(ToastType::error).empty());
  EXPECT_EQ(rows(), Strings{"img2"});
}

// Here the server answers properly but says no. Its own message is shown, and an empty or null one
// is replaced by 删除失败. The local row stays because the server still has the picture.
TEST_F(WordImageServiceTest, RefusalShowsTheServersMessageAndKeepsTheRow) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string toast;
  } cases[] = {
      {"with a message", FakeReply::failedResult("FORBIDDEN", "只能删除自己上传的图片"), "只能删除自己上传的图片"},
      {"empty message", FakeReply::failedResult("FAIL", ""), "删除失败"},
      {"null message",
       FakeReply::json({{"code", "FAIL"}, {"msg", nullptr}, {"success", false}, {"data", nullptr}}), "删除失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The session lasts for the whole loop, so toasts of the previous case would be counted again
    // without this.
    session.toasts().shown.clear();
    server.on("DELETE", "/deleteImage.do", c.reply);
    auto [ok, after] = deleteFirst();
    EXPECT_FALSE(ok);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{c.toast});
    EXPECT_TRUE(session.toasts().texts(ToastType::info).empty());
    EXPECT_EQ(rows(), (Strings{"img1", "img2"}));
  }
}

// Unlike a refusal, these cases give no usable answer from the server. They share the general
// toast 删除异常 and a log entry with the picture's id, and nothing is deleted locally.
TEST_F(WordImageServiceTest, FailuresOnTheWayShowDeleteError) {
  struct Case {
    const char* name;
    std::optional<FakeReply> reply;  // none: nobody is logged in
  } cases[] = {
      {"connection dropped", FakeReply::dropped(64, 0)},
      {"server error", FakeReply::withStatus(500, "boom")},
      {"not an envelope", FakeReply::json(nlohmann::json::array({1, 2}))},
      {"nobody logged in", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    server.clearRequests();
    if (c.reply) server.on("DELETE", "/deleteImage.do", *c.reply);
    if (!c.reply) Global::loggedInUser.reset();
    auto [ok, after] = deleteFirst();
    EXPECT_FALSE(ok);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"删除异常"});
    EXPECT_TRUE(session.logged(LogLevel::error, "删除图片异常: img1"));
    EXPECT_EQ(rows(), (Strings{"img1", "img2"}));
    // Without a user the delete stops before anything is sent.
    if (!c.reply) EXPECT_TRUE(server.requestsTo("/deleteImage.do").empty());
  }
}

TEST_F(WordImageServiceTest, DeadServerShowsDeleteError) {
  std::string deadUrl;
  {
    // Starts a server just to learn an address, then destroys it at the end of the block, so
    // nothing is listening there when the delete runs.
    test::FakeAppServer gone;
    deadUrl = gone.baseUrl();
  }
  session.env().active.serviceUrl = deadUrl;
  auto [ok, after] = deleteFirst();
  EXPECT_FALSE(ok);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"删除异常"});
  EXPECT_EQ(rows(), (Strings{"img1", "img2"}));
}

TEST_F(WordImageServiceTest, AFailedLocalDeleteIsOnlyLogged) {
  server.on("DELETE", "/deleteImage.do", FakeReply::result(true));
  // Makes the local delete fail after the server has agreed. The result stays true because the
  // picture is already gone on the server, so the user sees success and the local failure goes to
  // the log.
  c->exec("DROP TABLE word_images");
  auto [ok, after] = deleteFirst();
  EXPECT_TRUE(ok);
  EXPECT_EQ(after, 1) << "the caller's list is updated anyway";
  EXPECT_EQ(session.toasts().texts(ToastType::info), Strings{"删除成功"});
  EXPECT_TRUE(session.toasts().texts(ToastType::error).empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "删除本地图片记录失败: img1"));
}

TEST_F(WordImageServiceTest, FetchRequestsTheEncodedAddressAndReportsProgress) {
  const std::string body(40000, 'p');
  struct Case {
    const char* name;
    FakeReply::Framing framing;
    // Without a Content-Length the size is not known in advance, and the total is reported as 0.
    // Code that computes a percentage from it has to allow for that.
    std::int64_t total;  // as reported
  } cases[] = {
      {"with Content-Length", FakeReply::Framing::contentLength, 40000},
      {"chunked, size unknown", FakeReply::Framing::chunked, 0},
  };
  WordImageVo image = vo("x");
  // The name holds Chinese characters and spaces, which may not stand in an address as they are. 红
  // becomes %E7%BA%A2 in UTF-8 and a space becomes %20.
  image.imageFile = "红 苹果 1.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    server.on("GET", "/img/word/红 苹果 1.png",
              FakeReply::bytes(body, "image/png").framed(c.framing).inChunks(8000, 5ms));
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const std::string got = runUntilComplete(
        WordImageService::fetch(WordImageService::imageUrl(image),
                                [&](std::int64_t r, std::int64_t t) { progress.emplace_back(r, t); }),
        10s);
    EXPECT_EQ(got, body);
    const auto sent = server.requestsTo("/img/word/红 苹果 1.png");
    ASSERT_EQ(sent.size(), 1u);
    // The handler and the lookup above use the readable path; target shows what was really sent.
    EXPECT_EQ(sent[0].target, "/img/word/%E7%BA%A2%20%E8%8B%B9%E6%9E%9C%201.png");
    EXPECT_FALSE(sent[0].hasHeader("X-QWNT-CLIENT")) << "the content server gets no app-server headers";
    ASSERT_FALSE(progress.empty());
    // How many reports arrive is left open. The last one must show the full size, and each must
    // carry the same total.
    EXPECT_EQ(progress.back().first, 40000);
    for (const auto& [received, total] : progress) EXPECT_EQ(total, c.total);
  }
}

// A picture without a handler and a transfer that breaks off both end in HttpError, so a caller
// never takes part of a picture for the whole. No progress function is passed, which shows that it
// is optional.
TEST_F(WordImageServiceTest, FetchFailuresAreThrown) {
  server.on("GET", "/img/word/cut.png", FakeReply::dropped(5000, 100));
  for (const std::string file : {"missing.png", "cut.png"}) {
    SCOPED_TRACE(file);
    WordImageVo image = vo("x");
    image.imageFile = file;
    EXPECT_THROW(runUntilComplete(WordImageService::fetch(WordImageService::imageUrl(image)), 10s), HttpError);
  }
}

}  // namespace
}  // namespace vokra
