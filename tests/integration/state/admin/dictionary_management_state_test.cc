// The system dictionary page's state and its edit page's state over the real REST client and the fake
// admin server: the list sorted by rate with the app clock as cache-buster, silent load failures, the
// search and the reload that drops it, late answers; the edit page waiting for the sync before it reads
// the groups and fetches the halls, the groups on offer, an unknown group kept, the form of a save,
// a blank name, the server's refusal and the other failures.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/dictionary_management/dictionary_management_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

#include "app/api/api_environment.h"
#include "app/state/admin/dictionary_management/edit_dictionary_state.h"
#include "app/services/sync/sys_db_sync.h"
#include "app/util/app_clock.h"
#include "app/util/completion.h"
#include "app/util/text.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A dictionary with no limit, group or halls. Tests overwrite the fields they are about, and the
// rate is what the list is sorted by.
nlohmann::json statsJson(const std::string& id, const std::string& name, double rate) {
  return {{"id", id},
          {"name", name},
          {"ownerId", "15118"},
          {"isShared", true},
          {"isReady", true},
          {"visible", true},
          {"wordCount", 100},
          {"popularityLimit", nullptr},
          {"createTime", 1700000000000},
          {"userSelectionCount", 3},
          {"totalUsers", 40},
          {"selectionRate", rate},
          {"targetDictGroupId", nullptr},
          {"targetGameHallIds", nullptr}};
}

// Keeps the order of the input, so a comparison checks the sorting along with the content.
std::vector<std::string> idsOf(const std::vector<DictStatsVo>& dicts) {
  std::vector<std::string> out;
  for (const auto& d : dicts) out.push_back(d.id);
  return out;
}

// The list page's state runs with the app's own dependencies against the fake server. The
// subscription is a member because it has to live as long as the changes are to be counted.
class DictionaryListStateTest : public testing::Test {
 protected:
  // The clock offset is global, so it is reset here, where it also happens after a failed
  // assertion, and does not reach the next test.
  void TearDown() override { AppClock::setOffsetForTesting({}); }
  std::shared_ptr<DictionaryManagementState> make() {
    auto s = std::make_shared<DictionaryManagementState>(dictionaryManagementAppDeps());
    sub = s->listen([this] { ++changes; });
    return s;
  }
  // This already makes one request, so loads() starts at one in the tests that use it.
  std::shared_ptr<DictionaryManagementState> loaded() {
    auto s = make();
    test::runUntilComplete(s->loadDictionaryData());
    return s;
  }
  std::vector<test::RecordedRequest> loads() { return server.requestsTo("/getSystemDictsWithStats.do"); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  engine::Subscription sub;
  int changes = 0;
};

TEST_F(DictionaryListStateTest, TheListComesHighestRateFirstWithTheAppClockAsCacheBuster) {
  admin.addSystemDict(statsJson("low", "三", 3.0));
  admin.addSystemDict(statsJson("high", "一", 12.5));
  admin.addSystemDict(statsJson("mid", "二", 7.25));
  admin.addSystemDict(statsJson("mid-too", "二乙", 7.25));
  // Three days ahead: the request carries the app's time, not the system's.
  AppClock::setOffsetForTesting(std::chrono::hours(72));
  // Two of the dictionaries share the rate 7.25. They are expected in the order they were added,
  // so the sort has to keep equal items in place: 12.5, 7.25, 7.25, 3.0.
  auto state = make();
  EXPECT_TRUE(state->loading());
  EXPECT_EQ(state->body(), DictionaryManagementState::Body::spinner);
  test::runUntilComplete(state->loadDictionaryData());
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(state->body(), DictionaryManagementState::Body::list);
  EXPECT_EQ(idsOf(state->shownDicts()), (std::vector<std::string>{"high", "mid", "mid-too", "low"}));
  EXPECT_EQ(idsOf(state->allDicts()), idsOf(state->shownDicts()));
  ASSERT_EQ(loads().size(), 1u);
  // The value is a time in milliseconds. Three days are 259,200,000 ms, so the system's time would
  // miss the tolerance of 1000 by far, while the short time between sending and checking fits into
  // it.
  const auto sent = text::parseInteger(loads()[0].queryValue("_").value_or(""));
  ASSERT_TRUE(sent);
  EXPECT_LE(std::llabs(*sent - AppClock::now().millisecondsSinceEpoch()), 1000);
  // The cache-buster is the one parameter; nothing else may slip into the query.
  EXPECT_EQ(loads()[0].query.size(), 1u);
}

TEST_F(DictionaryListStateTest, AFailedOrEmptyAnswerEmptiesBothListsSilently) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  // Four ways to fail: refused by the server, successful but without data, a transport error, and
  // an item that has nothing but an id and cannot be read.
  const Case cases[] = {
      {"a refusal", FakeReply::failedResult("ERROR", "维护中")},
      {"no data", FakeReply::result(nullptr)},
      {"status 500", FakeReply::withStatus(500)},
      {"an unreadable item", FakeReply::result(nlohmann::json::array({{{"id", "x"}}}))},
  };
  admin.addSystemDict(statsJson("a", "甲", 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes back the answer of the previous case, so each case begins with the stored dictionary
    // on show and has something to empty.
    admin.setSystemDictsAnswer(std::nullopt);
    auto state = loaded();
    ASSERT_EQ(state->shownDicts().size(), 1u);
    // The search text is there to tell two empty pages apart: after the failure the body must be
    // noDicts, not noMatch, even though a search had been typed.
    state->searchChanged("甲");
    admin.setSystemDictsAnswer(c.reply);
    test::runUntilComplete(state->loadDictionaryData());
    EXPECT_TRUE(state->allDicts().empty());
    EXPECT_TRUE(state->shownDicts().empty());
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(state->body(), DictionaryManagementState::Body::noDicts);
  }
  // Checked once after the loop, since the toasts of all the cases gather in the same session.
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(DictionaryListStateTest, SearchFiltersInMemoryAndAReloadShowsTheWholeListAgain) {
  // The names show how matching works, and the falling rates fix the order. "Abc " finds "xAbCx"
  // because case and outer blanks do not count, and "a-b-c list" because the hyphens do not
  // either, while "cba" has the same letters in another order and stays out.
  for (const auto& [id, name, rate] : std::vector<std::tuple<std::string, std::string, double>>{
           {"1", "xAbCx", 5}, {"2", "a-b-c list", 4}, {"3", "cba", 3}, {"4", "系统词书", 2}}) {
    admin.addSystemDict(statsJson(id, name, rate));
  }
  auto state = loaded();
  state->searchChanged("Abc ");
  EXPECT_EQ(idsOf(state->shownDicts()), (std::vector<std::string>{"1", "2"}));
  state->searchChanged("词书");
  EXPECT_EQ(idsOf(state->shownDicts()), std::vector<std::string>{"4"});
  // The dictionaries are still held, just none is shown, so the page says noMatch here and not
  // noDicts.
  state->searchChanged("zzz");
  EXPECT_TRUE(state->shownDicts().empty());
  EXPECT_EQ(state->body(), DictionaryManagementState::Body::noMatch);
  EXPECT_EQ(loads().size(), 1u) << "searching asks the server nothing";

  // With this search kept, the reload would show dictionary 4 alone; all four prove that the
  // reload drops it.
  state->searchChanged("词书");
  test::runUntilComplete(state->loadDictionaryData());
  EXPECT_EQ(idsOf(state->shownDicts()), (std::vector<std::string>{"1", "2", "3", "4"}));
  state->searchChanged("");
  EXPECT_EQ(state->shownDicts().size(), 4u);
}

TEST_F(DictionaryListStateTest, OnlyTheLatestLoadCountsAndNothingArrivesAfterThePageWent) {
  admin.addSystemDict(statsJson("a", "甲", 1));
  auto state = loaded();
  // A slow reload overtaken by a quick one: the quick one's list stays.
  admin.delayPath("/getSystemDictsWithStats.do", 300ms);
  // The flag tells when the overtaken load has really ended, as its late answer is what this test
  // is about.
  bool slowDone = false;
  engine::startTask(state->loadDictionaryData(), [&](std::exception_ptr) { slowDone = true; });
  // One request came from loaded(), so the second is the slow one. It must have reached the server
  // before the delay is lifted, or it could be answered quickly as well.
  test::iterateUntil([&] { return loads().size() == 2; }, 5s);
  admin.delayPath("/getSystemDictsWithStats.do", 0ms);
  admin.addSystemDict(statsJson("b", "乙", 2));
  test::runUntilComplete(state->loadDictionaryData());
  EXPECT_EQ(idsOf(state->shownDicts()), (std::vector<std::string>{"b", "a"}));
  // The same check is repeated once the slow load has ended, because only then could it have
  // replaced the list.
  test::iterateUntil([&] { return slowDone; }, 5s);
  EXPECT_EQ(idsOf(state->shownDicts()), (std::vector<std::string>{"b", "a"}));

  // The page goes while a load is on its way; its empty answer empties nothing.
  admin.setSystemDictsAnswer(FakeReply::result(nlohmann::json::array()).after(300ms));
  bool lateDone = false;
  // Read before the load begins, so a notification from its start would be noticed just like one
  // from its answer.
  const int before = changes;
  engine::startTask(state->loadDictionaryData(), [&](std::exception_ptr) { lateDone = true; });
  state->pageGone();
  test::iterateUntil([&] { return lateDone; }, 5s);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(state->shownDicts().size(), 2u);
}

// ---- the edit page

DictStatsVo dictOf(nlohmann::json json) { return DictStatsVo::fromJson(json); }

// Group rows for the local table. A group without a parent is a root, and the dates are fixed
// because no test looks at them.
DictGroup groupRow(std::string id, std::string name, std::optional<std::string> parent, std::int64_t index) {
  const DateTime t = DateTime::local(2024, 1, 1);
  return DictGroup{.id = std::move(id), .name = std::move(name), .parentId = std::move(parent), .displayIndex = index,
                   .createTime = t, .updateTime = t};
}

// The group's name repeats its id, and the halls keep the order given, so tests can find a hall by
// its position.
nlohmann::json hallGroupJson(const std::string& id, const std::vector<std::pair<std::string, std::string>>& halls) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [hallId, name] : halls)
    list.push_back({{"id", hallId},
                    {"gameType", "RUSSIA"},
                    {"hallName", name},
                    {"dictGroup", {{"id", "g"}, {"name", "g"}}},
                    {"basePoint", 0},
                    {"displayOrder", 0},
                    {"userCount", 0}});
  return {{"id", id}, {"gameType", "RUSSIA"}, {"groupName", id}, {"displayOrder", 0}, {"gameHalls", list}, {"userCount", 0}};
}

// The edit page's state with a sync that the test ends by hand and a group table held in memory.
// The sync, the group read and the close request write to the same events list, so their order can
// be compared.
class EditDictionaryStateTest : public testing::Test {
 protected:
  void SetUp() override {
    admin.addSystemDict(statsJson("d1", "四级", 12.5));
    // hg-b stands before hg-a on purpose: sorting the hall groups by id would show up as a changed
    // order.
    admin.setHallGroups(nlohmann::json::array({hallGroupJson("hg-b", {{"h3", "三号厅"}}),
                                               hallGroupJson("hg-a", {{"h1", "一号厅"}, {"h2", "二号厅"}})}));
  }
  std::shared_ptr<EditDictionaryState> make(nlohmann::json dict) {
    auto d = editDictionaryAppDeps();
    // Waits until the test completes syncDone and then reports no connection, so the tests of this
    // fixture also cover loading after a sync that did not get through.
    d.syncAndWait = [this]() -> Task<SyncResult> {
      events.push_back("sync");
      co_await syncDone.wait();
      co_return SyncResult{.outcome = SyncOutcome::noConnection};
    };
    // The rows and the failure flag are looked at when the read happens, so a test may change them
    // up to that moment. The event is noted before the throw, so a failed read is recorded as
    // well.
    d.readDictGroups = [this]() -> Task<std::vector<DictGroup>> {
      events.push_back("read groups");
      if (readFails) throw std::runtime_error("disk I/O error");
      co_return rows;
    };
    d.snack = [this](const std::string& text) { snacks.push_back(text); };
    auto s = std::make_shared<EditDictionaryState>(dictOf(std::move(dict)), std::move(d));
    s->onCloseRequest([this] { events.push_back("close"); });
    sub = s->listen([this] { ++changes; });
    return s;
  }
  // The sync is released before the load starts, so the load does not hang on it. syncDone is not
  // reset, and a further call in the same test finds it already completed.
  std::shared_ptr<EditDictionaryState> opened(nlohmann::json dict) {
    auto s = make(std::move(dict));
    syncDone.complete(true);
    test::runUntilComplete(s->syncAndLoadOptions());
    return s;
  }
  std::vector<test::RecordedRequest> saves() { return server.requestsTo("/updateSystemDict.do"); }
  size_t hallRequests() { return server.requestsTo("/getGameHallData.do").size(); }
  static std::vector<std::string> names(const std::vector<DictGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.name);
    return out;
  }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  Completion<bool> syncDone;
  // Of these four rows just A and B are offered, by display index: A with 1 comes before B with 2
  // although it stands later here. The root and 职称 are left out.
  std::vector<DictGroup> rows = {groupRow("r", "root", std::nullopt, 0), groupRow("t", "职称", "r", 0),
                                 groupRow("gb", "B", "r", 2), groupRow("ga", "A", "r", 1)};
  bool readFails = false;
  std::vector<std::string> events;
  std::vector<std::string> snacks;
  engine::Subscription sub;
  int changes = 0;
};

TEST_F(EditDictionaryStateTest, TheGroupsAreReadAndTheHallsFetchedOnlyAfterTheSyncHasEnded) {
  auto state = make(statsJson("d1", "四级", 12.5));
  bool done = false;
  engine::startTask(state->syncAndLoadOptions(), [&](std::exception_ptr) { done = true; });
  // Gives the loop time to do something too early; without it, the checks below would pass merely
  // because nothing had run yet.
  test::iterateFor(100ms);
  EXPECT_EQ(events, std::vector<std::string>{"sync"});
  EXPECT_EQ(hallRequests(), 0u) << "nothing is fetched while the sync runs";
  // An unset value means that the groups have not arrived, which is different from an empty list.
  EXPECT_FALSE(state->offeredGroups());
  // The page is usable meanwhile.
  state->setName("六级");
  // h9 is in none of the hall groups. It must survive their arrival, so loading the options
  // neither resets the user's choices nor removes ids it does not know.
  state->toggleHall("h9");

  syncDone.complete(true);  // a sync without network still lets the local groups be read
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_EQ(events, (std::vector<std::string>{"sync", "read groups"}));
  EXPECT_EQ(hallRequests(), 1u);
  ASSERT_TRUE(state->offeredGroups());
  EXPECT_EQ(names(*state->offeredGroups()), (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(state->hallGroups());
  ASSERT_EQ(state->hallGroups()->size(), 2u);
  EXPECT_EQ((*state->hallGroups())[0].id, "hg-b") << "hall groups keep the server's order";
  EXPECT_EQ((*state->hallGroups())[1].gameHalls[1].hallName, "二号厅");
  EXPECT_EQ(state->name(), "六级");
  EXPECT_EQ(state->selectedHallIds(), std::vector<std::string>{"h9"});
}

TEST_F(EditDictionaryStateTest, AnEmptyTableStopsBeforeTheHallsAndTheSaveKeepsTheStartingHalls) {
  // With no group rows the load stops early: no hall request goes out and both option lists stay
  // unset.
  rows.clear();
  auto dict = statsJson("d1", "四级", 12.5);
  // The halls are not in sorted order, so the form below shows that the starting order is sent as
  // it was.
  dict["targetGameHallIds"] = {"h2", "h1"};
  dict["popularityLimit"] = 5000;
  auto state = opened(dict);
  EXPECT_EQ(hallRequests(), 0u);
  EXPECT_FALSE(state->offeredGroups());
  EXPECT_FALSE(state->hallGroups());
  test::runUntilComplete(state->saveChanges());
  ASSERT_EQ(saves().size(), 1u);
  // The halls travel in one field as JSON text and the limit as plain digits. There is no group
  // field, because the dictionary has no group.
  EXPECT_EQ(saves()[0].formFields(), (Fields{{"dictId", "d1"},
                                             {"name", "四级"},
                                             {"isReady", "true"},
                                             {"visible", "true"},
                                             {"popularityLimit", "5000"},
                                             {"targetGameHallIds", R"(["h2","h1"])"}}));
}

TEST_F(EditDictionaryStateTest, ServerWithoutHallGroupsLeavesTheHallsLoadingAndFailuresAreOnlyLogged) {
  admin.setHallGroups(nlohmann::json::array());
  auto state = opened(statsJson("d1", "四级", 12.5));
  ASSERT_TRUE(state->offeredGroups()) << "the groups still arrive";
  // An empty answer leaves the hall groups unset, the same state as before they arrive, while the
  // group options are published.
  EXPECT_FALSE(state->hallGroups());

  readFails = true;
  auto failing = opened(statsJson("d1", "四级", 12.5));
  EXPECT_FALSE(failing->offeredGroups());
  EXPECT_TRUE(session.logged(LogLevel::error, "加载词典分组或游戏大厅失败"));

  readFails = false;
  // Here the group read succeeds and the hall request fails. Neither is published, since the page
  // takes over both results together.
  server.on("GET", "/getGameHallData.do", FakeReply::withStatus(502));
  auto noHalls = opened(statsJson("d1", "四级", 12.5));
  EXPECT_FALSE(noHalls->offeredGroups()) << "the groups come with the halls";
  EXPECT_FALSE(noHalls->hallGroups());
  EXPECT_TRUE(snacks.empty());
  test::runUntilComplete(noHalls->saveChanges());
  EXPECT_EQ(saves().size(), 1u) << "saving still works";
}

TEST_F(EditDictionaryStateTest, AnUnknownGroupIsShownAsNoGroupYetSentUnchanged) {
  auto dict = statsJson("d1", "四级", 12.5);
  dict["targetDictGroupId"] = "zz";
  auto state = opened(dict);
  // The selected id is what a save sends, the shown id is what the selector can display. Keeping
  // them apart means that saving another change does not cut the link to a group the page does not
  // know.
  EXPECT_EQ(state->selectedGroupId(), "zz");
  EXPECT_EQ(state->shownGroupId(), std::nullopt);
  test::runUntilComplete(state->saveChanges());
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0].formValue("targetDictGroupId"), "zz");

  state = opened(dict);
  // Picking a group and then none is a choice of the user, unlike the unknown id above, so the old
  // "zz" must not come back in the form.
  state->selectGroup("gb");
  EXPECT_EQ(state->shownGroupId(), "gb");
  state->selectGroup(std::nullopt);  // "不加入选书分组"
  test::runUntilComplete(state->saveChanges());
  ASSERT_EQ(saves().size(), 2u);
  EXPECT_FALSE(saves()[1].formValue("targetDictGroupId"));
  // The fake stores a missing field as null, so leaving the group out is what clears it.
  EXPECT_EQ(admin.systemDict("d1")->at("targetDictGroupId"), nullptr);
}

TEST_F(EditDictionaryStateTest, ASavePostsTheSevenFieldsInOrderThenClosesAndReports) {
  auto dict = statsJson("d1", "四级", 12.5);
  dict["popularityLimit"] = 3000;
  dict["targetGameHallIds"] = {"h1"};
  auto state = opened(dict);
  state->setName("  四级核心  ");
  state->setIsReady(false);
  state->selectGroup("ga");
  // Halls are sent in the order they were chosen: h2 is added behind the h1 the dictionary started
  // with.
  state->toggleHall("h2");
  test::runUntilComplete(state->saveChanges());
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0].formFields(), (Fields{{"dictId", "d1"},
                                             {"name", "四级核心"},
                                             {"isReady", "false"},
                                             {"visible", "true"},
                                             {"popularityLimit", "3000"},
                                             {"targetDictGroupId", "ga"},
                                             {"targetGameHallIds", R"(["h1","h2"])"}}));
  // The close request is the last event, after the sync and the group read.
  EXPECT_EQ(events.back(), "close");
  EXPECT_EQ(snacks, std::vector<std::string>{"词典信息更新成功"});
  EXPECT_FALSE(state->open());
  const auto stored = *admin.systemDict("d1");
  EXPECT_EQ(stored.at("name"), "四级核心");
  EXPECT_EQ(stored.at("targetGameHallIds"), nlohmann::json({"h1", "h2"}));
  // Edits live in the state's own values, so the dictionary handed in still has its old name after
  // a successful save.
  EXPECT_EQ(state->dict().name, "四级") << "the given dictionary stays as it was";

  // Every hall deselected, no limit: neither field goes out.
  auto second = opened(statsJson("d1", "四级", 12.5));
  // The first toggle selects h1 and the second removes it, which leaves an empty selection and not
  // an untouched one.
  second->toggleHall("h1");
  second->toggleHall("h1");
  test::runUntilComplete(second->saveChanges());
  ASSERT_EQ(saves().size(), 2u);
  EXPECT_EQ(saves()[1].formFields(),
            (Fields{{"dictId", "d1"}, {"name", "四级"}, {"isReady", "true"}, {"visible", "true"}}));
  // The first save had stored h1 and h2, so the null shows that leaving the field out clears them.
  EXPECT_EQ(admin.systemDict("d1")->at("targetGameHallIds"), nullptr);
}

TEST_F(EditDictionaryStateTest, ABlankNameIsRefusedWithoutARequest) {
  auto state = opened(statsJson("d1", "四级", 12.5));
  // U+3000 is the full-width space of Chinese input. A trim that knows ASCII blanks alone would
  // take this name as filled.
  state->setName(" \t\u3000");
  test::runUntilComplete(state->saveChanges());
  EXPECT_EQ(snacks, std::vector<std::string>{"词典名称不能为空"});
  EXPECT_TRUE(saves().empty());
  EXPECT_FALSE(state->saving());
  EXPECT_TRUE(state->open());
}

TEST_F(EditDictionaryStateTest, FailedSavesKeepThePageOpenWithItsValues) {
  // An empty reply lets the fake decide for itself, which the learner's case needs: its refusal
  // has to come from the user's role and not from a set answer.
  struct Case {
    const char* name;
    std::optional<FakeReply> reply;
    bool asLearner;
    std::string snack;
  };
  const Case cases[] = {
      {"the server refuses a non-admin", std::nullopt, true, "更新失败: 需要管理员权限"},
      {"a refusal without a message", FakeReply::json({{"code", "ERROR"}, {"success", false}}), false,
       "更新失败: 未知错误"},
      {"a refusal with one", FakeReply::failedResult("ERROR", "名称重复"), false, "更新失败: 名称重复"},
  };
  const ApiSources saved = DefaultApiEnvironment::sources();
  // The API sources are global. The destructor puts them back however the test is left, also by a
  // failed ASSERT that returns early.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snacks.clear();
    // Events are emptied for each case, because the search for "close" below covers the whole
    // list.
    events.clear();
    ApiSources sources = saved;
    if (c.asLearner)
      sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
    admin.setSystemDictUpdateAnswer(c.reply);
    auto state = opened(statsJson("d1", "四级", 12.5));
    // An edit that differs from the stored value: after the failure the page must still hold false
    // while the server still has true.
    state->setVisible(false);
    test::runUntilComplete(state->saveChanges());
    EXPECT_EQ(snacks, std::vector<std::string>{c.snack});
    EXPECT_TRUE(state->open());
    EXPECT_FALSE(state->saving());
    EXPECT_FALSE(state->visible());
    EXPECT_TRUE(std::find(events.begin(), events.end(), "close") == events.end());
    EXPECT_EQ(admin.systemDict("d1")->at("visible"), true);
  }

  // A transport failure reads the error's text.
  DefaultApiEnvironment::installSources(saved);
  admin.setSystemDictUpdateAnswer(FakeReply::withStatus(500));
  snacks.clear();
  auto state = opened(statsJson("d1", "四级", 12.5));
  test::runUntilComplete(state->saveChanges());
  ASSERT_EQ(snacks.size(), 1u);
  // rfind with position 0 tests whether the text starts with the prefix. The error's own wording
  // is not fixed here, just that something follows the prefix.
  EXPECT_EQ(snacks[0].rfind("更新失败: ", 0), 0u);
  EXPECT_GT(snacks[0].size(), std::string("更新失败: ").size());
  EXPECT_TRUE(state->open());
}

TEST_F(EditDictionaryStateTest, WhileSavingASecondPressDoesNothingAndALateAnswerIsDropped) {
  auto state = opened(statsJson("d1", "四级", 12.5));
  // The delay keeps the first save under way long enough for the second press and the leaving of
  // the page.
  admin.delayPath("/updateSystemDict.do", 300ms);
  bool done = false;
  engine::startTask(state->saveChanges(), [&](std::exception_ptr) { done = true; });
  // The second press counts as one during a save only once saving() is true, so the test waits for
  // that first.
  test::iterateUntil([&] { return state->saving(); }, 5s);
  test::runUntilComplete(state->saveChanges());
  state->pageGone();  // left by the back arrow while the save is on its way
  test::iterateUntil([&] { return done; }, 5s);
  // The one request did go out and is not called back by leaving the page; what is dropped is its
  // effect, the message and the close.
  EXPECT_EQ(saves().size(), 1u);
  EXPECT_TRUE(snacks.empty());
  EXPECT_TRUE(std::find(events.begin(), events.end(), "close") == events.end());
}

// The page as the app wires it, on a real database file: the requested sync runs the system-data stage
// against the model of the app server, and the groups it brings are the ones offered.
class SystemSyncRequester final : public SyncRequester {
 public:
  // Runs the system-data stage directly in place of a full sync. A value from the stage is its
  // error and makes the result a failure; no value means success. The flag is noted so that the
  // test can see how the page asked.
  Task<SyncResult> requestSyncAndWait(bool immediate) override {
    immediates.push_back(immediate);
    SysDbSync stage(SysDbSync::appCollaborators());
    const auto refused = co_await stage.syncSysDb();
    co_return refused ? SyncResult{.outcome = SyncOutcome::failed, .error = *refused}
                      : SyncResult{.outcome = SyncOutcome::success};
  }
  std::vector<bool> immediates;
};

// Works on a real database file and installs the requester globally, so it has to be taken out
// again before the base class closes down.
class EditDictionaryAfterSyncTest : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    SyncRequester::install(requester);
  }
  void TearDown() override {
    SyncRequester::install(nullptr);
    DbFileTest::TearDown();
  }
  // One log entry that inserts a group. A root has no parentId key at all, instead of one with
  // null.
  static nlohmann::json groupLog(const std::string& id, const std::string& name, std::optional<std::string> parent,
                                 int index) {
    nlohmann::json record = {{"id", id}, {"name", name}, {"displayIndex", index}, {"createTime", 1700000000000}};
    if (parent) record["parentId"] = *parent;
    return {{"operate", "INSERT"}, {"tblName", "dict_group"}, {"recordId", id}, {"record", record}};
  }

  test::FakeSyncServer model{server};
  test::FakeAdminServer admin{server};  // after the model: its game hall answer is the one served
  std::shared_ptr<SystemSyncRequester> requester = std::make_shared<SystemSyncRequester>();
};

TEST_F(EditDictionaryAfterSyncTest, TheSyncCallsComeBeforeTheHallRequestAndBringTheOfferedGroups) {
  // The same four groups as in the fixture above, but now they reach the database through the
  // sync, so the offered list proves the whole way from log entry to page.
  model.addSysLogs(nlohmann::json::array({groupLog("r", "root", std::nullopt, 0), groupLog("t", "职称", "r", 0),
                                          groupLog("gb", "B", "r", 2), groupLog("ga", "A", "r", 1)}));
  admin.setHallGroups(nlohmann::json::array({hallGroupJson("hg", {{"h1", "一号厅"}})}));
  // Only the messages are replaced. The sync request and the group read remain the app's own,
  // which is what this test is for.
  auto deps = editDictionaryAppDeps();
  std::vector<std::string> snacks;
  deps.snack = [&](const std::string& text) { snacks.push_back(text); };
  auto state = std::make_shared<EditDictionaryState>(dictOf(statsJson("d1", "四级", 12.5)), std::move(deps));
  test::runUntilComplete(state->syncAndLoadOptions(), std::chrono::seconds(20));

  // One entry: the page asked for a single sync, and for an immediate one.
  EXPECT_EQ(requester->immediates, std::vector<bool>{true});
  std::vector<std::string> paths;
  for (const auto& r : server.requests()) paths.push_back(r.path);
  // Gives the position of the first request to a path, or the number of requests if there was
  // none.
  const auto at = [&](const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) - paths.begin();
  };
  // A hall request that never came would have the position paths.size(), and the two order checks
  // below would then pass for no reason, so its presence is asserted first.
  ASSERT_LT(at("/getGameHallData.do"), static_cast<std::ptrdiff_t>(paths.size()));
  EXPECT_LT(at("/getSysDbVersion.do"), at("/getGameHallData.do"));
  EXPECT_LT(at("/getSysDbLogs.do"), at("/getGameHallData.do"));
  ASSERT_TRUE(state->offeredGroups());
  std::vector<std::string> offered;
  for (const auto& g : *state->offeredGroups()) offered.push_back(g.name);
  EXPECT_EQ(offered, (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(state->hallGroups());
  EXPECT_EQ((*state->hallGroups())[0].gameHalls[0].hallName, "一号厅");
  EXPECT_TRUE(snacks.empty());
}

}  // namespace
}  // namespace vokra
