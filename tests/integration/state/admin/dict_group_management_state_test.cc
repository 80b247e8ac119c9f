// The group tree's state over the real REST client and the fake admin server's groups and books: the
// load with its failures, the group dialog's form and checks, the two delete prompts, and the sheet
// that moves books with their stored settings sent back unchanged.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/dict_group_management/dict_group_management_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/api/api_environment.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A group as the server lists it. A missing parent is written as an explicit null, not left out.
nlohmann::json groupJson(const std::string& id, const std::string& name, std::optional<std::string> parent,
                         int index) {
  nlohmann::json g = {{"id", id}, {"name", name}, {"displayIndex", index}};
  g["parentId"] = parent ? nlohmann::json(*parent) : nlohmann::json(nullptr);
  return g;
}

// A book as the general list carries it: without the settings that a move needs. createdMs decides
// its place in the sorted lists.
nlohmann::json bookJson(const std::string& id, const std::string& name, std::int64_t createdMs) {
  return {{"id", id}, {"name", name}, {"wordCount", 100}, {"createTime", createdMs}};
}

// A book's stored settings, which the sheet looks up before it moves the book. Fields that are
// null here are the ones an update form may leave out.
nlohmann::json storedJson(const std::string& id, const std::string& name) {
  return {{"id", id},         {"name", name},        {"ownerId", "15118"},          {"isShared", true},
          {"isReady", true},  {"visible", true},     {"wordCount", 100},            {"popularityLimit", nullptr},
          {"createTime", 1700000000000},             {"userSelectionCount", 0},     {"totalUsers", 0},
          {"selectionRate", 0.0},                    {"targetDictGroupId", nullptr}, {"targetGameHallIds", nullptr}};
}

// Drives the group tree with the app's wiring, but with the delete prompt and the toasts recorded
// in the fixture. loaded() gives a state whose first load is over. Several actions start another
// load by themselves, so tests wait with waitForLoads() and then for the tree to show the change.
class DictGroupStateTest : public testing::Test {
 protected:
  // Builds this tree: r holds cet and empty, and cet holds cet4. Two books hang on cet4; b-eng
  // belongs to no group. None of the books has stored settings yet, so a test that moves one has
  // to add them.
  void SetUp() override {
    admin.addDictGroup(groupJson("r", "root", std::nullopt, 0));
    admin.addDictGroup(groupJson("cet", "四六级", "r", 1));
    admin.addDictGroup(groupJson("cet4", "四级", "cet", 0));
    admin.addDictGroup(groupJson("empty", "空分组", "r", 2));
    admin.addDict(bookJson("b-old", "四级旧版", 1000));
    admin.addDict(bookJson("b-new", "四级新版", 2000));
    admin.addDict(bookJson("b-eng", "english 3", 1500));
    admin.linkDict("cet4", "b-old");
    admin.linkDict("cet4", "b-new");
  }
  // The prompt is answered with confirmAnswer as it stands at that moment, so a test can change
  // its mind between two calls. Toasts are kept in one list with "ok" or "error" in front, which
  // preserves their order across both kinds.
  std::shared_ptr<DictGroupManagementState> loaded() {
    auto d = dictGroupManagementAppDeps(
        [this](std::string title, std::string text, std::string label, bool destructive) -> Task<bool> {
          prompts.push_back({title, text, label});
          EXPECT_TRUE(destructive);
          co_return confirmAnswer;
        });
    d.toastSuccess = [this](const std::string& t) { toasts.push_back("ok " + t); };
    d.toastError = [this](const std::string& t) { toasts.push_back("error " + t); };
    auto s = std::make_shared<DictGroupManagementState>(std::move(d));
    made.push_back(s);
    test::runUntilComplete(s->loadData());
    return s;
  }
  // Reloads still under way end without reaching this fixture.
  void TearDown() override {
    for (const auto& s : made) s->pageGone();
  }
  // The load in loaded() counts as the first, so the reload after one change is number 2.
  size_t groupLoads() { return server.requestsTo("/admin/getAllDictGroups.do").size(); }
  // Returns as soon as the request has arrived. The tree may still be the old one then, so callers
  // go on to wait for its content.
  void waitForLoads(size_t n) { test::iterateUntil([&] { return groupLoads() >= n; }, 5s); }
  // Searches depth first and throws for an unknown id, as a reference cannot be empty. The result
  // points into the state's tree, so look it up again after a reload.
  static const DictGroupNode& node(const DictGroupManagementState& s, const std::string& id) {
    // The search calls itself, which a lambda held in an auto variable could not do by name;
    // std::function gives it a declared type first.
    std::function<const DictGroupNode*(const std::vector<DictGroupNode>&)> find =
        [&](const std::vector<DictGroupNode>& nodes) -> const DictGroupNode* {
      for (const auto& n : nodes) {
        if (n.group.id == id) return &n;
        if (const auto* c = find(n.children)) return c;
      }
      return nullptr;
    };
    const auto* n = find(s.topNodes());
    if (!n) throw std::runtime_error("no node " + id);
    return *n;
  }
  static std::vector<std::string> ids(const std::vector<DictVo>& dicts) {
    std::vector<std::string> out;
    for (const auto& d : dicts) out.push_back(d.id);
    return out;
  }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  // One entry for each prompt: title, text and the label of the confirming button.
  std::vector<std::vector<std::string>> prompts;
  bool confirmAnswer = true;
  std::vector<std::string> toasts;
  std::vector<std::shared_ptr<DictGroupManagementState>> made;
};

TEST_F(DictGroupStateTest, TheLoadBuildsTheTreeAndAFailedOneKeepsTheOldTree) {
  auto state = loaded();
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(state->rootId(), "r");
  ASSERT_EQ(state->topNodes().size(), 2u);
  // The count covers a group's own books: cet shows 0 although cet4 below it holds two.
  EXPECT_EQ(dictGroupTitle(state->topNodes()[0]), "四六级 (0 词书)");
  EXPECT_EQ(dictGroupTitle(node(*state, "cet4")), "四级 (2 词书)");
  // The newest book comes first (2000 before 1000), against the order in which they were linked.
  EXPECT_EQ(ids(node(*state, "cet4").dicts), (std::vector<std::string>{"b-new", "b-old"}));
  EXPECT_EQ(state->dicts().size(), 3u);
  // Compared after each failed load; an equal version shows that the tree was not rebuilt, even
  // with the same content.
  const auto version = state->treeVersion();

  struct Case {
    const char* name;
    std::optional<FakeReply> groups, dicts;
    std::string toast;
  };
  // In the first case both lists are refused, and the groups' message is the one reported, in a
  // single toast. An empty optional leaves the fake to answer from its own data.
  const Case cases[] = {
      {"the groups refused", FakeReply::failedResult("ERROR", "分组维护中"), FakeReply::failedResult("ERROR", "词书维护中"),
       "error 获取数据失败: 分组维护中"},
      {"the books refused", std::nullopt, FakeReply::failedResult("ERROR", "词书维护中"), "error 获取数据失败: 词书维护中"},
      {"no message", std::nullopt, FakeReply::json({{"code", "ERROR"}, {"success", false}}), "error 获取数据失败: 未知错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    // Set in each round, also when empty, so that the groups' refusal of the first case does not
    // hide the books' refusal of the second.
    admin.setDictGroupsAnswer(c.groups);
    admin.setDictsAnswer(c.dicts);
    test::runUntilComplete(state->loadData(false));
    EXPECT_EQ(toasts, std::vector<std::string>{c.toast});
    EXPECT_EQ(state->treeVersion(), version) << "the old tree stays";
    EXPECT_EQ(state->topNodes().size(), 2u);
  }
  toasts.clear();
  // A thrown error has its own toast prefix, different from that of a refusal, and is logged too.
  // The groups are answered normally here, as the last case set no answer for them.
  admin.setDictsAnswer(FakeReply::withStatus(500));
  test::runUntilComplete(state->loadData());
  ASSERT_EQ(toasts.size(), 1u);
  // rfind() from position 0 returns 0 when the text starts with the prefix; the error's own text
  // behind it is left open.
  EXPECT_EQ(toasts[0].rfind("error 加载数据失败: ", 0), 0u);
  EXPECT_TRUE(session.logged(LogLevel::error, "同步分组数据失败: "));
  EXPECT_FALSE(state->loading());
  EXPECT_EQ(state->topNodes().size(), 2u);
}

TEST_F(DictGroupStateTest, WithoutARootTheFirstParentlessGroupServesAndWithNeitherTheListIsEmpty) {
  // No group is called root here, so top is taken because it has no parent.
  admin.setDictGroupsAnswer(FakeReply::result(nlohmann::json::array(
      {groupJson("top", "目录", std::nullopt, 0), groupJson("a", "高中", "top", 0)})));
  auto state = loaded();
  EXPECT_EQ(state->rootId(), "top");
  ASSERT_EQ(state->topNodes().size(), 1u);
  // The single group names a parent that is not in the list, so there is neither a root by name
  // nor a group without a parent.
  admin.setDictGroupsAnswer(FakeReply::result(nlohmann::json::array({groupJson("a", "高中", "b", 0)})));
  test::runUntilComplete(state->loadData());
  EXPECT_TRUE(state->topNodes().empty());
  EXPECT_EQ(state->rootId(), "top") << "the root id stays as it was";
}

TEST_F(DictGroupStateTest, TheGroupDialogPostsItsFieldsAndRefusesABlankName) {
  auto state = loaded();
  auto add = state->addGroup(std::string("cet"));
  int closes = 0;
  add->onCloseRequest([&] { ++closes; });
  EXPECT_EQ(add->title(), "添加分组");
  EXPECT_EQ(add->indexText(), "0");
  // The blank name is refused before a request is made, and the dialog stays open: closes is still
  // 1 after the later save that works.
  add->setName("  ");
  test::runUntilComplete(add->save());
  EXPECT_EQ(toasts, std::vector<std::string>{"error 请输入分组名称"});
  EXPECT_TRUE(server.requestsTo("/admin/saveDictGroup.do").empty());

  // The name is trimmed, and an index that is not a number is sent as 0. A new group has no id
  // field, which tells it from the edit below.
  add->setName(" 六级 ");
  add->setIndexText("abc");
  test::runUntilComplete(add->save());
  auto saves = server.requestsTo("/admin/saveDictGroup.do");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].formFields(), (Fields{{"name", "六级"}, {"parentId", "cet"}, {"displayIndex", "0"}}));
  EXPECT_EQ(toasts.back(), "ok 保存成功");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(add->open());
  // A successful save starts a reload that it does not wait for. The next line waits for the tree
  // itself, where cet then has two subgroups.
  waitForLoads(2);
  test::iterateUntil([&] { return state->topNodes().size() == 2u && node(*state, "cet").children.size() == 2u; }, 5s);

  auto edit = state->editGroup(node(*state, "cet4").group);
  EXPECT_EQ(edit->title(), "编辑分组");
  EXPECT_EQ(edit->name(), "四级");
  // The index is trimmed before it is read. Name and parent were not touched and still go out with
  // the id.
  edit->setIndexText(" 7 ");
  test::runUntilComplete(edit->save());
  saves = server.requestsTo("/admin/saveDictGroup.do");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[1].formFields(),
            (Fields{{"id", "cet4"}, {"name", "四级"}, {"parentId", "cet"}, {"displayIndex", "7"}}));
  waitForLoads(3);
  test::iterateUntil([&] { return node(*state, "cet4").group.displayIndex == 7; }, 5s);

  // The root's "添加根分组" and a refusal of a non-admin, which keeps the dialog open.
  const ApiSources saved = DefaultApiEnvironment::sources();
  ApiSources sources = saved;
  sources.currentUser = []() -> std::optional<RequestUser> { return RequestUser{"learner-3", std::nullopt, std::nullopt}; };
  DefaultApiEnvironment::installSources(sources);
  // Puts the shared sources back when the test is left, whether at its end or by a failed
  // assertion.
  struct Restore {
    ApiSources saved;
    ~Restore() { DefaultApiEnvironment::installSources(saved); }
  } restore{saved};
  auto root = state->addGroup(state->rootId());
  root->setName("留学");
  test::runUntilComplete(root->save());
  EXPECT_EQ(toasts.back(), "error 保存失败: 需要管理员权限");
  EXPECT_TRUE(root->open());
  // saving has to end on a refusal too, or the dialog that stays open could not be saved again.
  EXPECT_FALSE(root->saving());
  // A group added at the top is sent with the root as its parent, not without one.
  EXPECT_EQ(server.requestsTo("/admin/saveDictGroup.do").back().formValue("parentId"), "r");
}

TEST_F(DictGroupStateTest, AGroupWithContentAsksForTheCascadeAndAnEmptyOneForAPlainDelete) {
  auto state = loaded();
  // Both prompts are first declined, so their texts can be compared with nothing deleted.
  confirmAnswer = false;
  // cet has no book of its own; its subgroup alone makes it a group with content, which asks for
  // the cascade.
  test::runUntilComplete(state->confirmDeleteGroup(node(*state, "cet")));
  test::runUntilComplete(state->confirmDeleteGroup(node(*state, "empty")));
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0][0], "级联删除确认");
  EXPECT_EQ(prompts[0][2], "级联删除");
  EXPECT_EQ(prompts[1], (std::vector<std::string>{"确认删除", "确定要删除分组 \"空分组\" 吗？", "确认删除"}));
  EXPECT_TRUE(server.requestsTo("/admin/deleteDictGroup.do").empty()) << "取消 sends nothing";

  confirmAnswer = true;
  test::runUntilComplete(state->confirmDeleteGroup(node(*state, "cet")));
  const auto deletes = server.requestsTo("/admin/deleteDictGroup.do");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].queryValue("groupId"), "cet");
  EXPECT_EQ(toasts, std::vector<std::string>{"ok 删除成功"});
  EXPECT_FALSE(admin.dictGroup("cet4")) << "the fake deletes the subgroups too";
  // Checked without waiting: unlike the dialog's save, the deletion ends after the tree has been
  // loaded again.
  ASSERT_EQ(state->topNodes().size(), 1u);
  EXPECT_EQ(state->topNodes()[0].group.id, "empty");

  // The group is still there, so the same node can be used for a refusal and then for a 500. The
  // refusal becomes a toast; the 500 leaves the task as an exception.
  admin.setDeleteDictGroupAnswer(FakeReply::failedResult("ERROR", "分组被占用"));
  test::runUntilComplete(state->confirmDeleteGroup(node(*state, "empty")));
  EXPECT_EQ(toasts.back(), "error 删除失败: 分组被占用");
  admin.setDeleteDictGroupAnswer(FakeReply::withStatus(500));
  EXPECT_ANY_THROW(test::runUntilComplete(state->confirmDeleteGroup(node(*state, "empty"))))
      << "a transport failure is left to the uncaught-error handling";
}

TEST_F(DictGroupStateTest, MovingABookSendsItsStoredSettingsBackWithOnlyTheGroupChanged) {
  // Three settings differ from those of storedJson(), so a move that sent fixed values in place of
  // the stored ones would fail the comparison below.
  auto hidden = storedJson("b-eng", "english 3");
  hidden["visible"] = false;
  hidden["popularityLimit"] = 2000;
  hidden["targetGameHallIds"] = {"h1"};
  admin.addSystemDict(hidden);
  auto state = loaded();
  int changes = 0;
  auto sheet = state->manageDicts(node(*state, "empty"));
  EXPECT_TRUE(sheet->currentDicts().empty());
  // Sorted by creation time, the newest first: 2000, 1500, 1000.
  EXPECT_EQ(ids(sheet->availableDicts()), (std::vector<std::string>{"b-new", "b-eng", "b-old"}));
  // Capital letters find "english 3", so the search ignores case.
  sheet->setSearchText("ENG");
  EXPECT_EQ(ids(sheet->shownAvailableDicts()), std::vector<std::string>{"b-eng"});
  // Listens after the search was set, so the count covers the move alone.
  auto sub = sheet->listen([&] { ++changes; });

  test::runUntilComplete(sheet->add(sheet->shownAvailableDicts()[0]));
  auto updates = server.requestsTo("/updateSystemDict.do");
  ASSERT_EQ(updates.size(), 1u);
  // The group is the single value that differs from the stored settings. The hall ids travel as a
  // JSON text in one field, and counts, owner and creation time are not part of the form.
  EXPECT_EQ(updates[0].formFields(), (Fields{{"dictId", "b-eng"},
                                             {"name", "english 3"},
                                             {"isReady", "true"},
                                             {"visible", "false"},
                                             {"popularityLimit", "2000"},
                                             {"targetDictGroupId", "empty"},
                                             {"targetGameHallIds", R"(["h1"])"}}));
  // The sheet moves the book between its own two lists as part of add(); it does not depend on the
  // reload of the tree, which is awaited below.
  EXPECT_EQ(ids(sheet->currentDicts()), std::vector<std::string>{"b-eng"});
  EXPECT_EQ(ids(sheet->availableDicts()), (std::vector<std::string>{"b-new", "b-old"}));
  EXPECT_FALSE(sheet->busy());
  // At least two, with the exact number left open.
  EXPECT_GE(changes, 2);
  waitForLoads(2);
  test::iterateUntil([&] { return node(*state, "empty").dicts.size() == 1u; }, 5s);

  test::runUntilComplete(sheet->remove(sheet->currentDicts()[0]));
  updates = server.requestsTo("/updateSystemDict.do");
  ASSERT_EQ(updates.size(), 2u);
  // Leaving a group is expressed by omitting targetDictGroupId, not by sending it empty. The
  // limit, the visibility and the halls go back as they were stored.
  EXPECT_EQ(updates[1].formFields(), (Fields{{"dictId", "b-eng"},
                                             {"name", "english 3"},
                                             {"isReady", "true"},
                                             {"visible", "false"},
                                             {"popularityLimit", "2000"},
                                             {"targetGameHallIds", R"(["h1"])"}}));
  EXPECT_TRUE(sheet->currentDicts().empty());
  EXPECT_EQ(ids(sheet->availableDicts()), (std::vector<std::string>{"b-new", "b-eng", "b-old"}))
      << "back at its place by creation time";
  EXPECT_TRUE(toasts.empty());
}

TEST_F(DictGroupStateTest, ABookWithoutStoredSettingsIsNotUpdatedAndRefusalsAreReported) {
  auto state = loaded();
  auto sheet = state->manageDicts(node(*state, "cet4"));
  EXPECT_EQ(ids(sheet->currentDicts()), (std::vector<std::string>{"b-new", "b-old"}));
  // b-new is in the general list but has no stored settings. Sending an update anyway would
  // overwrite settings the sheet does not know, so it reports the book and sends nothing.
  test::runUntilComplete(sheet->remove(sheet->currentDicts()[0]));
  EXPECT_EQ(toasts, std::vector<std::string>{"error 更新失败: 未找到该词书的当前设置"});
  EXPECT_TRUE(server.requestsTo("/updateSystemDict.do").empty());
  EXPECT_EQ(sheet->currentDicts().size(), 2u);

  // With the settings in place the update reaches the server, and its refusal can be tested on the
  // same book.
  admin.addSystemDict(storedJson("b-new", "四级新版"));
  admin.setSystemDictUpdateAnswer(FakeReply::failedResult("ERROR", "词书已锁定"));
  test::runUntilComplete(sheet->remove(sheet->currentDicts()[0]));
  EXPECT_EQ(toasts.back(), "error 更新失败: 词书已锁定");
  admin.setSystemDictUpdateAnswer(FakeReply::withStatus(502));
  test::runUntilComplete(sheet->remove(sheet->currentDicts()[0]));
  // An error status is told apart from a refusal by its prefix.
  EXPECT_EQ(toasts.back().rfind("error 网络错误: ", 0), 0u);
  // The book stays in the group's list after all three failures, so the sheet keeps showing what
  // the server has.
  EXPECT_EQ(sheet->currentDicts().size(), 2u);
  EXPECT_FALSE(sheet->busy());
  EXPECT_EQ(groupLoads(), 1u) << "no reload without a change";
}

}  // namespace
}  // namespace vokra
