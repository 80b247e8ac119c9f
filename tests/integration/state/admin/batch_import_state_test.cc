// Batch import's state over the real REST client and the fake admin server: the archive the upload
// carries (read back with libzip), the default lists in the query, the failures of packing with the
// archive always removed, the reload guard under a slow batch list, the chip lists and the stop and
// delete outcomes.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/batch_import/batch_import_state.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/api/api_environment.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Strings = std::vector<std::string>;
using test::FakeReply;

// Builds one hall group in the shape of the hall answer. Only the ids and hall names matter to the
// tests; the group's id doubles as its name and the other fields are fixed filler.
json batchHallGroup(const std::string& id, const std::vector<std::pair<std::string, std::string>>& halls) {
  json list = json::array();
  for (const auto& [hallId, name] : halls)
    list.push_back({{"id", hallId}, {"gameType", "RUSSIA"}, {"hallName", name}, {"dictGroup", {{"id", "g"}, {"name", "g"}}},
                    {"basePoint", 0}, {"displayOrder", 0}, {"userCount", 0}});
  return {{"id", id}, {"gameType", "RUSSIA"}, {"groupName", id}, {"displayOrder", 0}, {"gameHalls", list}, {"userCount", 0}};
}

class BatchImportStateTest : public testing::Test {
 protected:
  // Takes the app's dependencies and replaces only what a test must control: the temporary folder,
  // the clock, the polling wait and a counter around the list request. The fixed clock makes each
  // archive dict_batch_1700000000123.zip.
  std::shared_ptr<BatchImportState> make() {
    auto d = batchImportAppDeps();
    d.temporaryDirectory = [this] { return temp.path(); };
    d.nowMs = [] { return std::int64_t{1700000000123}; };
    // Ignores the time the state asks for and waits pollWait instead. It reads the member through
    // this, so a test can shorten the polls before it opens the page.
    d.wait = [this](std::chrono::milliseconds) -> Task<void> { co_await engine::delay(pollWait); };
    // The original is copied out first. The wrapper calls this copy; going through d would make it
    // call itself.
    auto list = d.getAllBatches;
    d.getAllBatches = [this, list]() -> Task<Result<std::vector<ImportBatch>>> {
      ++inFlight;
      maxInFlight = std::max(maxInFlight, inFlight);
      // Counts down in a destructor, so a list request that throws also leaves inFlight correct.
      // Otherwise TearDown would wait for a request that had already ended.
      struct Done {
        int& n;
        ~Done() { --n; }
      } done{inFlight};
      co_return co_await list();
    };
    auto s = std::make_shared<BatchImportState>(std::move(d));
    // Keeps a second owner of each state, so TearDown can close pages whose test has already
    // dropped its own pointer.
    made.push_back(s);
    return s;
  }
  // A list request still on its way (a reload after a success, a poll) writes the counters above when
  // it ends, so the fixture outlives it.
  void TearDown() override {
    // Closing comes before waiting, so that no poll starts new requests meanwhile. Many tests have
    // closed their page already, so pageGone has to bear a second call.
    for (const auto& s : made) s->pageGone();
    test::iterateUntil([&] { return inFlight == 0; }, 15s);
    EXPECT_EQ(inFlight, 0) << "a batch list request never ended";
  }
  void write(const std::string& relative, const std::string& text = "x") {
    const fs::path p = fs::path(folder.path()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<test::RecordedRequest> uploads() { return server.requestsTo("/import/batch"); }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  // Looks for the archive's name prefix in the temporary folder, so it finds a leftover whatever
  // time its name carries. rfind with position 0 tests only the start of the name.
  bool archiveLeft() {
    for (const auto& e : fs::directory_iterator(temp.path()))
      if (e.path().filename().string().rfind("dict_batch_", 0) == 0) return true;
    return false;
  }
  // The archive the fake received, read back with libzip.
  Strings uploadedEntries(const test::RecordedRequest& r) {
    const auto* part = r.part("file");
    // A request without the file part gives a marker instead of an empty list, so a failed
    // comparison tells the two apart.
    if (!part) return {"<no file part>"};
    EXPECT_EQ(part->filename, "dict_batch_1700000000123.zip");
    // The state removes its archive after the upload, so the received bytes go into a file of
    // their own. It lies in scratch, where archiveLeft does not look.
    const std::string copy = scratch.file("received.zip");
    std::ofstream(copy, std::ios::binary) << part->content;
    auto names = batchArchiveEntries(copy);
    std::sort(names.begin(), names.end());
    return names;
  }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  // folder is what gets packed, temp is where the state writes its archive, and scratch holds the
  // tests' own files. Mixing them would let a test file be packed or be taken for a leftover
  // archive.
  test::TempDir folder, temp, scratch;
  // Five seconds keep polls out of tests that finish sooner, so their request counts stay exact.
  std::chrono::milliseconds pollWait{5000};
  int inFlight = 0, maxInFlight = 0;
  std::vector<std::shared_ptr<BatchImportState>> made;
};

// Follows one submit from the typed folder to the cleared field, then a second one with nothing
// selected. The fake's record of the request shows what was sent.
TEST_F(BatchImportStateTest, SubmitUploadsTheWordBooksWithTheSelectedDefaultsAndRemovesTheArchive) {
  for (const char* f : {"a.txt", "meta.json", "sub/c.txt", "sub/meta.json", "x.csv"}) write(f);
  admin.delayPath("/import/allBatches", 200ms);
  auto s = make();
  s->open();
  // Waits for the first list to end. A reload asked for while one is running is skipped, so
  // submitting earlier could lose the reload that is counted below.
  test::iterateUntil([&] { return !s->loading(); }, 5s);
  // The blanks around the path must be trimmed, or the folder would not be found.
  s->setFolder("  " + folder.path() + " ");
  // Selections keep the order of the clicks, so g2 comes before g1. Toggling g3 twice adds and
  // removes it again.
  s->toggleGroup("g2");
  s->toggleGroup("g1");
  s->toggleGroup("g3");
  s->toggleGroup("g3");
  test::runUntilComplete(s->submitBatch());

  ASSERT_EQ(uploads().size(), 1u);
  const auto up = uploads()[0];
  EXPECT_EQ(uploadedEntries(up), (Strings{"a.txt", "meta.json", "sub/c.txt"}));
  EXPECT_EQ(up.queryValues("defaultDictGroupIds"), (Strings{"g2", "g1"}));
  // Several ids repeat the parameter instead of sharing one joined value. The raw target is
  // checked because the parsed values alone would not show the form.
  EXPECT_NE(up.target.find("defaultDictGroupIds=g2&defaultDictGroupIds=g1"), std::string::npos) << up.target;
  EXPECT_FALSE(up.queryValue("defaultGameHallIds"));
  EXPECT_FALSE(archiveLeft());
  EXPECT_EQ(toasts(ToastType::success), Strings{"批量任务已提交"});
  EXPECT_EQ(s->folder(), "") << "a success clears the field";
  EXPECT_EQ(s->selectedGroups(), (Strings{"g2", "g1"})) << "the selections stay";
  EXPECT_FALSE(s->submitting());
  // submitBatch completes without waiting for the reload it starts, so the second list request has
  // to be awaited separately.
  test::iterateUntil([&] { return server.requestsTo("/import/allBatches").size() >= 2; }, 5s);
  EXPECT_EQ(server.requestsTo("/import/allBatches").size(), 2u) << "a success reloads the batches";

  // Nothing selected: neither parameter; an answer without data reads "任务提交成功".
  s->toggleGroup("g2");
  s->toggleGroup("g1");
  admin.setBatchAnswer("/import/batch", FakeReply::json({{"success", true}, {"code", "OK"}}));
  s->setFolder(folder.path());
  test::runUntilComplete(s->submitBatch());
  ASSERT_EQ(uploads().size(), 2u);
  // With no selection the query is empty altogether: the parameters are left out, not sent without
  // a value.
  EXPECT_TRUE(uploads()[1].query.empty()) << uploads()[1].target;
  EXPECT_EQ(toasts(ToastType::success).back(), "任务提交成功");
  EXPECT_FALSE(archiveLeft());
  // The reload of this success ends within the case.
  test::iterateUntil([&] { return server.requestsTo("/import/allBatches").size() >= 3 && !s->loading(); }, 5s);
  s->pageGone();
}

// Two ways for packing to give nothing, told apart by their toasts: a folder without matching
// files has a message of its own, while a zip that cannot start gets the general packing prefix.
TEST_F(BatchImportStateTest, NothingToPackOrNoZipUploadsNothingAndLeavesNoArchive) {
  auto s = make();
  // A folder without word books: zip exits 0 with an archive of no entries.
  write("notes.csv");
  s->setFolder(folder.path());
  test::runUntilComplete(s->submitBatch());
  EXPECT_EQ(toasts(ToastType::error), Strings{"未在目录下发现有效的 TXT 或 meta.json 文件"});
  EXPECT_TRUE(uploads().empty());
  EXPECT_FALSE(archiveLeft());
  EXPECT_EQ(s->folder(), folder.path()) << "a failure keeps the field";

  // zip not on the PATH.
  write("a.txt");
  session.toasts().shown.clear();
  {
    // getenv returns null for an unset variable, which std::string must not be built from. The
    // value is copied because setenv may invalidate the pointer.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // scratch is empty in this test, so no zip can be found there. PATH belongs to the whole
    // process, hence the narrow block and the destructor that restores it.
    setenv("PATH", scratch.path().c_str(), 1);
    struct Restore {
      std::string path;
      ~Restore() { setenv("PATH", path.c_str(), 1); }
    } restore{oldPath};
    // The field still holds the folder, since the failure before kept it, so this submit needs no
    // setFolder.
    test::runUntilComplete(s->submitBatch());
  }
  const auto errors = toasts(ToastType::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("打包上传失败: ", 0), 0u) << errors[0];
  EXPECT_GT(errors[0].size(), std::string("打包上传失败: ").size()) << "the start error follows";
  EXPECT_TRUE(uploads().empty());
  EXPECT_FALSE(archiveLeft());
  EXPECT_FALSE(s->submitting());
}

// leak.txt has a matching name but points outside, and loop points back at the folder itself. The
// skipped links must not stop the upload of a.txt.
TEST_F(BatchImportStateTest, LinksAreNeitherUploadedNorFollowedAndTheCardTellsWhichWereLeftOut) {
  const std::string secret = "root:x:0:0:the secret outside";
  test::writeFile(scratch.file("passwd"), secret);
  write("a.txt", "a book");
  fs::create_symlink(scratch.file("passwd"), fs::path(folder.path()) / "leak.txt");
  fs::create_symlink(".", fs::path(folder.path()) / "loop");
  auto s = make();
  s->setFolder(folder.path());
  test::runUntilComplete(s->submitBatch());
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploadedEntries(uploads()[0]), Strings{"a.txt"});
  EXPECT_EQ(uploads()[0].part("file")->content.find("root:x"), std::string::npos) << "nothing of the linked file";
  EXPECT_EQ(s->skippedNote(), "已跳过 2 个非普通文件: leak.txt, loop");
  EXPECT_FALSE(archiveLeft());

  // Only links left: nothing to upload, and the note says why.
  fs::remove(fs::path(folder.path()) / "a.txt");
  // The first submit succeeded and cleared the field, so the folder has to be set again.
  s->setFolder(folder.path());
  test::runUntilComplete(s->submitBatch());
  // Still the one upload from before: with only links left, the state stops before sending and the
  // note alone explains why.
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(toasts(ToastType::error), Strings{"未在目录下发现有效的 TXT 或 meta.json 文件"});
  EXPECT_EQ(s->skippedNote(), "已跳过 2 个非普通文件: leak.txt, loop");
  test::iterateUntil([&] { return !s->loading(); }, 5s);
}

TEST_F(BatchImportStateTest, ZipFailuresAndBadFoldersAreReportedBeforeAnyUpload) {
  struct Case {
    const char* name;
    std::string folder;
    std::optional<ProcessOutcome> zip;  // none: the real zip
    ToastType type;
    std::string toast;
  };
  write("a.txt");
  // A blank field is only a hint and gets an info toast. The other two are errors: the folder
  // check runs before packing and names the path, and a non-zero exit carries zip's own output
  // behind both prefixes.
  const Case cases[] = {
      {"blank field", "   ", std::nullopt, ToastType::info, "请先选择需要导入的词书目录"},
      {"missing folder", folder.file("gone"), std::nullopt, ToastType::error,
       "目录不存在或无权访问: " + folder.file("gone")},
      {"zip exits non-zero", folder.path(), ProcessOutcome{18, "zip warning: could not open"}, ToastType::error,
       "打包上传失败: 系统 zip 命令执行失败: zip warning: could not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    // Built without make(), because these cases need another runProcess. The clock therefore stays
    // real, and archiveLeft still works since it goes by the prefix.
    auto d = batchImportAppDeps();
    d.temporaryDirectory = [this] { return temp.path(); };
    if (c.zip) {
      // The outcome is copied into the lambda, which moves into the state's dependencies and runs
      // later during the submit.
      d.runProcess = [outcome = *c.zip](std::vector<std::string> argv, std::string) -> Task<ProcessOutcome> {
        // A half-written archive must go too: zip's archive is the argument before "--".
        const auto end = std::find(argv.begin(), argv.end(), std::string("--"));
        EXPECT_NE(end, argv.begin());
        if (end != argv.begin()) std::ofstream(*(end - 1)) << "partial";
        co_return outcome;
      };
    }
    auto s = std::make_shared<BatchImportState>(std::move(d));
    s->setFolder(c.folder);
    test::runUntilComplete(s->submitBatch());
    EXPECT_EQ(toasts(c.type), Strings{c.toast});
    EXPECT_TRUE(uploads().empty());
    EXPECT_FALSE(archiveLeft());
  }
}

// Packing succeeds here and the refusal comes from the server, so its message is shown without the
// packing prefix. The folder stays in the field for another try, and the archive goes as it does
// after a success.
TEST_F(BatchImportStateTest, ANonAdminsSubmitShowsTheServersRefusal) {
  write("a.txt");
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // Puts the process-wide sources back at the end of the test, so the next one does not run as
  // this learner.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto s = make();
  s->setFolder(folder.path());
  test::runUntilComplete(s->submitBatch());
  EXPECT_EQ(toasts(ToastType::error), Strings{"需要管理员权限"});
  EXPECT_EQ(s->folder(), folder.path());
  EXPECT_FALSE(archiveLeft());
}

// With a poll every 50 ms and a list that takes 2 s, about 40 requests would pile up behind the
// first one without the guard. The counter in make() catches even a single overlap.
TEST_F(BatchImportStateTest, ReloadsNeverOverlapUnderASlowBatchList) {
  admin.setBatches({{"b1", json::array({{{"status", "RUNNING"}}})}});
  admin.delayPath("/import/allBatches", 2s);
  pollWait = 50ms;  // a silent reload asked for every 50 ms while the list takes 2 s
  auto s = make();
  s->open();
  // Checked right after open, before any answer: the first load is a visible one.
  EXPECT_TRUE(s->showsSpinner());
  test::iterateUntil([&] { return !s->batches().empty(); }, 10s);
  ASSERT_EQ(s->batchIds(), Strings{"b1"});
  EXPECT_FALSE(s->loading());
  // Longer than one list request, so at least one poll gets through after the first answer and the
  // lower bound below can hold.
  test::iterateFor(2500ms);
  s->pageGone();
  EXPECT_EQ(maxInFlight, 1);
  // The first answer came after 2 s, then at most one more in 2.5 s: the skipped polls asked nothing.
  EXPECT_LE(server.requestsTo("/import/allBatches").size(), 3u);
  EXPECT_GE(server.requestsTo("/import/allBatches").size(), 2u) << "the polls keep asking";
  const auto asked = server.requestsTo("/import/allBatches").size();
  test::iterateFor(300ms);
  // One more is allowed for a request that was already starting when the page closed. Polls still
  // running would add more only as each slow list ended.
  EXPECT_LE(server.requestsTo("/import/allBatches").size(), asked + 1) << "closing the page ends the polls";
}

TEST_F(BatchImportStateTest, BatchesStayInTheOrderTheServerListsThem) {
  // Newest first as the server writes them; sorted by name they would read b-10, b-9, UNBATCHED, a-old.
  admin.setBatches({{"b-9", json::array({{{"status", "RUNNING"}}})},
                    {"UNBATCHED", json::array({{{"fileName", "loose.txt"}}})},
                    {"b-10", json::array({{{"status", "COMPLETED"}, {"dictId", "d1"}}})},
                    {"a-old", json::array()}});
  auto s = make();
  s->open();
  test::iterateUntil([&] { return !s->batches().empty(); }, 10s);
  s->pageGone();
  // A default nlohmann::json object keeps its keys sorted, so the server's order is lost if the
  // batches are read through one.
  EXPECT_EQ(s->batchIds(), (Strings{"b-9", "UNBATCHED", "b-10", "a-old"}));
  EXPECT_EQ(s->batchJobs("b-10"), json::array({{{"status", "COMPLETED"}, {"dictId", "d1"}}}));
  // An unknown id gives an empty array, so callers can loop over the result without a check.
  EXPECT_EQ(s->batchJobs("gone"), json::array());
}

// The same failure goes through both kinds of reload: open() loads visibly and toasts,
// loadBatches(true) is silent. The toast count staying at 1 shows the difference.
TEST_F(BatchImportStateTest, AVisibleReloadFailureToastsAndSilentOnesStayQuiet) {
  admin.setBatchAnswer("/import/allBatches", FakeReply::withStatus(500));
  auto s = make();
  s->open();
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  ASSERT_EQ(toasts(ToastType::error).size(), 1u);
  EXPECT_EQ(toasts(ToastType::error)[0].rfind("获取批次失败: ", 0), 0u);
  // A failure has to end the spinner as well, or the page would look busy forever.
  EXPECT_FALSE(s->showsSpinner());
  test::runUntilComplete(s->loadBatches(true));
  EXPECT_EQ(toasts(ToastType::error).size(), 1u);
  s->pageGone();
}

// Hall h1 appears in two groups. The first one wins, so the chip keeps the name 一厅 and 一厅again is
// dropped together with its repeated id.
TEST_F(BatchImportStateTest, ChipListsComeTogetherInOrderWithRepeatedHallsSkipped) {
  admin.addDictGroup({{"id", "g1"}, {"name", "考研"}});
  admin.addDictGroup({{"id", "g2"}, {"name", "四级"}});
  admin.setHallGroups(json::array({batchHallGroup("hg1", {{"h1", "一厅"}, {"h2", "二厅"}}),
                                   batchHallGroup("hg2", {{"h1", "一厅again"}})}));
  auto s = make();
  s->open();
  // Waits only for the halls, yet the groups are checked at once. That holds because the state
  // publishes both lists together.
  test::iterateUntil([&] { return !s->gameHalls().empty(); }, 5s);
  EXPECT_EQ(s->dictGroups(), (std::vector<BatchChip>{{"g1", "考研"}, {"g2", "四级"}}));
  EXPECT_EQ(s->gameHalls(), (std::vector<BatchChip>{{"h1", "一厅"}, {"h2", "二厅"}}));
  s->pageGone();

  // The halls failing leaves both lists empty.
  server.on("GET", "/getGameHallData.do", FakeReply::withStatus(500));
  auto failed = make();
  failed->open();
  // The load that open() starts gives the test nothing to wait on, so a second one is awaited. The
  // groups still answer here, but the halls' failure must keep them from showing alone.
  test::runUntilComplete(failed->loadConfigData());
  EXPECT_TRUE(failed->dictGroups().empty());
  EXPECT_TRUE(failed->gameHalls().empty());
  failed->pageGone();
}

TEST_F(BatchImportStateTest, StopAndDeleteReportAndReloadOnlyAfterSuccess) {
  auto s = make();
  s->open();
  test::iterateUntil([&] { return !s->loading(); }, 5s);
  // Counts the list requests, so a reload shows as a number above the one taken before the stop.
  const auto lists = [&] { return server.requestsTo("/import/allBatches").size(); };
  const auto before = lists();
  int closed = 0;
  // The callback must run once on success.
  test::runUntilComplete(s->cancelBatch("b1", [&] { ++closed; }));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(server.requestsTo("/import/cancelBatch").at(0).queryValue("batchId"), "b1");
  EXPECT_EQ(toasts(ToastType::success), Strings{"该批次任务已彻底终止退出！"});
  test::iterateUntil([&] { return lists() > before; }, 5s);

  // Three failures with three texts: the server's message as it stands, 未知错误 when there is none,
  // and the 删除异常 prefix when the call itself fails.
  admin.setBatchAnswer("/import/deleteBatch", FakeReply::failedResult("ERR", "批次不存在"));
  test::runUntilComplete(s->deleteBatch("b9"));
  admin.setBatchAnswer("/import/deleteBatch", FakeReply::json({{"success", false}, {"code", "ERR"}}));
  test::runUntilComplete(s->deleteBatch("b9"));
  admin.setBatchAnswer("/import/deleteBatch", FakeReply::withStatus(500));
  test::runUntilComplete(s->deleteBatch("b9"));
  const auto errors = toasts(ToastType::error);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "批次不存在");
  EXPECT_EQ(errors[1], "未知错误");
  EXPECT_EQ(errors[2].rfind("删除异常: ", 0), 0u);

  // The group of unbatched jobs is no real batch, so the state refuses both actions itself with an
  // info toast. The single cancel request counted below is the one for b1.
  test::runUntilComplete(s->cancelBatch(kUnbatched));
  test::runUntilComplete(s->deleteBatch(kUnbatched));
  EXPECT_EQ(toasts(ToastType::info), (Strings{"无法操作未批次任务", "无法删除未批次任务"}));
  EXPECT_EQ(server.requestsTo("/import/cancelBatch").size(), 1u);
  s->pageGone();
}

}  // namespace
}  // namespace vokra
