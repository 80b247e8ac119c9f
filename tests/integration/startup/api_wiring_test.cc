// The app's requests as app/main.cc wires them: version and build number from the shipped build
// manifest, the system-data version read from the stored row, the reports and the database's version
// text quoting the same manifest.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/db/db_notices.h"
#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/db/db.h"
#include "app/db/ext/sys_data_extensions.h"
#include "app/global.h"
#include "app/services/app_manifest.h"
#include "app/services/client_error_reporter.h"
#include "app/services/content_config.h"
#include "app/services/prefs.h"
#include "app/startup/api_wiring.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/util/files.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;

namespace {

namespace fs = std::filesystem;

const std::string kShippedManifest = std::string(VOKRA_BUNDLE_DIR) + "/assets/build_manifest.yaml";
// Serves as the expected value for the bundled copy that the app reads, so the tests hold whatever
// the current build number is.
const std::string kSourceManifest = std::string(VOKRA_SOURCE_DIR) + "/assets/build_manifest.yaml";

class ApiWiring : public testing::Test {
 protected:
  void SetUp() override {
    // The database is closed before the documents directory goes, so that no connection stays open
    // on deleted files and each test starts without a stored data version.
    MyDatabase::closeDatabase();
    fs::remove_all(AppDirs::documents());
    // The quota outlasts a single test; without the reset, the report test could depend on what
    // ran before it.
    resetClientReportQuotaForTesting();
    server.on("GET", "/ping.do", FakeReply::result(true));
    server.on("POST", "/reportSysError.do", FakeReply::result(nullptr));
    installApiWiring(kShippedManifest);
  }
  // The version source, the loading service and the database are process-wide, so they are taken
  // back here to keep later tests from inheriting them.
  void TearDown() override {
    DbNotices::setAppVersionSource({});
    Api::setLoadingService(nullptr);
    MyDatabase::closeDatabase();
  }

  void storeSysDbVersion(std::int64_t version) {
    auto* connection = runUntilComplete(MyDatabase::instance()->connection());
    saveSysDbVersion(*connection, version, AppClock::now());
  }

  // Returns what the server received, not what the client meant to send. Clearing the records
  // first makes sure that the last request is this call's.
  RecordedRequest ping() {
    server.clearRequests();
    const auto answer = runUntilComplete(Api::client()->callResult<bool>(RestCall::get("/ping.do"), &Decode::boolean));
    EXPECT_TRUE(answer.success);
    return *server.lastRequest();
  }

  // An unreadable manifest and a missing key both give an empty string, which is why the first
  // test checks that it is not empty before comparing with it.
  static std::string sourceBuildNumber() {
    const auto manifest = files::tryReadFile(kSourceManifest);
    return manifest ? AppManifest::manifestValue(*manifest, "build_number").value_or("") : "";
  }

  FakeAppServer server;
  // Built on server and declared after it, so it is destroyed first.
  FakeServerSession session{server};
};

TEST_F(ApiWiring, RequestsCarryTheStoredDataVersionAndTheBuildOfTheManifest) {
  storeSysDbVersion(12);
  const auto request = ping();
  EXPECT_EQ(request.header("X-Sys-Db-Version"), "12");
  ASSERT_FALSE(sourceBuildNumber().empty());
  EXPECT_EQ(request.header("X-Client-Version"), sourceBuildNumber());
  EXPECT_EQ(request.header("X-Client-Platform"), "Linux");
  EXPECT_TRUE(request.hasHeader("X-Supported-Tables"));

  // The version name is the project version CMake took from the same manifest.
  EXPECT_EQ(Global::appVersion, VOKRA_VERSION);
  EXPECT_EQ(DbNotices::appVersionText(), VOKRA_VERSION);

  storeSysDbVersion(13);  // read on every request
  EXPECT_EQ(ping().header("X-Sys-Db-Version"), "13");
}

TEST_F(ApiWiring, WithoutAStoredRowTheVersionHeaderStaysOutAndTheRequestGoesOn) {
  // Opens the database without storing a version, so the header is left out because of the missing
  // row and not because of a missing database.
  runUntilComplete(MyDatabase::instance()->connection());
  const auto request = ping();
  EXPECT_FALSE(request.hasHeader("X-Sys-Db-Version"));
  EXPECT_EQ(request.header("X-Client-Version"), sourceBuildNumber());
}

TEST_F(ApiWiring, ReportsQuoteTheBuildNumber) {
  runUntilComplete(reportClientFailure("boom", "CLIENT_CRASH", "Zone 未捕获异常"));
  const auto sent = server.requestsTo("/reportSysError.do");
  // The build number travels twice, as a field of the report itself and as a header of the
  // request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("clientVersion"), sourceBuildNumber());
  EXPECT_EQ(sent[0].header("X-Client-Version"), sourceBuildNumber());
}

TEST_F(ApiWiring, TheShippedManifestCarriesTheChangeNotes) {
  // Two unreadable files would compare equal as well; the change notes checked next can only be
  // there if the shipped file was read.
  EXPECT_EQ(files::tryReadFile(kShippedManifest), files::tryReadFile(kSourceManifest));
  EXPECT_FALSE(runUntilComplete(AppManifest::getAppChanges(kShippedManifest)).empty());
}

TEST(PackageInfo, AManifestWithoutVersionOrBuildLeavesBothUnknown) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* manifest;  // nullptr: no file
  };
  for (const auto& c : {Case{"no file", nullptr}, Case{"no build number", "version: 2.0.0\n"},
                        Case{"no version", "build_number: 7\n"}, Case{"empty version", "version:\nbuild_number: 7\n"}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("m.yaml");
    // The cases share one path, so the file is removed to keep the one without a file true
    // wherever it stands in the list.
    fs::remove(path);
    if (c.manifest) files::writeFileAtomically(path, c.manifest);
    // Set anew for each case, so that values left by an earlier one cannot pass for this one's.
    Global::appVersion = "NONE";
    Global::buildNumber = "NONE";
    EXPECT_FALSE(loadPackageInfo(path));
    // Both stay unknown even if the file had one of them: a manifest with only build_number 7 does
    // not set the build number either.
    EXPECT_EQ(Global::knownAppVersion(), std::nullopt);
    EXPECT_EQ(Global::knownBuildNumber(), std::nullopt);
  }
  // Neither the quotes nor the remark after the value belong to it, so the version reads 2.0.1;
  // the build number is kept as text.
  files::writeFileAtomically(dir.file("ok.yaml"), "version: \"2.0.1\"  # release\nbuild_number: 201\nchanges:\n  - x\n");
  EXPECT_TRUE(loadPackageInfo(dir.file("ok.yaml")));
  EXPECT_EQ(Global::appVersion, "2.0.1");
  EXPECT_EQ(Global::buildNumber, "201");
  Global::appVersion = "NONE";
  Global::buildNumber = "NONE";
}

TEST_F(ApiWiring, TheContentFlagsAreFetchedAndKept) {
  struct Case {
    FakeReply k12, ai;
    // No value means that the preference must stay absent, because a failed answer stores nothing.
    std::optional<bool> storedK12, storedAi;
  } cases[] = {
      {FakeReply::result(true), FakeReply::result(true), true, true},
      {FakeReply::failedResult("ERR", "x"), FakeReply::result(false), std::nullopt, false},
      {FakeReply::withStatus(500), FakeReply::result(true), std::nullopt, true},  // the first fails: the second still runs
  };
  runUntilComplete(Prefs::init());
  for (const auto& c : cases) {
    // Removes what the previous round stored; otherwise an absent value could not be told from one
    // that was kept.
    runUntilComplete(Prefs::remove(Prefs::kHideK12Content));
    runUntilComplete(Prefs::remove(Prefs::kHideAiContent));
    server.on("GET", "/getHideK12Content.do", c.k12);
    server.on("GET", "/getHideAiContent.do", c.ai);
    runUntilComplete(ContentConfig::refresh());
    iterateFor(std::chrono::milliseconds(100));  // the preference writes
    EXPECT_EQ(Prefs::read<bool>(Prefs::kHideK12Content), c.storedK12);
    EXPECT_EQ(Prefs::read<bool>(Prefs::kHideAiContent), c.storedAi);
  }
}

}  // namespace
