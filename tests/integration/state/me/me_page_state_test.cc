// The Me tab's state over a real database file and the fake app server: what a load reads and asks
// the server, the live unread count from the socket peer, the stale marking, and the check that the
// learner's dictionaries have their words here.

#include "app/state/me/me_page_state.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/event/events.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/user/user_bo.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/socket_peer.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;
using test::kNow;
using Ids = std::vector<std::string>;

// Turns the loop's timeout into false, so a caller can wrap the wait in ASSERT_TRUE and fail at
// its own line with its own message. Other exceptions still pass through.
bool meWaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 8s) {
  try {
    test::iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

// Records each offer list; closes at once unless told to stay open.
struct RecordingDownloadDialog : DictDownloadDialogPort {
  bool isShowing() override { return showing; }
  // The task ends at once even when the dialog is meant to stay open, so `onComplete` alone tells
  // the page about the close. With `closes` false the first callback is kept and later ones are
  // dropped; calling `pendingClose` does not empty it, so it stays the first offer's.
  Task<void> show(std::vector<DictVo> dicts, std::function<void()> onComplete) override {
    shown.push_back(dicts);
    if (closes) {
      onComplete();
    } else if (!pendingClose) {
      pendingClose = std::move(onComplete);
    }
    co_return;
  }
  // Gives an empty list both when no dialog was shown and when the last one had no entries. Tests
  // that need to tell these apart look at `shown` itself.
  Ids lastIds() const {
    Ids out;
    if (!shown.empty())
      for (const auto& d : shown.back()) out.push_back(d.id);
    return out;
  }
  // show() does not set this, so the dialog counts as closed even while `pendingClose` is held,
  // and a later check can show another list.
  bool showing = false;
  bool closes = true;                 // false: the first dialog's close is kept for the test
  std::function<void()> pendingClose;
  std::vector<std::vector<DictVo>> shown;
};

class MePageStateTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    // The record of recent offers belongs to the class and outlives a state. Left in place, a
    // dictionary offered in one test could be held back in the next.
    MePageState::clearRecentDownloadsForTesting();
    server.on("GET", "/getUserRank.do", FakeReply::result(87.5));
    server.on("GET", "/getMsgCounts.do", FakeReply::result({{"first", 9}, {"second", 4}}));
    // Builds the name from the requested id, so "remote" comes back as "服务器remote" and a test can
    // tell a name given by the server from one read from a local row.
    server.on("GET", "/getDictInfo.do", [](const test::RecordedRequest& r) {
      auto dto = test::sampleDictRes({.words = 1}, r.queryValue("dictId").value_or(""))["dict"];
      dto["name"] = "服务器" + r.queryValue("dictId").value_or("");
      return FakeReply::result(dto);
    });
    // Each test starts offline. The guest test and the socket peer test switch this on before
    // open().
    socketEnv->online = false;
  }
  void TearDown() override {
    // Some tests have already disposed the state themselves, so dispose() has to bear a second
    // call. It comes before the base class's teardown, while the fixture members the state points
    // to still exist.
    if (state) state->dispose();
    state.reset();
    test::UserFileTest::TearDown();
  }

  // Starts from the app's own set and replaces what a test must observe or control. The state gets
  // plain pointers to fixture members, so it must not be used after the fixture is gone.
  MePageState::Collaborators collaborators() {
    auto c = MePageState::Collaborators::app();
    c.userBo = &bo;
    c.syncLog = &syncLog;
    c.requestSync = [this] { ++ordinarySyncs; };
    c.requestSyncAndWait = [this]() -> Task<void> {
      ++awaitedSyncs;
      // Plays the rows a sync would bring in. It runs before the task ends, so code awaiting the
      // sync finds them in the database.
      if (onAwaitedSync) onAwaitedSync();
      co_return;
    };
    c.socket = &socket;
    c.downloadDialog = [this] { return dialog; };
    c.tabs = &tabs;
    c.toastError = [this](const std::string& t) { toasts.push_back(t); };
    return c;
  }
  // Leaves the load to the test. `rebuilds` therefore counts from the first change after creation,
  // and a test can look at the state before anything was read.
  void open() {
    state = MePageState::create(collaborators());
    changes = state->listen([this] { ++rebuilds; });
  }
  // Loads and lets the detached dictionary check finish.
  void load() {
    runUntilComplete(state->loadData());
    // loadData() can end while the check still runs. A failed ASSERT here leaves just this helper;
    // the calling test goes on.
    ASSERT_TRUE(meWaitFor([&] { return !state->dictCheckRunning(); }));
  }
  // Adds the dictionary's row without any words. Such a book counts as lacking its words here,
  // although the row says it is ready and has a word count of 1; words() is what changes that.
  void systemDict(const std::string& id, std::optional<std::string> base = {}, const std::string& name = "",
                  const std::string& owner = "15118") {
    Dict d{.id = id, .isReady = true, .isShared = true, .name = name.empty() ? id + ".dict" : name, .wordCount = 1,
           .ownerId = owner, .visible = true, .createTime = kNow, .updateTime = kNow};
    d.baseDictId = std::move(base);
    db->dicts().insert(d);
  }
  // One link row is enough for the dictionary to count as present; neither a dictionary row nor a
  // word row is needed. Many tests call words("0") to keep the general dictionary out of the
  // offers.
  void words(const std::string& dictId) {
    db->dictWords().insert(DictWord{.dictId = dictId, .wordId = "w-" + dictId, .seq = 1, .createTime = kNow, .updateTime = kNow});
  }
  // Does not need a matching dictionary row. Tests use this for "remote" and "gone", which are
  // known to the learner's list but not to the local dictionaries.
  void learns(const std::string& userId, const std::string& dictId) {
    db->learningDicts().insert(
        LearningDict{.userId = userId, .dictId = dictId, .isPrivileged = false, .fetchMastered = false, .createTime = kNow});
  }
  Ids offerIds(const std::string& userId = "u1") {
    Ids out;
    for (const auto& d : runUntilComplete(state->findDictsToDownload(userId))) out.push_back(d.id);
    return out;
  }

  UserBo bo;
  // Gets a function that fetches the database instead of the database itself, because this member
  // is built before SetUp runs.
  SyncLogService syncLog{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  // Must stand before `socket`, which is built from it: members are initialised in the order of
  // their declaration.
  std::shared_ptr<test::FakeSocketEnvironment> socketEnv = std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9");
  SocketIoClient socket{socketEnv};
  std::shared_ptr<RecordingDownloadDialog> dialog = std::make_shared<RecordingDownloadDialog>();
  LiveTabStates tabs;
  int ordinarySyncs = 0, awaitedSyncs = 0, rebuilds = 0;
  std::function<void()> onAwaitedSync;
  std::vector<std::string> toasts;
  std::shared_ptr<MePageState> state;
  engine::Subscription changes;
};

TEST_F(MePageStateTest, ARealUserLoadsTheFiguresThenAsksForRankAndThenForUnreadMessages) {
  auto u = userRow("u1");
  u.nickName = "小明";
  u.email = "a@b.c";
  u.totalLearningSeconds = 3600;
  logIn(u);
  // With the general dictionary present and no books there is nothing to offer. An offer's close
  // would reload the page and upset the counts of rebuilds and requests below.
  words("0");
  open();
  EXPECT_TRUE(state->loading());
  // Creation alone registers the state in both places, before any load; dispose() at the end of
  // the test takes both entries away again.
  EXPECT_EQ(MePageState::current(), state.get());
  EXPECT_EQ(tabs.live(NavTabKey::me), state.get());

  load();
  ASSERT_FALSE(state->loading());
  const auto& p = *state->studyProgress();
  EXPECT_EQ(p.rankPercent, 87.5);
  EXPECT_EQ(p.totalLearningSeconds, 3600);
  EXPECT_EQ(p.masteredWordsCount, 0);
  // SetUp answers with first 9 and second 4, two different numbers, so reading the wrong one would
  // show.
  EXPECT_EQ(state->unreadMsgCount(), 4) << "the second number of the pair";
  EXPECT_EQ(state->dayStatuses()->size(), 30u);
  EXPECT_EQ(state->emailText(), "a@b.c");
  EXPECT_EQ(rebuilds, 3) << "one for the figures, one each for rank and unread count";

  // Other requests of the load are left out, so that the comparison is about the order of these
  // two.
  std::vector<std::string> order;
  for (const auto& r : server.requests())
    if (r.path == "/getUserRank.do" || r.path == "/getMsgCounts.do") {
      order.push_back(r.path);
      EXPECT_EQ(r.queryValue("userId"), "u1");
    }
  EXPECT_EQ(order, (Ids{"/getUserRank.do", "/getMsgCounts.do"}));
  EXPECT_EQ(ordinarySyncs, 0) << "no learning books: the sync is awaited";
  EXPECT_EQ(awaitedSyncs, 1);

  state->dispose();
  EXPECT_EQ(MePageState::current(), nullptr);
  EXPECT_EQ(tabs.live(NavTabKey::me), nullptr);
}

TEST_F(MePageStateTest, TheGuestSeesPlaceholdersAndNeverAsksTheServerOrTakesASocket) {
  // The socket could connect here, so the reference count of 0 below comes from the user being the
  // guest and not from being offline.
  socketEnv->online = true;
  socketEnv->login("guest");
  auto guestRow = userRow("guest");
  logIn(guestRow);
  open();
  load();
  ASSERT_FALSE(state->loading());
  EXPECT_EQ(state->emailText(), "未登录");
  EXPECT_EQ(state->nickNameText(), "游客");
  EXPECT_FALSE(state->studyProgress()->hasRank());
  EXPECT_EQ(server.requestsTo("/getUserRank.do").size(), 0u);
  EXPECT_EQ(server.requestsTo("/getMsgCounts.do").size(), 0u);
  EXPECT_EQ(awaitedSyncs + ordinarySyncs, 0) << "the guest's check runs without a sync";
  EXPECT_EQ(socket.referenceCount(), 0);
  EXPECT_EQ(dialog->lastIds(), (Ids{"0"})) << "the guest's check still offers the general dictionary";
}

TEST_F(MePageStateTest, AMissingUserRowKeepsThePageLoadingWhileTheDayStatusesLoad) {
  Global::currentUserId = std::string("guest");
  Global::loggedInUser = std::make_shared<User>(userRow("guest"));  // cached, but no row in the file
  open();
  load();
  EXPECT_FALSE(state->studyProgress().has_value());
  ASSERT_TRUE(state->dayStatuses().has_value());
  EXPECT_EQ(state->dayStatuses()->size(), 30u);
  // Day statuses alone do not end the loading state; the study figures are still missing without
  // the user's row.
  EXPECT_TRUE(state->loading());
}

TEST_F(MePageStateTest, WithNobodyLoggedInTheLoadToastsAndStops) {
  Global::currentUserId.reset();
  open();
  // The missing user ends the load with a toast and not with an exception, and listeners are not
  // told, so the page stays as it was.
  runUntilComplete(state->loadData());
  EXPECT_EQ(toasts, (std::vector<std::string>{"用户未登录"}));
  EXPECT_TRUE(state->loading());
  EXPECT_EQ(rebuilds, 0);
}

TEST_F(MePageStateTest, EventsMarkStaleOrReloadAndRefreshClearsTheFlagAtOnce) {
  logIn(userRow("u1"));
  words("0");
  open();
  load();
  // Counts the unread message requests, despite its name. A load sends this request after the one
  // for the rank, so each one stands for a load that got past both.
  const auto ranks = [&] { return server.requestsTo("/getMsgCounts.do").size(); };
  ASSERT_EQ(ranks(), 1u);

  EventBus::publishTodayStudyListChanged();
  EventBus::publishTodayStudyPlanFinished();
  // Lets the events arrive and gives an unwanted reload time to show up; without the wait the
  // count below would prove nothing.
  test::iterateFor(50ms);
  EXPECT_TRUE(state->isDirty());
  EXPECT_EQ(ranks(), 1u) << "marking only";

  state->refreshData();
  // Because the flag falls at the start, an event that arrives during the load can set it again
  // and is not wiped out when the load ends.
  EXPECT_FALSE(state->isDirty()) << "cleared before the load ends";
  ASSERT_TRUE(meWaitFor([&] { return ranks() == 2u; }));

  EventBus::publishLearningDictChanged();
  ASSERT_TRUE(meWaitFor([&] { return ranks() == 3u; })) << "a change of the learning set reloads at once";
  ASSERT_TRUE(meWaitFor([&] { return !state->isDirty(); }));

  state->dispose();
  EventBus::publishDictWordsChanged();
  test::iterateFor(50ms);
  EXPECT_EQ(ranks(), 3u) << "nothing after dispose";
}

TEST_F(MePageStateTest, ASyncEndMarksStaleAndUpdatesTheStatusWhileASyncStartDoesNot) {
  logIn(userRow("u1"));
  open();
  // The status reaches listeners within set(), so the checks follow without turning the loop. No
  // load runs in this test, so the rebuilds come from the two status changes alone.
  syncLog.status.set(SyncRunStatus::syncing);
  EXPECT_FALSE(state->isDirty());
  EXPECT_EQ(state->syncStatus(), SyncRunStatus::syncing);
  EXPECT_EQ(rebuilds, 1);

  // A failed run counts as an end just like a successful one: the page becomes stale as well as
  // showing the failure.
  syncLog.status.set(SyncRunStatus::failed);
  EXPECT_TRUE(state->isDirty());
  EXPECT_TRUE(state->syncFailed());
  EXPECT_EQ(rebuilds, 2);
}

TEST_F(MePageStateTest, TheSocketPeersUnreadCountRebuildsOnlyWhenItChanges) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::SocketPeer peer;
  // The address and the online flag must be set before open(), after which the state connects
  // without a load being asked for.
  socketEnv->url = peer.url();
  socketEnv->online = true;
  logIn(userRow("u1"));
  open();
  ASSERT_TRUE(meWaitFor([&] { return socket.isConnected() && socket.referenceCount() == 1; }));
  // Waits until the peer knows the user, so that the counts are not sent while the connection is
  // still being set up.
  ASSERT_TRUE(meWaitFor([&] { return peer.count("event", "reportUser") >= 1; }));

  peer.emit("persistentMsgCount", json::array({3}));
  ASSERT_TRUE(meWaitFor([&] { return state->unreadMsgCount() == 3; }));
  EXPECT_EQ(rebuilds, 1);

  // An equal count and a text change nothing; the count after them shows they were delivered.
  peer.emit("persistentMsgCount", json::array({3}));
  peer.emit("persistentMsgCount", json::array({"x"}));
  peer.emit("persistentMsgCount", json::array({5}));
  ASSERT_TRUE(meWaitFor([&] { return state->unreadMsgCount() == 5; }));
  // Four values were sent, 3, 3, "x" and 5; the first and the last changed the count, which makes
  // two rebuilds.
  EXPECT_EQ(rebuilds, 2);

  state->dispose();
  EXPECT_EQ(socket.referenceCount(), 0) << "the reference is given back";
}

TEST_F(MePageStateTest, AFreshDeviceAwaitsOneSyncThenOffersTheGeneralDictionaryFirst) {
  logIn(userRow("u1"));
  // The learner has no books when the check starts. The offers below can hold "cet4" and "remote"
  // only if the books are read again after the awaited sync.
  onAwaitedSync = [this] {
    systemDict("cet4");
    learns("u1", "cet4");
    learns("u1", "remote");  // no local row: named by the server
  };
  // Keeps the close from reloading the page, so exactly one list is recorded.
  dialog->closes = false;
  open();
  load();
  EXPECT_EQ(awaitedSyncs, 1);
  EXPECT_EQ(ordinarySyncs, 0);
  ASSERT_EQ(dialog->shown.size(), 1u);
  EXPECT_EQ(dialog->lastIds(), (Ids{"0", "cet4", "remote"}));
  const auto& offers = dialog->shown.back();
  EXPECT_EQ(offers[0].name, "通用词典");
  EXPECT_EQ(offers[0].shortName, "通用词典");
  EXPECT_EQ(offers[1].shortName, "cet4") << "the .dict extension is dropped";
  EXPECT_EQ(offers[2].name, "服务器remote");
  for (const auto& d : offers) {
    // The local row and the server's sample both say one word. The offer says 0, since none of the
    // words are here yet.
    EXPECT_EQ(d.wordCount, 0);
    EXPECT_EQ(d.isReady, true);
    ASSERT_TRUE(d.createTime && d.updateTime);
    EXPECT_LT(std::abs(d.createTime->difference(kNow).count()), 60'000'000) << "the app clock's now";
    EXPECT_EQ(d.updateTime, d.createTime);
  }
}

TEST_F(MePageStateTest, ALearningDictionaryTheServerNoLongerHasIsDroppedWithoutADialog) {
  logIn(userRow("u1"));
  words("0");
  learns("u1", "gone");
  // Replaces the answer from SetUp. "gone" has no local row, so the check has to ask the server
  // about it and gets a refusal.
  server.on("GET", "/getDictInfo.do", FakeReply::failedResult("ERROR", "词典不存在"));
  open();
  load();
  EXPECT_EQ(ordinarySyncs, 1) << "books present: the sync is not awaited";
  EXPECT_TRUE(dialog->shown.empty());
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_dicts WHERE user_id = 'u1'"), "0");
  // The removal also leaves an entry in the change log, as a learner's own removal of a synced row
  // would need; deleting the row alone would not pass this check.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE tbl_name = 'learningDicts' AND operate = 'DELETE'"), "1");
}

TEST_F(MePageStateTest, AnOfferedSystemBookWaitsThirtySecondsAfterTheDialogClosedWhileABookWithoutARowIsAlwaysOffered) {
  logIn(userRow("u1"));
  words("0");
  systemDict("cet4");
  learns("u1", "cet4");
  learns("u1", "remote");
  dialog->closes = false;
  open();
  const auto loads = [&] { return server.requestsTo("/getMsgCounts.do").size(); };
  // The distance from the real time to kNow. Adding it makes `at(20s)` set the app clock to kNow
  // plus 20 seconds, plus the little real time the test has used.
  auto offset = kNow.difference(DateTime::now());
  const auto at = [&](std::chrono::seconds s) { AppClock::setOffsetForTesting(offset + s); };

  runUntilComplete(state->checkAndDownloadDicts("u1"));
  EXPECT_EQ(dialog->lastIds(), (Ids{"cet4", "remote"}));

  // The download fails and the learner closes the dialog 20 s later: the page reloads at once.
  at(20s);
  ASSERT_TRUE(dialog->pendingClose);
  dialog->pendingClose();
  // Waits for the reload and its own check to end, so that neither can add a list while the steps
  // below read the last one.
  ASSERT_TRUE(meWaitFor([&] { return loads() >= 2 && !state->dictCheckRunning(); }));

  struct Step {
    const char* name;
    std::chrono::seconds at;
    Ids offers;
  };
  // Times count from the offer at 0 s, and the close came at 20 s, so the wait ends at 50 s: 49 s
  // is still inside and 51 s is past it. At 45 s a wait counted from the offer would be over,
  // which tells the two starting points apart.
  const Step steps[] = {
      {"45 s after the offer, 25 s after the close", 45s, {"remote"}},
      {"29 s after the close", 49s, {"remote"}},
      {"31 s after the close", 51s, {"cet4", "remote"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    at(s.at);
    runUntilComplete(state->checkAndDownloadDicts("u1"));
    EXPECT_EQ(dialog->lastIds(), s.offers);
  }
}

TEST_F(MePageStateTest, ABaseDictionaryIsOfferedOnceAndBeforeTheBooksBuiltOnIt) {
  logIn(userRow("u1"));
  words("0");
  // "base" has no row and no words here, and two books need it; it must still appear once, ahead
  // of both.
  systemDict("b1", "base");
  systemDict("b2", "base");
  systemDict("b3", "ready");  // its base has words
  words("ready");
  systemDict("own", {}, "生词本", "u1");
  for (const auto* id : {"b1", "b2", "b3", "own"}) learns("u1", id);
  open();
  const auto offers = runUntilComplete(state->findDictsToDownload("u1"));
  Ids ids;
  for (const auto& d : offers) ids.push_back(d.id);
  EXPECT_EQ(ids, (Ids{"base", "b1", "b2", "b3"})) << "the learner's own empty book is never offered";
  EXPECT_EQ(offers[0].name, "服务器base");
  EXPECT_EQ(offers[0].baseDictId, std::nullopt);
  EXPECT_EQ(offers[1].baseDictId, "base");

  // A failing server does not remove the base dictionary from the offers. It keeps its place and
  // gets a general name instead.
  server.on("GET", "/getDictInfo.do", FakeReply::withStatus(500));
  EXPECT_EQ(runUntilComplete(state->findDictsToDownload("u1"))[0].name, "基础词书");
}

}  // namespace
}  // namespace vokra
