// The AI import page following its task over the real REST client and the fake admin server's task
// model, with recorded waits in place of the 2 s timer: the first request one interval after the
// acceptance, one request at a time, the end at a final state with the sync and the sound clean-up,
// the stop request, the end of the following, and opening an imported word.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/dict_import_management/dict_import_management_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/api/json_map_read.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/study/word_detail_page_args.h"
#include "engine/async/task.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

// Leaving out total drops the totalWords key altogether instead of sending null or 0, which is how
// a test gets the page to show 计算中 in place of a count.
json monitorRunning(int processed, std::optional<int> total = std::nullopt) {
  json s = {{"status", "RUNNING"}, {"processedWords", processed}};
  if (total) s["totalWords"] = *total;
  return s;
}

// results and config are JSON text inside the JSON answer, so the page has to parse them a second
// time to reach the spells and the book id. The counts are fixed: an empty spells list still reads
// as 3 of 3 processed.
json monitorCompleted(const Strings& spells) {
  json details = json::array();
  for (const auto& w : spells) details.push_back({{"spell", w}, {"status", "ADDED"}});
  details.push_back({{"status", "ERROR"}});  // no spell: nothing to clean
  return {{"status", "COMPLETED"},
          {"totalWords", 3},
          {"processedWords", 3},
          {"results", json{{"addedDictWordCount", 2}, {"wordDetails", details}}.dump()},
          {"config", json{{"dictId", "d-9"}}.dump()}};
}

// The disk cache, refusing to remove one URL.
class MonitorFlakyCache : public DownloadCache {
 public:
  MonitorFlakyCache(DownloadCache& inner, std::string refused) : _inner(inner), _refused(std::move(refused)) {}
  Task<std::optional<std::string>> lookup(std::string url) override { return _inner.lookup(std::move(url)); }
  Task<std::string> getFile(std::string url) override { return _inner.getFile(std::move(url)); }
  Task<void> remove(std::string url) override {
    // This method is not a coroutine, so the exception leaves the call itself, before any Task
    // exists to be awaited. The caller's handling has to enclose the call as well as the await.
    if (url == _refused) throw std::runtime_error("文件被占用");
    return _inner.remove(std::move(url));
  }
  Task<void> clear() override { return _inner.clear(); }

 private:
  DownloadCache& _inner;
  std::string _refused;
};

// The dependencies built in make() capture this fixture, so a page state must not run after the
// fixture is gone. What a test changes in the members, such as the cache in use or the local
// words, takes effect on a state that already exists.
class DictImportMonitorTest : public testing::Test {
 protected:
  // Starts from the app's own wiring and replaces only the parts a test has to steer or observe,
  // so submitting, polling and stopping still go through the real client. The group and hall are
  // chosen here so that a test can submit at once.
  std::shared_ptr<DictImportManagementState> make() {
    auto d = dictImportManagementAppDeps();
    d.readDictGroups = []() -> Task<std::vector<DictGroup>> { co_return std::vector<DictGroup>{}; };
    d.readDictsNamed = [](const std::string&) -> Task<std::vector<Dict>> { co_return std::vector<Dict>{}; };
    // The pointer is read at each call rather than captured, so a test can put another cache in
    // place after the state has been built.
    d.downloadCache = [this]() -> DownloadCache* { return cacheInUse; };
    // The wait returns without any delay, so polling runs as fast as the loop turns. Noting the
    // request count at each wait records the order of waits and requests, which the durations
    // alone would not show.
    d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
      waits.push_back(ms);
      pollsAtWait.push_back(admin.importStatusPolls());
      co_return;
    };
    d.requestImmediateSync = [this] { ++syncs; };
    // A spell outside localWords gives a result whose word is unset, which is the not-found case.
    // "apple" is found with the id "w-apple".
    d.searchWordLocalOnly = [this](std::string spell) -> Task<SearchWordResult> {
      SearchWordResult r;
      if (localWords.count(spell)) {
        WordVo w;
        w.id = "w-" + spell;
        w.spell = spell;
        r.word = w;
      }
      co_return r;
    };
    // The cast throws std::bad_any_cast if the page pushes any other argument type, so the type is
    // checked along with the values.
    d.push = [this](const std::string& location, std::any extra) {
      pushed.emplace_back(location, std::any_cast<WordDetailPageArgs>(std::move(extra)));
    };
    auto s = std::make_shared<DictImportManagementState>(std::move(d));
    s->open();
    s->selectGroup("g-a");
    s->toggleHall("h1");
    return s;
  }
  // Submitted and accepted; the fake names its tasks "task-1", "task-2"….
  std::shared_ptr<DictImportManagementState> submitted() {
    auto s = make();
    test::runUntilComplete(s->submitTask());
    EXPECT_TRUE(s->taskId());
    return s;
  }
  std::vector<test::RecordedRequest> polls(const std::string& taskId) {
    std::vector<test::RecordedRequest> out;
    for (const auto& r : server.requestsTo("/import/getTaskStatus"))
      if (r.queryValue("taskId") == taskId) out.push_back(r);
    return out;
  }
  // Writes the file straight to the path the cache computes for the URL, so an entry exists
  // without any download.
  void cacheFile(const std::string& url) {
    std::filesystem::create_directories(cacheDir.path() + "/audio");
    std::ofstream(cache.pathFor(url)) << "mp3";
  }
  bool cached(const std::string& url) { return std::filesystem::exists(cache.pathFor(url)); }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  Strings cleanedLines() {
    Strings lines;
    for (const auto& e : session.logs())
      if (e.message.rfind("已清理单词发音缓存: ", 0) == 0) lines.push_back(e.message);
    return lines;
  }

  // Order matters here: members are built from top to bottom, and admin and session take the
  // server, while cache needs the directory's path.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::TempDir cacheDir;
  DiskDownloadCache cache{cacheDir.path() + "/audio", [] { return Api::rawClient(); }};
  DownloadCache* cacheInUse = &cache;
  // waits and pollsAtWait grow together, so the same index in both describes the same wait.
  std::vector<std::chrono::milliseconds> waits;
  std::vector<int> pollsAtWait;
  int syncs = 0;
  std::set<std::string> localWords = {"apple"};
  std::vector<std::pair<std::string, WordDetailPageArgs>> pushed;
};

TEST_F(DictImportMonitorTest, TheFirstRequestComesOneIntervalAfterTheAcceptanceAndEachAnswerIsShown) {
  admin.scriptImportTask("task-1", {monitorRunning(30, 120), monitorRunning(31), monitorCompleted({})});
  auto s = make();
  Strings shown;
  // Listening starts before the submission so that no status is missed. A text equal to the last
  // one kept is skipped, because a notification need not mean that the progress changed.
  auto sub = s->listen([&] {
    if (const auto v = s->taskView(); v && (shown.empty() || shown.back() != v->badgeText() + " " + v->progressText()))
      shown.push_back(v->badgeText() + " " + v->progressText());
  });
  test::runUntilComplete(s->submitTask());
  EXPECT_FALSE(s->latestTaskStatus()) << "no status before the first interval";
  test::iterateUntil([&] { return !s->polling(); }, 5s);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, 2s));
  // With three answers the waits see 0, 1 and 2 earlier requests. A request sent straight after
  // the acceptance would make the first number 1.
  EXPECT_EQ(pollsAtWait, (std::vector<int>{0, 1, 2})) << "a wait before every request, the first one included";
  // The second answer carries no total, and the 120 from the first is not kept: each answer
  // replaces the status as a whole.
  EXPECT_EQ(shown, (Strings{"RUNNING 进度: 30 / 120 (后台处理中...)", "RUNNING 进度: 计算中 (后台处理中...)",
                            "COMPLETED 进度: 3 / 3 (后台处理中...)"}));
  EXPECT_TRUE(s->submitEnabled());
}

// Since the waits take no time, a page that did not await its answer would send the second request
// during the 600 ms. COMPLETED would then arrive first and the late RUNNING would overwrite it.
TEST_F(DictImportMonitorTest, ASlowAnswerIsAwaitedBeforeTheNextRequestSoTheFinalStateStays) {
  // The first answer is held back far longer than the (recorded) interval.
  admin.delayImportPoll(1, 600ms);
  admin.scriptImportTask("task-1", {monitorRunning(1, 3), monitorCompleted({})});
  auto s = submitted();
  test::iterateUntil([&] { return !s->polling(); }, 5s);
  EXPECT_FALSE(admin.importPollsOverlapped());
  EXPECT_EQ(admin.importStatusPolls(), 2);
  ASSERT_TRUE(s->taskView());
  EXPECT_EQ(s->taskView()->status, "COMPLETED");
  EXPECT_TRUE(s->submitEnabled());
}

TEST_F(DictImportMonitorTest, OnCompletionItSyncsOnceAndDropsEachImportedWordsSound) {
  const Strings words = {"apple", "banana", "cat"};
  admin.scriptImportTask("task-1", {monitorRunning(1, 3), monitorCompleted(words)});
  auto s = submitted();
  // Filled after the submission, which empties the cache; the answers need the loop to arrive.
  for (const auto& w : words) cacheFile(SoundAddresses::getWordSoundUrl(w));
  // An entry that is no word's sound: it shows that the clean-up removes single URLs and does not
  // empty the whole directory.
  cacheFile("http://img.example/kept.png");
  MonitorFlakyCache flaky(cache, SoundAddresses::getWordSoundUrl("banana"));
  cacheInUse = &flaky;
  // Waits for the log lines rather than for the end of polling, as the removals are what is
  // checked. Three words less the refused "banana" leaves two lines.
  test::iterateUntil([&] { return cleanedLines().size() == 2; }, 5s);
  EXPECT_EQ(cleanedLines(), (Strings{"已清理单词发音缓存: " + SoundAddresses::getWordSoundUrl("apple"),
                                     "已清理单词发音缓存: " + SoundAddresses::getWordSoundUrl("cat")}))
      << "one refused removal does not stop the next";
  EXPECT_FALSE(cached(SoundAddresses::getWordSoundUrl("apple")));
  EXPECT_TRUE(cached(SoundAddresses::getWordSoundUrl("banana")));
  EXPECT_FALSE(cached(SoundAddresses::getWordSoundUrl("cat")));
  EXPECT_TRUE(cached("http://img.example/kept.png"));
  EXPECT_EQ(syncs, 1);
  // No request after the final state, however long the page stays open.
  test::iterateFor(300ms);
  // One RUNNING and one COMPLETED answer make two requests, each after its own wait. A third wait
  // would show that the loop had gone on past the final state.
  EXPECT_EQ(admin.importStatusPolls(), 2);
  EXPECT_EQ(waits.size(), 2u);
  EXPECT_FALSE(s->polling());
}

TEST_F(DictImportMonitorTest, OtherFinalStatesEndThePollWithoutSyncOrCleanUp) {
  int task = 0;
  for (const char* final : {"FAILED", "SKIPPED", "CANCELED"}) {
    SCOPED_TRACE(final);
    // The counter runs across the rounds because they share one fake server, which goes on
    // numbering its tasks; a script must be stored under the id the next submission will get.
    admin.scriptImportTask("task-" + std::to_string(++task), {monitorRunning(1), {{"status", final}}});
    auto s = make();
    test::runUntilComplete(s->submitTask());
    const std::string id = *s->taskId();
    test::iterateUntil([&] { return !s->polling(); }, 5s);
    // Gives a wrong extra request, sync or clean-up time to show before the counts are checked.
    test::iterateFor(100ms);
    EXPECT_EQ(polls(id).size(), 2u);
    EXPECT_EQ(s->taskView()->status, final);
  }
  EXPECT_EQ(syncs, 0);
  EXPECT_TRUE(cleanedLines().empty());
}

TEST_F(DictImportMonitorTest, StoppingPostsTheIdAndPollingGoesOnUntilTheServerSaysCanceled) {
  // The script holds only a RUNNING answer, so the CANCELED expected at the end can only come from
  // the fake's reaction to the stop request.
  admin.scriptImportTask("task-1", {monitorRunning(1, 100)});
  auto s = submitted();
  test::iterateUntil([&] { return s->taskView().has_value(); }, 5s);
  test::runUntilComplete(s->cancelTask());
  EXPECT_EQ(toasts(ToastType::success).back(), "已发送终止指令，任务将在稍后停止");
  const auto cancels = server.requestsTo("/import/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].method, "POST");
  EXPECT_EQ(cancels[0].queryValue("taskId"), "task-1");
  // The task id travels in the query string alone.
  EXPECT_TRUE(cancels[0].body.empty());
  test::iterateUntil([&] { return !s->polling(); }, 5s);
  EXPECT_EQ(s->taskView()->status, "CANCELED");
  EXPECT_TRUE(s->submitEnabled());
}

TEST_F(DictImportMonitorTest, RefusedOrFailedStopsAreToldAndTheFollowingGoesOn) {
  struct Case {
    const char* name;
    std::optional<FakeReply> answer;
    bool learner;
    // Compared as a prefix, since the message for status 500 goes on with error text after the
    // colon.
    std::string toast;
  };
  const Case cases[] = {
      {"a non-admin", std::nullopt, true, "终止失败: 需要管理员权限"},
      {"a refusal without a message", FakeReply::json({{"code", "ERR"}, {"success", false}}), false, "终止失败: 未知错误"},
      {"status 500", FakeReply::withStatus(500), false, "强退指令发送失败: "},
  };
  const ApiSources saved = DefaultApiEnvironment::sources();
  // The sources are global to the process, so they are put back even if an exception leaves the
  // loop while the learner is installed. Otherwise later tests would run as that user.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  int task = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each round so that the single error expected below belongs to this case.
    session.toasts().shown.clear();
    admin.scriptImportTask("task-" + std::to_string(++task), {monitorRunning(1, 100)});
    auto s = submitted();
    test::iterateUntil([&] { return s->taskView().has_value(); }, 5s);
    ApiSources sources = saved;
    if (c.learner)
      sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
    // Swapped only after the task was submitted and has a status, and put back right after the
    // stop, so that the refusal concerns the stop request and not the submission.
    DefaultApiEnvironment::installSources(sources);
    admin.setImportCancelAnswer(c.answer);
    test::runUntilComplete(s->cancelTask());
    DefaultApiEnvironment::installSources(saved);
    const auto errors = toasts(ToastType::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.toast, 0), 0u) << errors[0];
    const auto before = admin.importStatusPolls();
    // Asks for two further requests: with 5 counted before, it waits for 7. A single one might
    // already have been under way when the stop failed.
    test::iterateUntil([&] { return admin.importStatusPolls() > before + 1; }, 5s);
    EXPECT_TRUE(s->polling());
    // Ends this round's following, whose requests would otherwise be counted in the next round.
    s->pageGone();
    admin.setImportCancelAnswer(std::nullopt);
  }
}

TEST_F(DictImportMonitorTest, ANewSubmissionOrTheClosedPageEndsTheFollowing) {
  // The two tasks report different counts, 1 and 2, so the status shown at the end tells which
  // task it came from.
  admin.scriptImportTask("task-1", {monitorRunning(1, 100)});
  admin.scriptImportTask("task-2", {monitorRunning(2, 100)});
  auto s = submitted();
  test::iterateUntil([&] { return polls("task-1").size() >= 2; }, 5s);
  test::runUntilComplete(s->submitTask());
  EXPECT_EQ(s->taskId(), "task-2");
  test::iterateUntil([&] { return polls("task-2").size() >= 2; }, 5s);
  // Counted only once the second task has been asked about twice, which leaves room for a last
  // request of the first task that was already on its way.
  const auto firstTask = polls("task-1").size();
  test::iterateUntil([&] { return polls("task-2").size() >= 6; }, 5s);
  EXPECT_EQ(polls("task-1").size(), firstTask) << "the earlier task is no longer asked about";
  EXPECT_EQ(JsonMapRead::truncatedInteger(s->latestTaskStatus()->json, "processedWords"), 2);

  s->pageGone();
  EXPECT_FALSE(s->polling());
  // Lets a request sent before the page closed reach the server, so that the count taken next is a
  // settled one.
  test::iterateFor(100ms);
  const auto afterClose = polls("task-2").size();
  test::iterateFor(200ms);
  EXPECT_EQ(polls("task-2").size(), afterClose);
}

TEST_F(DictImportMonitorTest, AWordOpensItsDetailWithTheTasksBookFirst) {
  admin.scriptImportTask("task-1", {monitorCompleted({"apple"})});
  auto s = submitted();
  test::iterateUntil([&] { return !s->polling() && s->taskView(); }, 5s);
  test::runUntilComplete(s->openImportedWord("apple", DictImportManagementState::kWordStillProcessing));
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].first, "/word_detail");
  const auto& args = pushed[0].second;
  ASSERT_TRUE(args.word);
  EXPECT_EQ(args.word->spell, "apple");
  EXPECT_TRUE(args.needReQueryWord);
  EXPECT_FALSE(args.isThisAnswerWrong);
  // "d-9" comes from the dictId inside the task's config text.
  EXPECT_EQ(args.priorityDictIds, Strings{"d-9"});
  EXPECT_FALSE(args.showNextWordButton);
  EXPECT_TRUE(args.autoPlayWordOnEnter);

  // "pear" is not among the local words, so nothing is pushed, and the error shown is exactly the
  // text the caller passed in.
  for (const char* notFound : {DictImportManagementState::kWordStillProcessing, DictImportManagementState::kWordNotLocalYet}) {
    session.toasts().shown.clear();
    test::runUntilComplete(s->openImportedWord("pear", notFound));
    EXPECT_EQ(toasts(ToastType::error), Strings{notFound});
  }
  EXPECT_EQ(pushed.size(), 1u);

  // A task whose configuration names no book, or cannot be read: no priority books.
  for (const char* config : {R"({"dictId":""})", "{broken"}) {
    SCOPED_TRACE(config);
    // Sets the status directly, without a new task or request, to reach configurations the
    // scripted answers do not have.
    s->setLatestTaskStatus(JsonMap{{{"status", "COMPLETED"}, {"config", config}}});
    test::runUntilComplete(s->openImportedWord("apple", DictImportManagementState::kWordNotLocalYet));
    // The last entry must be a new one: if the word had not opened, back() would still be the
    // first push with "d-9" and this would fail. So an unreadable configuration costs the priority
    // books but not the opening.
    EXPECT_FALSE(pushed.back().second.priorityDictIds);
  }
  EXPECT_TRUE(session.logged(LogLevel::error, "读取导入任务配置失败"));

  s->showFailedEntry("x");
  EXPECT_EQ(toasts(ToastType::info), Strings{"处理失败: x"});
  s->pageGone();
  // Three by now: the first opening and one for each configuration.
  const auto count = pushed.size();
  test::runUntilComplete(s->openImportedWord("apple", DictImportManagementState::kWordNotLocalYet));
  EXPECT_EQ(pushed.size(), count) << "nothing opens once the page has gone";
}

}  // namespace
}  // namespace vokra
