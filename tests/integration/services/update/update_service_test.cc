/*
 * Runs the update check and the installation against a local fake HTTP server. A check fetches the
 * version file and ends in an offer or in nothing; an installation downloads the package, compares
 * its SHA-256, starts it and asks the app to exit. Dialog, process exit and desktop opening are
 * recorded instead of carried out, but a package that passes is really started, and the marker
 * file it writes proves it. The collaborators point back into the Fixture, so it has to be
 * declared before the notifier and outlive it.
 */
#include "app/services/update/update_service.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using test::FakeAppServer;
using test::FakeReply;

// GLib returns an allocated string in lowercase hex, so it is copied and then freed with g_free.
std::string sha256Of(const std::string& bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = hex;
  g_free(hex);
  return out;
}

// Keeps show and close apart from the progress values, so the tests can compare the events exactly
// however many progress steps a download makes.
class RecordingDialog : public UpdateProgressDialog {
 public:
  void show() override { events.push_back("show"); }
  void setProgress(double f) override { progress.push_back(f); }
  void close() override { events.push_back("close"); }
  std::vector<std::string> events;
  std::vector<double> progress;
};

// `start` passes on to the real launcher unless `failStart` is set; only the desktop route is
// faked.
class FakeLauncher : public SystemPackageLauncher {
 public:
  bool failStart = false;
  std::vector<std::string> opened;
  void start(const std::string& path) override {
    if (failStart) throw std::runtime_error("no exec");
    SystemPackageLauncher::start(path);
  }
  Task<void> openWithDesktop(const std::string& path) override {
    opened.push_back(path);
    co_return;
  }
};

struct Fixture {
  FakeAppServer server;
  test::FakeServerSession session{server};
  test::TempDir documents;
  std::shared_ptr<RecordingDialog> dialog = std::make_shared<RecordingDialog>();
  std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
  std::vector<int> exits;

  // The callbacks hold `this` and read the fixture when they are called. The dialog and the
  // launcher are shared, so a test can inspect them after the notifier has used them.
  UpdateNotifier::Collaborators collaborators(std::chrono::milliseconds limit = UpdateNotifier::kCheckLimit) {
    UpdateNotifier::Collaborators c;
    c.updateUrl = [this] { return server.baseUrl() + "/version.json"; };
    c.documentsDir = [this] { return documents.path(); };
    c.packageInfo = []() -> Task<PackageInfo> { co_return PackageInfo{"com.zq.vokra.vokra", "110"}; };
    c.launcher = launcher;
    c.dialog = [this] { return dialog; };
    // Unlike a real exit this returns, so the notifier's code goes on after the call and the test
    // can count the calls.
    c.exitProcess = [this](int status) { exits.push_back(status); };
    c.checkLimit = limit;
    return c;
  }
};

TEST(UpdateCheck, VersionFileVerdicts) {
  struct Case {
    const char* what;
    FakeReply reply;
    std::int64_t build;
    bool offered;
    bool forced;
    std::vector<std::string> changes;
  };
  // An update is forced when the build is below minVerCode, and offered when it is forced or below
  // verCode: build 110 with verCode 100 and minVerCode 120 is both. Without a usable verCode
  // nothing is offered, even where minVerCode 200 lies above build 95. One field of the wrong
  // type, such as numbers in `changes`, discards the whole file.
  const std::vector<Case> cases = {
      {"newer, not forced", FakeReply::json({{"verCode", 120}, {"minVerCode", 100}}), 110, true, false, {}},
      {"below the minimum", FakeReply::json({{"verCode", 120}, {"minVerCode", 100}}), 95, true, true, {}},
      {"codes as texts", FakeReply::json({{"verCode", "130"}, {"minVerCode", "120"}, {"changes", {"a", "b"}}}), 110,
       true, true, {"a", "b"}},
      {"forced without a newer build", FakeReply::json({{"verCode", 100}, {"minVerCode", 120}}), 110, true, true, {}},
      {"current build", FakeReply::json({{"verCode", 110}, {"minVerCode", 100}}), 110, false, false, {}},
      {"unparsable verCode", FakeReply::json({{"verCode", "abc"}, {"minVerCode", 200}}), 95, false, false, {}},
      {"no verCode", FakeReply::json({{"minVerCode", 200}}), 95, false, false, {}},
      {"verCode of the wrong type", FakeReply::json({{"verCode", true}}), 95, false, false, {}},
      {"changes of the wrong type", FakeReply::json({{"verCode", 120}, {"changes", {1, 2}}}), 95, false, false, {}},
      {"not JSON", FakeReply::bytes("<html>", "text/html"), 95, false, false, {}},
      {"not an object", FakeReply::json({120}), 95, false, false, {}},
      {"server error", FakeReply::withStatus(500, R"({"verCode":120})"), 95, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so the request count below starts from zero.
    Fixture f;
    f.server.on("GET", "/version.json", c.reply);
    UpdateNotifier notifier(f.collaborators());
    const auto result = test::runUntilComplete(notifier.checkForUpdateOnStartup(c.build));
    ASSERT_EQ(result.has_value(), c.offered);
    // Checked before the verdict is looked at, since the flag must be cleared after a failed check
    // as well.
    EXPECT_FALSE(notifier.state().get().isChecking);
    ASSERT_EQ(f.server.requestCount(), 1u);
    const auto t = f.server.lastRequest()->queryValue("t");
    ASSERT_TRUE(t);
    // `t` is the current time in milliseconds. GLib gives microseconds, hence the division, and a
    // difference of one minute is accepted.
    EXPECT_NEAR(std::stod(*t), static_cast<double>(g_get_real_time() / 1000), 60000);
    if (!result) continue;
    EXPECT_EQ(result->belowMinVersion, c.forced);
    EXPECT_EQ(result->changes, c.changes);
  }
}

TEST(UpdateCheck, ReadsPackageInfoAndTheDigest) {
  Fixture f;
  f.server.on("GET", "/version.json", FakeReply::json({{"verCode", 120}, {"sha256", " ABCDEF "}}));
  UpdateNotifier notifier(f.collaborators());
  const auto result = test::runUntilComplete(notifier.checkForUpdateOnStartup(1));
  ASSERT_TRUE(result);
  // The digest is trimmed and lowercased on reading, which makes it comparable with a lowercase
  // hex checksum.
  EXPECT_EQ(result->sha256, "abcdef");
  EXPECT_EQ(notifier.state().get(), (UpdateState{false, "com.zq.vokra.vokra", "110"}));
  const auto info = UpdateInfo::forLinux(*result, "https://content.example/vokra-linux");
  EXPECT_EQ(info.url, "https://content.example/vokra-linux?ver=120");
  EXPECT_EQ(info.sha256, "abcdef");
  // The whole text must be a number: "12a" gives 0 and not 12, and an empty text gives 0 too.
  for (const auto& [text, n] : std::vector<std::pair<std::string, std::int64_t>>{
           {"NONE", 0}, {"", 0}, {"110", 110}, {"1.2", 0}, {"12a", 0}})
    EXPECT_EQ(UpdateNotifier::buildNumberOf(text), n) << text;
}

TEST(UpdateCheck, SlowServerIsCutAtTheLimit) {
  Fixture f;
  f.server.on("GET", "/version.json", FakeReply::json({{"verCode", 120}}).after(std::chrono::milliseconds(3000)));
  UpdateNotifier notifier(f.collaborators(std::chrono::milliseconds(300)));
  const auto started = std::chrono::steady_clock::now();
  const auto result = test::runUntilComplete(notifier.checkForUpdateOnStartup(1));
  EXPECT_FALSE(result);
  // The limit is 300 ms and the answer takes 3000 ms. Anything under 2000 ms shows that the check
  // did not wait for it, with room left for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000));
  EXPECT_FALSE(notifier.state().get().isChecking);
  // The default is compared as a constant, because waiting for it would cost eight seconds.
  EXPECT_EQ(UpdateNotifier::kCheckLimit, std::chrono::milliseconds(8000));
}

TEST(UpdateCheck, SecondConcurrentCheckFetchesNothing) {
  Fixture f;
  f.server.on("GET", "/version.json", FakeReply::json({{"verCode", 120}}).after(std::chrono::milliseconds(200)));
  UpdateNotifier notifier(f.collaborators());
  auto first = notifier.checkForUpdateOnStartup(1);
  std::optional<UpdateCheckResult> firstResult;
  bool firstDone = false;
  // The task and both pointers are parameters and so live in the coroutine's frame; captures would
  // be lost with the temporary closure.
  engine::detach([](Task<std::optional<UpdateCheckResult>> t, std::optional<UpdateCheckResult>* out, bool* done) -> Task<void> {
    *out = co_await std::move(t);
    *done = true;
  }(std::move(first), &firstResult, &firstDone));
  // The loop has not been turned since the start, so the flag is set before the check first waits.
  // This is what lets the second call see it and return empty.
  EXPECT_TRUE(notifier.state().get().isChecking);
  EXPECT_FALSE(test::runUntilComplete(notifier.checkForUpdateOnStartup(1)));
  test::iterateUntil([&] { return firstDone; }, std::chrono::seconds(5));
  EXPECT_TRUE(firstResult);
  EXPECT_EQ(f.server.requestCount(), 1u);
}

// When run, the script creates a file named after itself with ".started" added. The tests look for
// that file to learn whether the package was executed.
const std::string kPackage = "#!/bin/sh\necho started > \"$0.started\"\n";

TEST(UpdateInstall, VerifiedPackageStartsAndTheAppExits) {
  Fixture f;
  f.server.on("GET", "/pkg/vokra-linux", FakeReply::bytes(kPackage));
  UpdateNotifier notifier(f.collaborators());
  test::runUntilComplete(notifier.downloadUpdate({f.server.baseUrl() + "/pkg/vokra-linux?ver=5", false, sha256Of(kPackage)}));
  // The file takes the last part of the address as its name, query included.
  const std::string target = f.documents.file("vokra-linux?ver=5");
  EXPECT_EQ(test::readFile(target), kPackage);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The package runs as a process of its own, so its marker can appear after the download call has
  // returned.
  EXPECT_NO_THROW(test::iterateUntil(
      [&] { return g_file_test((target + ".started").c_str(), G_FILE_TEST_EXISTS) != 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(f.exits, std::vector<int>{0});
  EXPECT_EQ(f.dialog->events, (std::vector<std::string>{"show", "close"}));
  ASSERT_FALSE(f.dialog->progress.empty());
  EXPECT_DOUBLE_EQ(f.dialog->progress.front(), 0);
  EXPECT_DOUBLE_EQ(f.dialog->progress.back(), 1);
  EXPECT_TRUE(f.session.toasts().shown.empty());
}

TEST(UpdateInstall, UnverifiedPackagesAreDeletedAndNeverRun) {
  struct Case {
    const char* what;
    FakeReply reply;
    std::optional<std::string> digest;
    std::string toast;
  };
  const std::string tampered = kPackage + "rm -rf \"$HOME\"\n";
  // The texts are compared as beginnings only. The last two rows stop after the common prefix
  // because the rest depends on the download error. An empty digest is treated like a missing one.
  const std::vector<Case> cases = {
      {"tampered", FakeReply::bytes(tampered), sha256Of(kPackage), "Linux 更新失败: 安装包校验失败（SHA-256 不符）"},
      {"no digest", FakeReply::bytes(kPackage), std::nullopt, "Linux 更新失败: 版本文件没有提供安装包的 SHA-256"},
      {"empty digest", FakeReply::bytes(kPackage), "", "Linux 更新失败: 版本文件没有提供安装包的 SHA-256"},
      {"cut-off download", FakeReply::dropped(4096, 100), sha256Of(kPackage), "Linux 更新失败: "},
      {"missing package", FakeReply::withStatus(404), sha256Of(kPackage), "Linux 更新失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.server.on("GET", "/pkg/vokra-linux", c.reply);
    UpdateNotifier notifier(f.collaborators());
    test::runUntilComplete(notifier.downloadUpdate({f.server.baseUrl() + "/pkg/vokra-linux?ver=5", true, c.digest}));
    const std::string target = f.documents.file("vokra-linux?ver=5");
    EXPECT_FALSE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS));
    // Gives a wrongly started package time to leave its marker; an immediate look could miss it.
    test::iterateFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(g_file_test((target + ".started").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(f.exits.empty());
    EXPECT_TRUE(f.launcher->opened.empty());
    EXPECT_EQ(f.dialog->events, (std::vector<std::string>{"show", "close"}));
    const auto errors = f.session.toasts().texts(ToastType::error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind(c.toast, 0), 0u) << errors[0];
  }
}

TEST(UpdateInstall, PackageThatCannotStartGoesToTheDesktop) {
  Fixture f;
  // The download and its digest are in order here and only the start fails, which leads to the
  // desktop route with a hint instead of an error.
  f.launcher->failStart = true;
  f.server.on("GET", "/pkg/vokra-linux",
              FakeReply::bytes(kPackage).framed(FakeReply::Framing::untilClose));  // no total size
  UpdateNotifier notifier(f.collaborators());
  test::runUntilComplete(notifier.downloadUpdate({f.server.baseUrl() + "/pkg/vokra-linux", false, sha256Of(kPackage)}));
  EXPECT_EQ(f.launcher->opened, std::vector<std::string>{f.documents.file("vokra-linux")});
  EXPECT_EQ(f.session.toasts().texts(ToastType::info), std::vector<std::string>{UpdateNotifier::kCannotStartHint});
  // Nothing was started to take over, so the app must stay open.
  EXPECT_TRUE(f.exits.empty());
  // Without a total size no fraction can be worked out, so each reported value stays 0.
  for (double p : f.dialog->progress) EXPECT_EQ(p, 0);
}

}  // namespace
}  // namespace vokra
