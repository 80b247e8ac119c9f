// CDN management's state over the real REST client and the fake admin server: the load of the stored
// lists and its silent failures, saving, and the refresh submission (files before directories, a
// failure stopping the rest, the texts posted as typed), with the server's refusal of a non-admin and
// answers that arrive after the page went.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/cdn_management_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/api/api_environment.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;

// Runs the CDN page's state against a fake server reached through the app's own wiring,
// cdnManagementAppDeps(). Tests script the answers through admin, drive the state's tasks to their
// end on the loop, and then compare what reached the server with the toasts and log entries kept
// by session. make() gives a state that has not loaded yet, loaded() one whose first load is over.
class CdnManagementStateTest : public testing::Test {
 protected:
  // Sets the counter to zero before it listens, so changes counts the notifications of the newest
  // state and a test that builds several states can expect the same number in each round.
  std::shared_ptr<CdnManagementState> make() {
    auto s = std::make_shared<CdnManagementState>(cdnManagementAppDeps());
    changes = 0;
    sub = s->listen([this] { ++changes; });
    return s;
  }
  std::shared_ptr<CdnManagementState> loaded() {
    auto s = make();
    test::runUntilComplete(s->loadSavedUrls());
    return s;
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }
  // Matches a part of the message, so an entry with an error's text after the given words counts
  // too. The result covers the whole session, so a test with several rounds has to compare it with
  // an earlier count.
  size_t errorsLogged(const std::string& text) {
    return std::count_if(session.logs().begin(), session.logs().end(), [&](const LogEntry& e) {
      return e.level == LogLevel::error && e.message.find(text) != std::string::npos;
    });
  }
  // The object types in the order the fake received them, from the start of the test on. Earlier
  // submissions stay in the list, so later checks have to allow for them.
  std::vector<std::string> refreshedTypes() {
    std::vector<std::string> out;
    for (const auto& r : admin.cdnRefreshes()) out.push_back(r.objectType);
    return out;
  }

  // Members are built in the order written here and destroyed in reverse. The server has to come
  // first because admin and session are constructed from it.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  engine::Subscription sub;
  int changes = 0;
};

TEST_F(CdnManagementStateTest, TheStoredListsFillTheEditorsAndAnAbsentListLeavesItsEditorEmpty) {
  // The second list is absent, not empty; the state has to turn it into an empty text.
  admin.setCdnUrls("https://cdn.example/img/a.jpg\nhttps://cdn.example/img/b.jpg", std::nullopt);
  auto state = make();
  // Loading is already true before loadSavedUrls() is called, so the page has its spinner from the
  // start.
  EXPECT_TRUE(state->loading());
  test::runUntilComplete(state->loadSavedUrls());
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(state->fileText(), "https://cdn.example/img/a.jpg\nhttps://cdn.example/img/b.jpg");
  EXPECT_EQ(state->dirText(), "");
  // One notification covers both texts and the end of loading.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(server.requestsTo("/admin/getCdnRefreshUrls.do").size(), 1u);
}

TEST_F(CdnManagementStateTest, AFailedLoadLeavesBothEditorsEmptyAndSaysNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool logsAnError;
  };
  // The first two answers arrive as normal results and are not logged; a 500 and a number in place
  // of a text are logged as errors. In the last case dirUrls is valid, yet its editor stays empty
  // as well: one bad list discards the whole answer.
  const Case cases[] = {
      {"refused", FakeReply::failedResult("ERROR", "配置不存在"), false},
      {"no data", FakeReply::result(nullptr), false},
      {"a server error", FakeReply::withStatus(500), true},
      {"a list that is not a text", FakeReply::result({{"fileUrls", 42}, {"dirUrls", "https://a/"}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setCdnLoadAnswer(c.reply);
    // The log grows over the rounds. After the fourth case it holds two such errors, and the
    // difference to this count is still the expected 1.
    const size_t errorsBefore = errorsLogged("加载CDN刷新URL配置失败");
    auto state = make();
    test::runUntilComplete(state->loadSavedUrls());
    EXPECT_FALSE(state->loading()) << "the spinner goes either way";
    EXPECT_EQ(state->fileText(), "");
    EXPECT_EQ(state->dirText(), "");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(errorsLogged("加载CDN刷新URL配置失败") - errorsBefore, c.logsAnError ? 1u : 0u);
  }
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(CdnManagementStateTest, SavingPostsBothTextsTrimmedAndUncheckedAndReportsTheOutcome) {
  auto state = loaded();
  // Only the ends of the whole text are trimmed: the two leading spaces and the final space and
  // newline go, while the space after the inner newline stays. The line without a scheme is saved
  // too; that check belongs to refreshCache().
  state->setFileText("  not a url\n https://a/1.jpg \n");
  state->setDirText("\n");
  test::runUntilComplete(state->saveUrls());
  ASSERT_EQ(admin.cdnSaves().size(), 1u);
  EXPECT_EQ(admin.cdnSaves()[0].fileUrls, "not a url\n https://a/1.jpg");
  EXPECT_EQ(admin.cdnSaves()[0].dirUrls, "");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"配置保存成功"});

  // Two empty editors post two empty texts.
  state->setFileText("");
  // The directory editor was not touched since the first save and still holds a newline, which
  // trims to an empty text.
  test::runUntilComplete(state->saveUrls());
  ASSERT_EQ(admin.cdnSaves().size(), 2u);
  EXPECT_EQ(admin.cdnSaves()[1].fileUrls, "");
  EXPECT_EQ(admin.cdnSaves()[1].dirUrls, "");
  // Looks at the raw form of the second save: an empty text travels as a field with an empty value
  // and is not left out, with the files first.
  const auto form = server.requestsTo("/admin/saveCdnRefreshUrls.do").at(1).formFields();
  EXPECT_EQ(form, (std::vector<std::pair<std::string, std::string>>{{"fileUrls", ""}, {"dirUrls", ""}}));

  struct Case {
    const char* name;
    FakeReply reply;
    const char* toast;
  };
  // Both are refusals in a normal answer. Where msg is null the toast falls back to a fixed text,
  // so the prefix is never left alone.
  const Case failures[] = {
      {"with a message", FakeReply::failedResult("ERROR", "写入失败"), "保存失败: 写入失败"},
      {"without a message", FakeReply::json({{"code", "ERROR"}, {"msg", nullptr}, {"success", false}, {"data", nullptr}}),
       "保存失败: 未知错误"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    admin.setCdnSaveAnswer(c.reply);
    test::runUntilComplete(state->saveUrls());
    EXPECT_EQ(toasts(ToastType::error).back(), c.toast);
  }
  // A 500 ends in the same toast prefix as a refusal, but with the error's own text behind it and
  // an entry in the log.
  admin.setCdnSaveAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(state->saveUrls());
  const auto errors = toasts(ToastType::error);
  // Two from the table and one from the 500.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_TRUE(errors[2].starts_with("保存失败: ")) << errors[2];
  EXPECT_GT(errors[2].size(), std::string("保存失败: ").size()) << "the error's text follows";
  EXPECT_TRUE(session.logged(LogLevel::error, "保存CDN刷新URL配置失败"));
}

TEST_F(CdnManagementStateTest, ARefreshChecksFirstThenPostsFilesBeforeDirectoriesAsTyped) {
  auto state = loaded();
  // Taken after the load, so its request is not counted against the refused submissions.
  const size_t before = server.requestCount();
  struct Refused {
    const char* name;
    const char* files;
    const char* dirs;
    ToastType type;
    const char* toast;
  };
  // The second case shows that the scheme check is case sensitive. The third has a valid file list
  // and still sends nothing, so both editors are checked before the first request goes out;
  // checking the directories later would leave the files submitted alone.
  const Refused refused[] = {
      {"both empty", "", "  \n ", ToastType::info, "请先配置需要刷新的URL"},
      {"a capital scheme", "HTTPS://x", "", ToastType::error, "文件URL必须以http://或https://开头: HTTPS://x"},
      {"a bad directory line with good files", "https://a/1.jpg", "a/img/", ToastType::error,
       "目录URL必须以http://或https://开头: a/img/"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    state->setFileText(c.files);
    state->setDirText(c.dirs);
    test::runUntilComplete(state->refreshCache());
    EXPECT_EQ(toasts(c.type).back(), c.toast);
  }
  EXPECT_EQ(server.requestCount(), before) << "nothing is sent";

  // The outer blanks go, but the empty line and the line of three spaces between the two addresses
  // stay in the posted text.
  state->setFileText(" https://a/1.jpg\n\n   \nhttps://a/2.jpg  \n");
  state->setDirText("http://a/img/\n");
  test::runUntilComplete(state->refreshCache());
  const auto refreshes = admin.cdnRefreshes();
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(refreshes[0].objectType, "File");
  EXPECT_EQ(refreshes[0].urls, "https://a/1.jpg\n\n   \nhttps://a/2.jpg") << "blank lines reach the server";
  EXPECT_EQ(refreshes[1].objectType, "Directory");
  EXPECT_EQ(refreshes[1].urls, "http://a/img/");
  EXPECT_EQ(toasts(ToastType::success).back(), "缓存刷新任务已全部提交");
  EXPECT_TRUE(session.logged(LogLevel::info, "准备刷新文件缓存，URL内容：\nhttps://a/1.jpg"));
  EXPECT_TRUE(session.logged(LogLevel::info, "准备刷新目录缓存，URL内容：\nhttp://a/img/"));

  // Only directories: one request.
  state->setFileText("");
  // The directory text is still there from the submission above, so the list grows by one
  // Directory and no File.
  test::runUntilComplete(state->refreshCache());
  EXPECT_EQ(refreshedTypes(), (std::vector<std::string>{"File", "Directory", "Directory"}));
}

TEST_F(CdnManagementStateTest, AFailedRefreshStopsTheRestWithItsToast) {
  auto state = loaded();
  state->setFileText("https://a/1.jpg");
  state->setDirText("https://a/img/");
  struct Case {
    const char* name;
    const char* failingType;
    FakeReply reply;
    std::vector<std::string> types;
    const char* toast;
  };
  // types lists the requests expected to reach the server in that round. A refused file request
  // ends the submission after one; a refused directory request comes after the files were already
  // accepted, so both appear.
  const Case cases[] = {
      {"files refused", "File", FakeReply::failedResult("ERROR", "额度不足"), {"File"}, "文件缓存刷新失败: 额度不足"},
      {"files without a message", "File",
       FakeReply::json({{"code", "ERROR"}, {"success", false}}), {"File"}, "文件缓存刷新失败: 未知错误"},
      {"directories refused", "Directory", FakeReply::failedResult("ERROR", "目录过多"), {"File", "Directory"},
       "目录缓存刷新失败: 目录过多"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both answers go back to success first. Without this the File refusal of the second case
    // would carry over into the third, which needs the files accepted to reach the directories.
    admin.setCdnRefreshAnswer("File", FakeReply::result("ok"));
    admin.setCdnRefreshAnswer("Directory", FakeReply::result("ok"));
    admin.setCdnRefreshAnswer(c.failingType, c.reply);
    test::runUntilComplete(state->refreshCache());
    const auto types = refreshedTypes();
    // Compares just this round's requests by skipping those seen before; seen goes from 0 to 1, 2
    // and 4 over the three cases.
    EXPECT_EQ(std::vector<std::string>(types.begin() + static_cast<long>(seen), types.end()), c.types);
    seen = types.size();
    EXPECT_EQ(toasts(ToastType::error).back(), c.toast);
  }
  // In the third case the files were accepted, and there is still no success toast: it stands for
  // the whole submission.
  EXPECT_TRUE(toasts(ToastType::success).empty());

  // An error status takes another path than a refusal, but has to stop the directories just the
  // same and also leaves a log entry.
  admin.setCdnRefreshAnswer("File", FakeReply::withStatus(502));
  test::runUntilComplete(state->refreshCache());
  EXPECT_EQ(refreshedTypes().size(), seen + 1) << "no directory request after a thrown file request";
  EXPECT_TRUE(toasts(ToastType::error).back().starts_with("文件缓存刷新失败: "));
  EXPECT_TRUE(session.logged(LogLevel::error, "文件缓存刷新失败: "));
}

TEST_F(CdnManagementStateTest, TheServerRefusesANonAdmin) {
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // The sources are shared by the whole process, so the destructor puts them back even when the
  // test is left early.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto state = loaded();
  // The load was refused as well. It shows nothing, which is why the list of errors below has two
  // entries and not three.
  EXPECT_EQ(state->fileText(), "");
  state->setFileText("https://a/1.jpg");
  test::runUntilComplete(state->saveUrls());
  test::runUntilComplete(state->refreshCache());
  EXPECT_EQ(toasts(ToastType::error),
            (std::vector<std::string>{"保存失败: 需要管理员权限", "文件缓存刷新失败: 需要管理员权限"}));
  EXPECT_TRUE(admin.cdnSaves().empty());
  EXPECT_TRUE(admin.cdnRefreshes().empty());
}

TEST_F(CdnManagementStateTest, AnswersAfterThePageWentShowNothingButTheSubmissionGoesOn) {
  auto state = loaded();
  state->setFileText("https://a/1.jpg");
  state->setDirText("https://a/img/");
  // Each answer takes 150 ms, so all three are still open when the page goes after about 20 ms.
  for (const char* path : {"/admin/refreshCdnCache.do", "/admin/saveCdnRefreshUrls.do", "/admin/getCdnRefreshUrls.do"})
    admin.delayPath(path, 150ms);
  admin.setCdnUrls("https://a/late.jpg", std::nullopt);
  int finished = 0;
  // Also checks that no task ends with an exception once its page has gone.
  const auto count = [&finished](std::exception_ptr e) {
    EXPECT_FALSE(e);
    ++finished;
  };
  engine::startTask(state->refreshCache(), count);
  engine::startTask(state->saveUrls(), count);
  engine::startTask(state->loadSavedUrls(), count);
  test::iterateFor(20ms);
  state->pageGone();
  // Read after pageGone(), so that the comparison below covers just what the late answers do.
  const int changesBefore = changes;
  test::iterateUntil([&] { return finished == 3; }, 5s);
  // The directory request waits for the file answer, which comes long after the page went. Its
  // presence shows that a submission once begun is carried through.
  EXPECT_EQ(refreshedTypes(), (std::vector<std::string>{"File", "Directory"}));
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_EQ(changes, changesBefore);
  EXPECT_EQ(state->fileText(), "https://a/1.jpg") << "the late load changes nothing";
}

}  // namespace
}  // namespace vokra
