// The AI import page's state over the real REST client and the fake admin server, with the local books,
// groups and the sync standing in: the default submission as the server receives it, the sound cache
// emptied before it, refusals and failures, the voice and shuffle rules, the options, the name check
// with a stale answer, and the removal of a system book with its sync and its search.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/dict_import_management/dict_import_management_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/sync/sys_db_sync.h"
#include "app/state/admin/dict_import_management/system_dict_search.h"
#include "app/util/completion.h"
#include "engine/async/task.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

// A row as the local database would give it; without a parent it stands at the top of the tree.
DictGroup importGroupRow(std::string id, std::string name, std::optional<std::string> parent, std::int64_t index) {
  DictGroup g;
  g.id = std::move(id);
  g.name = std::move(name);
  g.parentId = std::move(parent);
  g.displayIndex = index;
  return g;
}

// The id is built from the name before the name is moved into the row. In the other order it would
// be made from a moved-from string.
Dict localBook(std::string name, std::int64_t words, std::optional<std::string> domain = std::nullopt,
               std::optional<std::string> description = std::nullopt) {
  Dict d;
  d.id = "local-" + name;
  d.name = std::move(name);
  d.wordCount = words;
  d.domain = std::move(domain);
  d.description = std::move(description);
  return d;
}

// One hall group in the shape of the server's answer, with its halls given as pairs of id and
// name. The remaining fields are fixed fillers that the tests do not look at.
json importHallGroup(const std::string& name, const std::vector<std::pair<std::string, std::string>>& halls) {
  json list = json::array();
  for (const auto& [id, hallName] : halls)
    list.push_back({{"id", id}, {"gameType", "RUSSIA"}, {"hallName", hallName}, {"dictGroup", {{"id", "g"}, {"name", "g"}}},
                    {"basePoint", 0}, {"displayOrder", 0}, {"userCount", 0}});
  return {{"id", "hg-" + name}, {"gameType", "RUSSIA"}, {"groupName", name}, {"displayOrder", 0}, {"gameHalls", list},
          {"userCount", 0}};
}

// Keeps the REST calls real and replaces what the state reads locally: groups, books by name, the
// sync and the sound cache. Tests change these members before or between the calls, and the
// replaced functions read them when they are called. make() gives an opened state, ready() one
// that can submit.
class DictImportStateTest : public testing::Test {
 protected:
  void SetUp() override {
    admin.setHallGroups(json::array({importHallGroup("单词大作战", {{"h1", "初级厅"}, {"h2", "高级厅"}})}));
  }
  std::shared_ptr<DictImportManagementState> make() {
    auto d = dictImportManagementAppDeps();
    d.readDictGroups = [this]() -> Task<std::vector<DictGroup>> { co_return groups; };
    // Notes the name before it waits, so asked shows a lookup that has not been answered yet. A
    // name with an entry in slowNames is held until its completion is set; other names are
    // answered at once, without a turn of the loop.
    d.readDictsNamed = [this](const std::string& name) -> Task<std::vector<Dict>> {
      asked.push_back(name);
      if (auto it = slowNames.find(name); it != slowNames.end()) co_await it->second.wait();
      std::vector<Dict> out;
      for (const auto& b : books)
        if (b.name == name) out.push_back(b);
      co_return out;
    };
    // Stands in for the sync. It removes the book from the local rows on success alone, so after a
    // failed sync the name check still finds it.
    d.syncAndWait = [this]() -> Task<SyncResult> {
      events.push_back("sync");
      if (syncResult.ok()) std::erase_if(books, [&](const Dict& b) { return b.name == removedOnSync; });
      co_return syncResult;
    };
    d.downloadCache = [this]() -> DownloadCache* { return &cache; };
    // The wired toast is kept and called as well. events then holds success toasts and syncs in
    // one order, while the session still records the toast.
    auto success = d.toastSuccess;
    d.toastSuccess = [this, success](const std::string& t) {
      events.push_back(t);
      success(t);
    };
    auto s = std::make_shared<DictImportManagementState>(std::move(d));
    // Opening starts the loading of the options and the first name check, so the members have to
    // be set up before make().
    s->open();
    return s;
  }
  // Opened, with its options loaded, the first group and hall chosen.
  std::shared_ptr<DictImportManagementState> ready() {
    auto s = make();
    // The halls are asked for after the groups, so once they are present the groups can be chosen
    // too.
    test::iterateUntil([&] { return s->hallGroups().has_value(); }, 5s);
    s->selectGroup("g-a");
    s->toggleHall("h1");
    return s;
  }
  std::vector<test::RecordedRequest> submissions() { return server.requestsTo("/import/submit"); }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  // A file in the cache for the URL, as a download leaves it.
  void cacheFile(const std::string& url) {
    // The folder has to exist before the stream opens a file in it. pathFor() gives the place
    // where the cache itself would look.
    std::filesystem::create_directories(cacheDir.path() + "/audio");
    std::ofstream(cache.pathFor(url)) << "mp3";
  }
  // config is a JSON text inside the JSON body, so it takes two rounds of parsing.
  static json configOf(const test::RecordedRequest& r) {
    return json::parse(json::parse(r.body)["config"].get<std::string>());
  }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  // Declared before cache, which takes its folder from here.
  test::TempDir cacheDir;
  DiskDownloadCache cache{cacheDir.path() + "/audio", [] { return Api::rawClient(); }};
  // The rows are out of order on purpose, to show the sorting by index. Of these g-a and g-b are
  // offered; g-c lies one level too deep, and g-x is left out although it hangs on the root.
  std::vector<DictGroup> groups = {importGroupRow("root", "root", std::nullopt, 0), importGroupRow("g-b", "考研", "root", 2),
                                   importGroupRow("g-a", "四六级", "root", 1), importGroupRow("g-x", "其他", "root", 0),
                                   importGroupRow("g-c", "子分组", "g-a", 0)};
  std::vector<Dict> books;
  // An entry makes lookups of that name wait until the test completes it.
  std::map<std::string, Completion<bool>> slowNames;
  Strings asked;
  Strings events;
  SyncResult syncResult{.outcome = SyncOutcome::success};
  // Name of the book that a successful sync takes out of books; nothing matches while it is empty
  // and no book has an empty name.
  std::string removedOnSync;
};

TEST_F(DictImportStateTest, TheDefaultFormGoesOutInTheServersOrder) {
  auto s = ready();
  test::runUntilComplete(s->submitTask());
  ASSERT_EQ(submissions().size(), 1u);
  const auto sent = submissions()[0];
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // Compares the raw text, so the order of the keys is part of the check. The quote after config
  // shows that its value is a string and not an object.
  EXPECT_EQ(sent.body.rfind(R"({"ownerId":"15118","fileName":"词书导入: 系统词典","config":")", 0), 0u) << sent.body;
  // ordered_json keeps the keys as they were sent. The plain json type sorts them, and a changed
  // order would go unnoticed; for the same reason the texts from dump() are compared.
  const auto config = nlohmann::ordered_json::parse(json::parse(sent.body)["config"].get<std::string>());
  EXPECT_EQ(config.dump(),
            nlohmann::ordered_json({{"isSystemImport", true},
                                    {"dictId", ""},
                                    {"dictName", "系统词典"},
                                    {"domain", ""},
                                    {"ttsVoices", "longanyang,longanhuan,longxiaochun_v3,longxiaoxia_v3"},
                                    {"words", {"1|apple|一种甜酸可口的水果", "1|banana", "2|cat"}},
                                    {"generateWordImage", false},
                                    {"generateShuffledVersion", false},
                                    {"targetDictGroupId", "g-a"},
                                    {"targetGameHallIds", {"h1"}},
                                    {"sentenceRequirement", ""},
                                    {"voiceRequirement", ""},
                                    {"meaningRequirement", ""},
                                    {"description", ""}})
                .dump());
  EXPECT_EQ(toasts(ToastType::success), Strings{"任务提交成功：task-1"});
  EXPECT_EQ(s->taskId(), "task-1");
  EXPECT_FALSE(s->submitting());
  EXPECT_TRUE(s->submitEnabled());
}

TEST_F(DictImportStateTest, TheFieldsAndSwitchesAreReadWhenTheRequestIsBuilt) {
  auto s = ready();
  s->setDictName("  医学词汇 ");
  // Each line is trimmed at its ends, while the spaces around the inner separators and the fourth
  // part stay. The empty line is dropped, so two words are sent.
  s->editWordList(" 3 | ice cream |冰淇淋|extra \n\n4|heart");
  s->setDomain(" 医学 ");
  s->setSentenceRequirement(" 生动 ");
  s->setVoiceRequirement("饱满");
  s->setMeaningRequirement("口语 ");
  s->setDescription(" 医学院 ");
  s->setGenerateWordImage(true);
  s->setGenerateShuffledVersion(true);
  // h1 is already chosen by ready(), so this adds a second hall and does not replace the first.
  s->toggleHall("h2");
  test::runUntilComplete(s->submitTask());
  ASSERT_EQ(submissions().size(), 1u);
  // The trimmed name is used for the title of the task as well as for dictName.
  EXPECT_EQ(json::parse(submissions()[0].body)["fileName"], "词书导入: 医学词汇");
  const auto config = configOf(submissions()[0]);
  EXPECT_EQ(config["dictName"], "医学词汇");
  EXPECT_EQ(config["words"], (json{"3 | ice cream |冰淇淋|extra", "4|heart"}));
  EXPECT_EQ(config["domain"], "医学");
  EXPECT_EQ(config["sentenceRequirement"], "生动");
  EXPECT_EQ(config["voiceRequirement"], "饱满");
  EXPECT_EQ(config["meaningRequirement"], "口语");
  EXPECT_EQ(config["description"], "医学院");
  EXPECT_EQ(config["generateWordImage"], true);
  EXPECT_EQ(config["generateShuffledVersion"], true);
  EXPECT_EQ(config["targetGameHallIds"], (json{"h1", "h2"}));
}

TEST_F(DictImportStateTest, ASubmissionEmptiesTheSoundCacheFirst) {
  const Strings words = {"apple", "banana", "cat"};
  for (const auto& w : words) cacheFile(SoundAddresses::getWordSoundUrl(w));
  // This file is no word sound of the list. That it goes too shows the cache being emptied as a
  // whole, not word by word.
  cacheFile("http://img.example/word/pic.png");
  // Three sounds and the picture. Without this check the test would also pass if nothing had been
  // cached at all.
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(cacheDir.path() + "/audio"), std::filesystem::directory_iterator()), 4);
  auto s = ready();
  test::runUntilComplete(s->submitTask());
  EXPECT_EQ(submissions().size(), 1u);
  // The folder itself remains: is_empty() would throw for a path that does not exist.
  EXPECT_TRUE(std::filesystem::is_empty(cacheDir.path() + "/audio"));
}

TEST_F(DictImportStateTest, RefusedFormsSendNothingAndKeepEverything) {
  struct Case {
    const char* name;
    bool group, hall;
    std::string list;
    ToastType type;
    std::string toast;
  };
  // The cases follow the order of the checks: group, hall, the format of the lines, then the empty
  // list. The first has bad lines too and still reports the group alone. In the third the blank
  // line is not counted, so the bad third line is reported as number 2.
  const Case cases[] = {
      {"no group, even with bad lines", false, false, "bad\nx|y", ToastType::info, "请选择目标词书分组"},
      {"no hall", true, false, kDefaultImportWordList, ToastType::info, "请选择至少一个目标游戏大厅"},
      {"a blank line before a bad third line", true, true, "1|a\n\nno unit", ToastType::error,
       "第 2 行格式错误: 缺少单元序号。正确格式为: 单元序号|单词[|释义]"},
      {"an empty list", true, true, "  \n", ToastType::info, "请输入词书名称和单词列表"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round uses a new state but the same session, so the toasts of the round before have to
    // go.
    session.toasts().shown.clear();
    auto s = make();
    test::iterateUntil([&] { return s->hallGroups().has_value(); }, 5s);
    if (c.group) s->selectGroup("g-a");
    if (c.hall) s->toggleHall("h1");
    s->editWordList(c.list);
    test::runUntilComplete(s->submitTask());
    EXPECT_EQ(toasts(c.type), Strings{c.toast});
    EXPECT_EQ(s->wordList(), c.list);
    EXPECT_FALSE(s->submitting());
  }
  // Checked once after the loop, over all rounds.
  EXPECT_TRUE(submissions().empty());
}

TEST_F(DictImportStateTest, RefusalsAndFailuresOfTheServerLeaveNoTask) {
  struct Case {
    const char* name;
    std::optional<FakeReply> answer;
    bool learner;
    std::string toast;
  };
  // An empty answer leaves the fake to decide, which refuses the learner. A success without data
  // counts as a failure, since there is no task id to follow. For the 500 just the prefix is
  // given, because the error's text comes after it.
  const Case cases[] = {
      {"a non-admin", std::nullopt, true, "任务提交失败：需要管理员权限"},
      {"no task id", FakeReply::result(nullptr), false, "任务提交失败：未知错误"},
      {"a refusal", FakeReply::failedResult("ERROR", "队列已满"), false, "任务提交失败：队列已满"},
      {"status 500", FakeReply::withStatus(500), false, "请求出错："},
  };
  const ApiSources saved = DefaultApiEnvironment::sources();
  // The loop installs other sources in each round; the destructor restores the first ones however
  // the test ends.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    // Starts from the saved sources each time, so the learner of the first case does not carry
    // over into the next.
    ApiSources sources = saved;
    if (c.learner)
      sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
    admin.setImportSubmitAnswer(c.answer);
    auto s = ready();
    // The earlier task has to be a finished one: a running task would keep the form from being
    // submitted.
    s->setLatestTaskStatus(JsonMap{{{"status", "FAILED"}}});
    test::runUntilComplete(s->submitTask());
    const auto errors = toasts(ToastType::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.toast, 0), 0u) << errors[0];
    EXPECT_FALSE(s->taskId());
    EXPECT_FALSE(s->latestTaskStatus()) << "a new submission drops the earlier task's card";
    EXPECT_FALSE(s->submitting());
  }
}

TEST_F(DictImportStateTest, TheSubmitButtonWaitsForTheRunningTaskAndTheSubmission) {
  auto s = ready();
  EXPECT_TRUE(s->submitEnabled());
  // A running task blocks another submission but leaves the switches free; a submission under way
  // blocks both, as shown below.
  s->setLatestTaskStatus(JsonMap{{{"status", "RUNNING"}}});
  EXPECT_FALSE(s->submitEnabled());
  EXPECT_TRUE(s->switchesEnabled());
  // These four statuses end a task, and each frees the button again.
  for (const char* done : {"COMPLETED", "FAILED", "SKIPPED", "CANCELED"}) {
    s->setLatestTaskStatus(JsonMap{{{"status", done}}});
    EXPECT_TRUE(s->submitEnabled()) << done;
  }
  // While the request is on its way: no switch changes, no second submission.
  admin.delayPath("/import/submit", 300ms);
  bool done = false;
  // Started without waiting, so that the state can be looked at while the request is open. The
  // next line waits until the submission has really begun.
  engine::startTask(s->submitTask(), [&](std::exception_ptr) { done = true; });
  test::iterateUntil([&] { return s->submitting(); }, 5s);
  EXPECT_FALSE(s->submitEnabled());
  EXPECT_FALSE(s->switchesEnabled());
  s->setGenerateWordImage(true);
  EXPECT_FALSE(s->generateWordImage());
  // This second call ends without a request because the first is still open; the count of one
  // below depends on it.
  test::runUntilComplete(s->submitTask());
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_EQ(submissions().size(), 1u);
  EXPECT_TRUE(s->submitEnabled());
}

TEST_F(DictImportStateTest, TheLastVoiceStaysAndAReselectedOneGoesLast) {
  auto s = ready();
  const Strings all = dictImportVoiceIds();
  // Switching a voice off and on again moves it from the first place to the last, as the order of
  // choice is what is sent.
  s->toggleVoice(all[0]);
  s->toggleVoice(all[0]);
  EXPECT_EQ(s->selectedVoices(), (Strings{all[1], all[2], all[3], all[0]}));
  for (const auto& v : {all[1], all[2], all[3]}) s->toggleVoice(v);
  EXPECT_EQ(s->selectedVoices(), Strings{all[0]});
  // Just one voice is left, so this is refused with a toast and the selection stays.
  s->toggleVoice(all[0]);
  EXPECT_EQ(s->selectedVoices(), Strings{all[0]});
  EXPECT_EQ(toasts(ToastType::info), Strings{"至少保留一个发音人"});
  // Added after the first voice, so the two go out joined by a comma in that order.
  s->toggleVoice(all[2]);
  test::runUntilComplete(s->submitTask());
  ASSERT_EQ(submissions().size(), 1u);
  EXPECT_EQ(configOf(submissions()[0])["ttsVoices"], "longanyang,longxiaochun_v3");
}

TEST_F(DictImportStateTest, AShuffleByHandWarnsWhenTheShuffledCopyIsTurnedOn) {
  auto s = make();
  s->editWordList("1|apple\n1|banana\n\n1|cat\n2|dog\n2|egg\n2|fish");
  s->shuffleByMd5();
  // The six words are mixed across the units, the blank line is gone and the text ends in a
  // newline. The order comes from MD5 values, so it is the same on each run and can be compared in
  // full.
  EXPECT_EQ(s->wordList(), "2|dog\n2|egg\n1|apple\n1|banana\n2|fish\n1|cat\n");
  EXPECT_EQ(toasts(ToastType::success), Strings{"已利用 MD5 算法对列表重新打乱排序"});
  s->setGenerateShuffledVersion(true);
  EXPECT_TRUE(s->generateShuffledVersion());
  ASSERT_EQ(toasts(ToastType::info).size(), 1u);
  // Taken as a whole entry and not through toasts(), because its display time is checked too.
  const auto& warning = session.toasts().shown.back();
  EXPECT_EQ(warning.text, "\u26A0\uFE0F您刚才已在文本框内将单词物理打乱，此时再勾选生成衍生乱序版可能失去意义");
  // Two characters of three bytes each in UTF-8, U+26A0 and U+FE0F, so the first six bytes are the
  // sign in its emoji form.
  EXPECT_EQ(warning.text.substr(0, 6), "\xE2\x9A\xA0\xEF\xB8\x8F");
  EXPECT_EQ(warning.displayTime, 4000ms);

  // An edit after the shuffle: the switch turns on without a word.
  s->setGenerateShuffledVersion(false);
  s->shuffleByMd5();
  // Any edit by hand, here a single letter, takes back the mark left by the shuffle. The toasts
  // are cleared next, so a new warning would be the only one.
  s->editWordList(s->wordList() + "x");
  session.toasts().shown.clear();
  s->setGenerateShuffledVersion(true);
  EXPECT_TRUE(session.toasts().shown.empty());

  // A text of blanks alone counts as empty: it is neither rewritten nor marked as shuffled.
  s->editWordList(" \n ");
  s->shuffleByMd5();
  EXPECT_EQ(toasts(ToastType::info), Strings{"列表为空，无需打乱"});
  EXPECT_EQ(s->wordList(), " \n ");
  EXPECT_FALSE(s->shuffledByHand());
}

TEST_F(DictImportStateTest, OptionsAreTheRootsChildrenThenTheHalls) {
  auto s = make();
  test::iterateUntil([&] { return s->hallGroups().has_value(); }, 5s);
  ASSERT_TRUE(s->groupOptions());
  Strings names;
  for (const auto& g : *s->groupOptions()) names.push_back(g.name);
  // Sorted by index, 1 before 2, although the rows are stored the other way round.
  EXPECT_EQ(names, (Strings{"四六级", "考研"}));
  const auto& hallGroup = s->hallGroups()->at(0);
  EXPECT_EQ(DictImportManagementState::hallChipLabel(hallGroup, hallGroup.gameHalls.at(1)), "单词大作战 - 高级厅");
  // A group not on offer shows the placeholder.
  s->selectGroup("g-c");
  // The choice is kept from the selector when it is not among the options; a selector given an
  // unknown value could not show it.
  EXPECT_FALSE(s->shownGroupId());
  s->selectGroup("g-b");
  EXPECT_EQ(s->shownGroupId(), "g-b");
}

TEST_F(DictImportStateTest, WithoutLocalGroupsNeitherGroupsNorHallsAreOffered) {
  // Has to happen before make(), since opening reads the groups.
  groups.clear();
  auto s = make();
  // There is no event to wait for, so the loop gets some time in which a wrong request would show
  // up.
  test::iterateFor(200ms);
  EXPECT_FALSE(s->groupOptions());
  EXPECT_FALSE(s->hallGroups());
  // The halls are not even asked for when there are no groups to choose from.
  EXPECT_TRUE(server.requestsTo("/getGameHallData.do").empty());
  test::runUntilComplete(s->submitTask());
  EXPECT_EQ(toasts(ToastType::info), Strings{"请选择目标词书分组"});
}

TEST_F(DictImportStateTest, TheNameCheckFillsOnlyNonEmptyFieldsAndOnlyForTheCurrentText) {
  // The third book has empty texts, not missing ones; they have to be treated as nothing to fill
  // in.
  books = {localBook("系统词典", 12), localBook("医学", 300, "医学", "医学院教材"), localBook("空", 5, "", "")};
  auto s = make();
  // Opening checks the default name at once. No loop is needed here because the replaced lookup
  // answers without suspending.
  EXPECT_EQ(asked, Strings{"系统词典"});
  EXPECT_TRUE(s->existingFound());
  EXPECT_EQ(s->foundWordCount(), 12);

  s->setDomain("我的领域");
  s->setDescription("我的描述");
  s->setDictName(" 空 ");
  EXPECT_EQ(asked.back(), "空") << "the trimmed name";
  EXPECT_EQ(s->foundWordCount(), 5);
  // The found book has an empty domain and description, so what was typed stays. The next name has
  // both, and they replace the typed text.
  EXPECT_EQ(s->domain(), "我的领域");
  EXPECT_EQ(s->description(), "我的描述");
  s->setDictName("医学");
  EXPECT_EQ(s->domain(), "医学");
  EXPECT_EQ(s->description(), "医学院教材");
  s->setDictName("没有这本");
  EXPECT_FALSE(s->existingFound());
  // Puts a found book back first, so that the blank name after it has something to clear.
  s->setDictName("医学");
  s->setDictName("   ");
  EXPECT_FALSE(s->existingFound());

  // A slow answer about an earlier text arrives after the answer about the current one.
  books.push_back(localBook("医", 7, "法律", "法律书"));
  // Creating the entry is enough to hold the lookup of this name. Its book is in the list, so a
  // late answer would be a hit.
  slowNames["医"];
  // Both fields are emptied so that a stale answer, which fills them when accepted, could not
  // hide.
  s->setDomain("");
  s->setDescription("");
  s->setDictName("医");
  // Answered at once with no book while the lookup before it still waits, so the two answers
  // arrive in reverse order.
  s->setDictName("没有这本");
  slowNames["医"].complete(true);  // its waiter resumes at once
  EXPECT_FALSE(s->existingFound());
  EXPECT_EQ(s->domain(), "");
  EXPECT_EQ(s->description(), "");
}

TEST_F(DictImportStateTest, ARemovalSyncsAndChecksTheNameAgain) {
  books = {localBook("系统词典", 12)};
  admin.addSystemDict({{"id", "d-sys"}, {"name", "系统词典"}});
  // The sync double takes the book out of the local rows, as a real sync would after a removal on
  // the server.
  removedOnSync = "系统词典";
  auto s = make();
  ASSERT_TRUE(s->existingFound());
  // The blanks are trimmed for the request, but the field keeps what was typed.
  s->setRemoveDictId("  d-sys ");
  test::runUntilComplete(s->deleteDict());
  ASSERT_EQ(server.requestsTo("/import/deleteSystemDict").size(), 1u);
  const auto sent = server.requestsTo("/import/deleteSystemDict")[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.queryValue("dictId"), "d-sys");
  // The id travels in the query, and the POST has no body.
  EXPECT_TRUE(sent.body.empty());
  // The first toast comes before the sync and the second after it, so the user learns that the
  // server's part is done even if the sync then fails.
  EXPECT_EQ(events, (Strings{"服务端粉碎成功，正在同步到本地...", "sync", "同步完成，本地词典已清理"}));
  EXPECT_FALSE(s->existingFound()) << "the found line follows the removal";
  EXPECT_EQ(s->removeDictId(), "  d-sys ");
}

TEST_F(DictImportStateTest, ARemovalThatIsNotFollowedByASyncSaysSo) {
  struct Case {
    const char* name;
    SyncResult sync;
    std::string toast;
  };
  // The first two outcomes have fixed texts; the failed one passes on the error of the sync.
  const Case cases[] = {
      {"suspended", {.outcome = SyncOutcome::suspended}, "删除异常: 同步暂停中（正在导入词书），请稍后再试"},
      {"offline", {.outcome = SyncOutcome::noConnection}, "删除异常: 网络未连接"},
      {"failed", {.outcome = SyncOutcome::failed, .error = "磁盘已满"}, "删除异常: 磁盘已满"},
  };
  books = {localBook("系统词典", 12)};
  removedOnSync = "系统词典";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    events.clear();
    // The server's removal succeeds in each round, so the book has to be added again for the next.
    admin.addSystemDict({{"id", "d-sys"}, {"name", "系统词典"}});
    syncResult = c.sync;
    auto s = make();
    s->setRemoveDictId("d-sys");
    test::runUntilComplete(s->deleteDict());
    // The server's success was already announced; what follows is an error, and the closing
    // success toast is missing.
    EXPECT_EQ(events, (Strings{"服务端粉碎成功，正在同步到本地...", "sync"}));
    EXPECT_EQ(toasts(ToastType::error), Strings{c.toast});
    // The failed sync left the local row in place, so the page still reports the book.
    EXPECT_TRUE(s->existingFound());
  }
}

TEST_F(DictImportStateTest, ARemovalIsRefusedWithoutAnIdAndReportsTheServersRefusal) {
  auto s = make();
  // An id of blanks alone counts as missing and is stopped before a request.
  s->setRemoveDictId("   ");
  test::runUntilComplete(s->deleteDict());
  EXPECT_EQ(toasts(ToastType::info), Strings{"请输入要删除的系统词书ID"});
  EXPECT_TRUE(server.requestsTo("/import/deleteSystemDict").empty());

  // The fake knows no such book and refuses. This has another prefix than the 502 below, which
  // arrives as an exception.
  s->setRemoveDictId("unknown");
  test::runUntilComplete(s->deleteDict());
  EXPECT_EQ(toasts(ToastType::error), Strings{"删除词书失败: 词书不存在"});
  admin.setSystemDictDeleteAnswer(FakeReply::withStatus(502));
  test::runUntilComplete(s->deleteDict());
  ASSERT_EQ(toasts(ToastType::error).size(), 2u);
  EXPECT_EQ(toasts(ToastType::error)[1].rfind("删除异常: ", 0), 0u);
  // A failed removal must not lead to a sync.
  EXPECT_EQ(std::count(events.begin(), events.end(), "sync"), 0);

  // An answer after the page went shows nothing.
  session.toasts().shown.clear();
  // The answer is a success and comes 200 ms later, after the page has gone. Had the page stayed,
  // toasts and a sync would have followed, so the two empty lists below are meaningful.
  admin.setSystemDictDeleteAnswer(FakeReply::result("已删除").after(200ms));
  bool done = false;
  engine::startTask(s->deleteDict(), [&](std::exception_ptr) { done = true; });
  s->pageGone();
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(DictImportStateTest, TheSearchListsTheLatestAnswer) {
  admin.addSystemDict({{"id", "d1"}, {"name", "四级核心"}});
  admin.addSystemDict({{"id", "d2"}, {"name", "六级核心"}});
  auto search = std::make_shared<SystemDictSearch>(SystemDictSearch::appSearch());
  // The phase is loading before the first search, so the list does not start out as empty.
  EXPECT_EQ(search->phase(), SystemDictSearch::Phase::loading);
  // The empty keyword is sent as well and lists all the books.
  test::runUntilComplete(search->search(""));
  EXPECT_EQ(search->phase(), SystemDictSearch::Phase::results);
  ASSERT_EQ(search->entries().size(), 2u);
  EXPECT_EQ(search->entries()[1], (SystemDictEntry{"d2", "六级核心"}));
  EXPECT_EQ(server.requestsTo("/import/searchSystemDicts")[0].queryValue("keyword"), "");

  test::runUntilComplete(search->search(" 四级"));
  EXPECT_EQ(server.requestsTo("/import/searchSystemDicts")[1].queryValue("keyword"), " 四级") << "sent untrimmed";
  // The leading blank matches neither name. No hits and a failed search are separate phases; the
  // two failures below, a refusal and a 500, share one.
  EXPECT_EQ(search->phase(), SystemDictSearch::Phase::empty);
  EXPECT_TRUE(search->entries().empty());

  admin.setSystemDictSearchAnswer(FakeReply::failedResult("ERROR", "x"));
  test::runUntilComplete(search->search("四"));
  EXPECT_EQ(search->phase(), SystemDictSearch::Phase::failed);
  admin.setSystemDictSearchAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(search->search("四"));
  EXPECT_EQ(search->phase(), SystemDictSearch::Phase::failed);

  // A slow search overtaken by a quicker one: the quicker one's list stays.
  admin.setSystemDictSearchAnswer(FakeReply::result(json::array({{{"id", 7}, {"name", "慢"}}})).after(300ms));
  bool slowDone = false;
  engine::startTask(search->search("慢"), [&](std::exception_ptr) { slowDone = true; });
  // The fifth request is the slow one, after four searches above. It has to be at the server
  // before the answer is changed, or it would receive the quick one.
  test::iterateUntil([&] { return server.requestsTo("/import/searchSystemDicts").size() == 5; }, 5s);
  // The number becomes a text id, and the missing name stays absent and is not replaced by an
  // empty one.
  admin.setSystemDictSearchAnswer(FakeReply::result(json::array({{{"id", 8}}})));
  test::runUntilComplete(search->search("快"));
  // The check below says something only once the overtaken answer has arrived as well.
  test::iterateUntil([&] { return slowDone; }, 5s);
  ASSERT_EQ(search->entries().size(), 1u);
  EXPECT_EQ(search->entries()[0], (SystemDictEntry{"8", std::nullopt}));
  EXPECT_EQ(search->keyword(), "快");
}

// The page as the app wires it, on a real database file: the sync it waits for runs the system-data
// stage against the model of the app server, which by then publishes the book's removal.
class ImportPageSyncRequester final : public SyncRequester {
 public:
  // Runs the system-data stage directly and on its own. The stage returns a text when it was
  // refused and nothing on success, which is turned into the two outcomes the page tells apart.
  Task<SyncResult> requestSyncAndWait(bool immediate) override {
    immediates.push_back(immediate);
    SysDbSync stage(SysDbSync::appCollaborators());
    const auto refused = co_await stage.syncSysDb();
    co_return refused ? SyncResult{.outcome = SyncOutcome::failed, .error = *refused}
                      : SyncResult{.outcome = SyncOutcome::success};
  }
  // The flag of each call in order, including the call a test makes itself.
  std::vector<bool> immediates;
};

// Replaces the app's sync requester for the length of one test. The base class provides the
// database file, the session and the server on which both models answer.
class DictImportOnFileTest : public test::DbFileTest {
 protected:
  void SetUp() override {
    // The base comes first here and last in TearDown(), so the requester is in place only while
    // the database is.
    DbFileTest::SetUp();
    SyncRequester::install(requester);
  }
  void TearDown() override {
    SyncRequester::install(nullptr);
    DbFileTest::TearDown();
  }
  test::FakeSyncServer model{server};
  test::FakeAdminServer admin{server};
  // Shared, because it is handed to SyncRequester and the test reads its record afterwards.
  std::shared_ptr<ImportPageSyncRequester> requester = std::make_shared<ImportPageSyncRequester>();
};

TEST_F(DictImportOnFileTest, TheRemovedBookLeavesTheLocalDatabaseAndTheFoundLine) {
  model.addSysLogsFromFixture("sys_base.json");
  // Fills the database from the fixture's log before the page opens, so the book is really there
  // to be found.
  test::runUntilComplete(requester->requestSyncAndWait(true), std::chrono::seconds(20));
  admin.addSystemDict({{"id", "d1"}, {"name", "基础词书"}});
  auto state = std::make_shared<DictImportManagementState>(dictImportManagementAppDeps());
  state->open();
  state->setDictName("基础词书");
  // The lookup now goes to the database and is not answered at once as in DictImportStateTest,
  // hence the wait.
  test::iterateUntil([&] { return state->existingFound(); }, 5s);
  EXPECT_EQ(state->foundWordCount(), 3);

  // Published before the removal is asked for, so that the sync started by deleteDict() already
  // finds it.
  model.addSysLog("DELETE", "dict", "d1");
  state->setRemoveDictId("d1");
  test::runUntilComplete(state->deleteDict(), std::chrono::seconds(20));
  EXPECT_EQ(session.toasts().texts(ToastType::success),
            (Strings{"服务端粉碎成功，正在同步到本地...", "同步完成，本地词典已清理"}));
  // The first call is the test's own at the start, the second comes from deleteDict(), which asks
  // for an immediate sync.
  EXPECT_EQ(requester->immediates, (std::vector<bool>{true, true}));
  // Looks at the table itself, as the page's line alone could have been cleared without the row
  // being gone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dicts WHERE id = 'd1'"), "0");
  EXPECT_FALSE(state->existingFound());
  // Tells the state that its page has gone before TearDown() closes down the fixture beneath it.
  state->pageGone();
}

}  // namespace
}  // namespace vokra
