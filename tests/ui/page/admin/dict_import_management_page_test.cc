// The AI import page opened from the admin console's card over the real REST client and the fake admin
// server, with the local books, groups and sync standing in: the form driven by keys and clicks up to
// its submission, the shuffle and its warning, a typed name that finds a local book, the search sheet
// choosing an id, the removal with its sync, the picture review action, and the gate. The status card
// of the accepted task, one poll at a time as the test lets it through: the progress with its stop
// and confirmation, the completed task's tiles, word and log chips, and results that cannot be read.
#include "app/page/admin/dict_import_management/dict_import_management_widget.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/startup/admin_content_wiring.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/util/completion.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/wheel_over_form.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

// Builds one row of the local group table. A null parent marks the top of the tree; the fixture
// has one such row, "root", and hangs the other groups under it by its id.
DictGroup pageGroupRow(std::string id, std::string name, std::optional<std::string> parent, std::int64_t index) {
  DictGroup g;
  g.id = std::move(id);
  g.name = std::move(name);
  g.parentId = std::move(parent);
  g.displayIndex = index;
  return g;
}

// Builds one hall group in the JSON shape the fake server hands out. Each pair is a hall's id,
// then its name. The id ends up in the chip's widget name and in the submitted config, while the
// chip's text joins both names: {"h2", "高级厅"} under "单词大作战" reads "单词大作战 - 高级厅".
json pageHallGroup(const std::string& name, const std::vector<std::pair<std::string, std::string>>& halls) {
  json list = json::array();
  for (const auto& [id, hallName] : halls)
    list.push_back({{"id", id}, {"gameType", "RUSSIA"}, {"hallName", hallName}, {"dictGroup", {{"id", "g"}, {"name", "g"}}},
                    {"basePoint", 0}, {"displayOrder", 0}, {"userCount", 0}});
  return {{"id", "hg-" + name}, {"gameType", "RUSSIA"}, {"groupName", name}, {"displayOrder", 0}, {"gameHalls", list},
          {"userCount", 0}};
}

class DictImportPageTest : public testing::Test {
 protected:
  void SetUp() override {
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    registerDictImportManagementScreen(router, [this] {
      // The app's own dependencies are the starting point and just the local ones are replaced, so
      // submitting, polling, searching and deleting still travel through the REST client to the
      // fake server.
      auto d = dictImportManagementAppDeps();
      d.readDictGroups = [this]() -> Task<std::vector<DictGroup>> { co_return groups; };
      // Matches the whole name, so "医学" finds its book but "医学x" finds none. The tests of the
      // found line rely on this.
      d.readDictsNamed = [this](const std::string& name) -> Task<std::vector<Dict>> {
        std::vector<Dict> out;
        for (const auto& b : books)
          if (b.name == name) out.push_back(b);
        co_return out;
      };
      // Stands in for the sync after a removal. It notes how many success toasts were up when it
      // began, which lets a test prove that it ran between the first and the second one.
      d.syncAndWait = [this]() -> Task<SyncResult> {
        ++syncs;
        syncToastsBefore = session.toasts().texts(ToastType::success).size();
        // Drops the book as a real sync would after the server's deletion, so the next lookup by
        // name comes back empty and the found line can go.
        std::erase_if(books, [](const Dict& b) { return b.name == "系统词典"; });
        co_return SyncResult{.outcome = SyncOutcome::success};
      };
      d.downloadCache = []() -> DownloadCache* { return nullptr; };
      // Each wait between two status requests lasts until the test lets the next one through.
      d.pollWait = [this](std::chrono::milliseconds) -> Task<void> {
        // The copy kept in pollGates shares its state with this one: completing it there wakes the
        // wait here. The requested interval is ignored, so no test depends on the clock for its
        // polls.
        Completion<bool> gate;
        pollGates.push_back(gate);
        co_await gate.wait();
      };
      // Knows "apple" alone. Any other spelling returns a result without a word, which is how a
      // word that has not been synced yet looks to the page.
      d.searchWordLocalOnly = [](std::string spell) -> Task<SearchWordResult> {
        SearchWordResult r;
        if (spell == "apple") {
          WordVo w;
          w.id = "w-apple";
          w.spell = "apple";
          r.word = w;
        }
        co_return r;
      };
      // Records the navigation instead of performing it. The any_cast throws if the page passes
      // anything but WordDetailPageArgs, so a wrong argument type cannot slip through.
      d.push = [this](const std::string& location, std::any extra) {
        pushedWords.emplace_back(location, std::any_cast<WordDetailPageArgs>(std::move(extra)));
      };
      return d;
    });
    admin.setHallGroups(json::array({pageHallGroup("单词大作战", {{"h1", "初级厅"}, {"h2", "高级厅"}})}));
    // The form opens with "系统词典" already in its name field, so this book is what the found line
    // reports at the start, with its 12 words.
    Dict book;
    book.id = "local-1";
    book.name = "系统词典";
    book.wordCount = 12;
    books.push_back(book);
    ui.root.pack_start(view, true, true);
    view.show();
  }
  void TearDown() override {
    // The picture has to be taken before the router leaves the page, or it would show the wrong
    // screen.
    if (HasFailure())
      ui.snapshot(std::string("dict-import-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The registries outlive the test, and the import screen's factory captures this fixture.
    // Empty builders replace the registered ones so that a later test cannot reach a destroyed
    // object.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    AdminScreens::registerScreen("DictImportManagementWidget", {});
    // These globals are emptied for the same reason: the navigator belongs to this fixture, and a
    // user left logged in would decide the admin gate for the next test.
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
  }
  // Sets the global user directly, without a login request. The last test depends on this when it
  // expects no request at all.
  void logIn(const std::string& id, bool isAdmin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = isAdmin;
    Global::loggedInUser = u;
  }
  // Null when no import page is in the window, since a dynamic_cast of null gives null. Callers
  // use that both to wait for the page and to prove that it is absent.
  DictImportManagementWidget* page() { return dynamic_cast<DictImportManagementWidget*>(ui.find("e2e_dict_import_page")); }
  // As staff do: the console, then its card "AI 词书导入"; returns once the halls are offered.
  void openFromConsole() {
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    test::clickOn(ui.window, screen.named("e2e_admin_card_5"));
    // The page exists before its halls arrive. Waiting for the hall groups as well ensures that
    // the hall chips can be clicked once this returns.
    test::iterateUntil([&] { return page() && page()->state().hallGroups().has_value(); }, 5s);
    ui.settle();
    // Key presses go to the focused window, so tests that type straight after opening need this.
    test::focusWindow(ui.window);
  }
  bool checked(const std::string& name) { return (screen.named(name).get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0; }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  std::string wordsText() {
    auto& v = dynamic_cast<Gtk::TextView&>(screen.named("e2e_dict_import_words"));
    return v.get_buffer()->get_text(true);
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  // The text of the first label inside a chip's button.
  std::string chipLabel(const std::string& name) {
    // Searches depth first. An empty text means "not here", so the search goes on to the next
    // child, and an icon or an empty label ahead of the caption does no harm. It is a
    // std::function because the lambda has to call itself.
    std::function<std::string(Gtk::Widget&)> walk = [&](Gtk::Widget& w) -> std::string {
      if (auto* l = dynamic_cast<Gtk::Label*>(&w)) return l->get_text();
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children())
          if (auto t = walk(*child); !t.empty()) return t;
      return {};
    };
    return walk(screen.named(name));
  }

  // The order of these members matters: admin and session are built on server, screen on ui, and
  // navigator and view on router. Destruction runs the other way, so each goes before what it
  // refers to.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  // A control of the form below the fold is scrolled into view first, as a hand would.
  test::ScreenDriver screen{
      ui.window, {.scroll = test::Scroll{.in = {"e2e_dict_import_scroll"}, .edge = test::Scroll::Edge::top, .margin = 80}}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
  // The rows are deliberately not in the selector's order: "考研" is listed before "四六级", yet one
  // Down from the prompt chooses "四六级", g-a. Tests that press Down once count on that.
  std::vector<DictGroup> groups = {pageGroupRow("root", "root", std::nullopt, 0), pageGroupRow("g-b", "考研", "root", 2),
                                   pageGroupRow("g-a", "四六级", "root", 1), pageGroupRow("g-x", "少儿", "root", 0)};
  std::vector<Dict> books;
  int syncs = 0;
  std::size_t syncToastsBefore = 0;
  // One gate for each wait the page has begun, the newest at the back. Completed gates stay in the
  // list, so a non-empty list does not mean that the page is waiting.
  std::vector<Completion<bool>> pollGates;
  std::vector<std::pair<std::string, WordDetailPageArgs>> pushedWords;

  // The form as staff fill it in, with clicks and keys, then "开始执行导入".
  void submitTask() {
    openFromConsole();
    auto& combo = dynamic_cast<Gtk::ComboBoxText&>(screen.named("e2e_dict_import_group"));
    screen.scrollIntoView(combo);
    combo.grab_focus();
    // On a focused, closed combo box Down moves the choice one entry on, here from the prompt to
    // the first group.
    test::pressKey(ui.window, GDK_KEY_Down);
    screen.click("e2e_dict_import_halls_chip_h1");
    screen.click("e2e_dict_import_submit");
    // The task id is set once the server has accepted the submission. From then on the status card
    // exists and its polling can be driven with nextPoll.
    test::iterateUntil([&] { return page()->state().taskId().has_value(); }, 5s);
    ui.settle();
  }
  // Lets the next status request go and waits for its answer on the card.
  void nextPoll() {
    // Read before the gate opens. Read afterwards, the count could already include the new
    // request, and the wait below would run until its timeout.
    const auto polls = admin.importStatusPolls();
    // After an earlier call the last gate is already completed. The page has to handle that answer
    // and begin its next wait before there is something new to release.
    test::iterateUntil([&] { return !pollGates.empty() && !pollGates.back().isCompleted(); }, 5s);
    // Guards back(), which is undefined on an empty vector. A failed ASSERT leaves this helper but
    // not the calling test, which carries on with the failure recorded.
    ASSERT_FALSE(pollGates.empty());
    pollGates.back().complete(true);
    test::iterateUntil([&] { return admin.importStatusPolls() > polls; }, 5s);
    // The count above rises when the request reaches the server. This pause gives the answer time
    // to travel back and reach the card.
    test::settleWithin(100ms);
    ui.settle();
  }
  // Builds the results with seven counts, one for each tile. Just the first and the last differ
  // between callers; the fixed ones are distinct, so a mix-up between tiles is visible in a
  // snapshot. Callers dump it to text, because the status carries its results as a string.
  static json taskResults(std::int64_t gained, std::int64_t errors, const json& words) {
    return json{{"addedDictWordCount", gained}, {"addedWordCount", 5}, {"addedMeaningCount", 6}, {"addedSentenceCount", 7},
                {"addedAudioCount", 8}, {"skippedCount", 1}, {"errorCount", errors}, {"wordDetails", words}};
  }
  // Counts tiles by name from 0 and stops at the first one missing, so it gives 0 when no tiles
  // are shown.
  int tileCount() {
    int n = 0;
    while (ui.find("e2e_import_task_tile_" + std::to_string(n))) ++n;
    return n;
  }
};

TEST_F(DictImportPageTest, TheFormSubmitsWhatWasTypedAndChosen) {
  openFromConsole();
  EXPECT_EQ(router.top().path, "AI 词书导入");
  EXPECT_EQ(text("e2e_dict_remove_title"), "删除系统词书及垃圾回收");
  EXPECT_EQ(text("e2e_dict_import_title"), "导入系统词库");
  EXPECT_EQ(text("e2e_dict_import_found"), "✅ 已找到该词库，当前包含 12 个单词");
  EXPECT_EQ(text("e2e_dict_import_words_label"), "单词列表 - 总计 3 行, 去重后 3 个单词");
  EXPECT_EQ(ui.find("e2e_dict_import_words_hint"), nullptr) << "the hint shows only over an empty list";
  EXPECT_EQ(chipLabel("e2e_dict_import_halls_chip_h2"), "单词大作战 - 高级厅");
  auto& combo = dynamic_cast<Gtk::ComboBoxText&>(screen.named("e2e_dict_import_group"));
  EXPECT_EQ(combo.get_active_text(), "请选择一个分组 (必填)");
  for (const auto& v : dictImportVoiceIds()) EXPECT_TRUE(checked("e2e_dict_import_voices_chip_" + v)) << v;
  ui.snapshot("dict-import-form.png");

  // A line typed at the end of the list, by keys.
  screen.click("e2e_dict_import_words");
  // The click may put the cursor on any line. Three Downs reach the last of the three lines from
  // wherever it is, and End goes behind its final character.
  for (unsigned key : {GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_Down, GDK_KEY_End}) test::pressKey(ui.window, key);
  test::pressKey(ui.window, GDK_KEY_Return);
  test::typeKeys(ui.window, "3|cat");
  ui.settle();
  EXPECT_EQ(wordsText(), "1|apple|一种甜酸可口的水果\n1|banana\n2|cat\n3|cat");
  // The label counts lines and distinct words separately: apple, banana, cat and cat make 4 lines
  // but 3 words, whatever number stands before the bar.
  EXPECT_EQ(text("e2e_dict_import_words_label"), "单词列表 - 总计 4 行, 去重后 3 个单词");

  // Nothing chosen yet: the group is asked for first.
  screen.click("e2e_dict_import_submit");
  test::iterateUntil([&] { return !toasts(ToastType::info).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::info), Strings{"请选择目标词书分组"});

  screen.scrollIntoView(combo);
  combo.grab_focus();
  test::pressKey(ui.window, GDK_KEY_Down);  // the first group, "四六级"
  ui.settle();
  EXPECT_EQ(combo.get_active_text(), "四六级");
  screen.click("e2e_dict_import_halls_chip_h2");
  EXPECT_TRUE(checked("e2e_dict_import_halls_chip_h2"));
  // The voice is taken out and put back, so the submitted list must contain it again, exactly
  // once.
  screen.click("e2e_dict_import_voices_chip_longanyang");
  screen.click("e2e_dict_import_voices_chip_longanyang");
  screen.click("e2e_dict_field_domain");
  test::typeKeys(ui.window, "医学");
  screen.click("e2e_dict_import_switch_image");

  screen.click("e2e_dict_import_submit");
  test::iterateUntil([&] { return !toasts(ToastType::success).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::success), Strings{"任务提交成功：task-1"});
  // Exactly one request also proves that the earlier click, made without a group, sent nothing.
  ASSERT_EQ(server.requestsTo("/import/submit").size(), 1u);
  // Parsed twice because the body is a JSON object whose "config" is itself a string of JSON.
  const auto config = json::parse(json::parse(server.requestsTo("/import/submit")[0].body)["config"].get<std::string>());
  // The second cat is sent as typed; removing duplicates affects the label's count, not the list.
  // The outer parentheses keep the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ(config["words"], (json{"1|apple|一种甜酸可口的水果", "1|banana", "2|cat", "3|cat"}));
  EXPECT_EQ(config["targetDictGroupId"], "g-a");
  // Braces around a single string make a JSON array, so this compares with ["h2"] and not with
  // "h2".
  EXPECT_EQ(config["targetGameHallIds"], json{"h2"});
  EXPECT_EQ(config["ttsVoices"], "longanhuan,longxiaochun_v3,longxiaoxia_v3,longanyang");
  EXPECT_EQ(config["domain"], "医学");
  EXPECT_EQ(config["generateWordImage"], true);
  EXPECT_EQ(config["generateShuffledVersion"], false);
  EXPECT_EQ(text("e2e_dict_import_submit_label"), "开始执行导入");
  ui.snapshot("dict-import-form-submitted.png");
  // No poll has been let through yet, so the page has no status for the task and the button stays
  // usable.
  EXPECT_TRUE(screen.named("e2e_dict_import_submit").get_sensitive());

  // A running task holds the button back.
  page()->state().setLatestTaskStatus(JsonMap{{{"status", "RUNNING"}}});
  ui.settle();
  EXPECT_FALSE(screen.named("e2e_dict_import_submit").get_sensitive());

  screen.click("e2e_dict_import_image_review");
  test::iterateUntil([&] { return router.top().path == "/admin_image_review"; }, 5s);
  EXPECT_EQ(router.top().path, "/admin_image_review");
}

// A group chosen with the mouse, then the wheel turned over the selector on the way down the form: the
// form scrolls; the group stays.
TEST_F(DictImportPageTest, AWheelOverTheGroupSelectorScrollsTheFormAndKeepsTheGroup) {
  openFromConsole();
  auto& combo = dynamic_cast<Gtk::ComboBoxText&>(screen.named("e2e_dict_import_group"));
  screen.scrollIntoView(combo);
  // The helper's own fatal checks would merely return from the helper. The wrapper ends the test
  // here, before the wheel is turned over a selector that holds no group.
  ASSERT_NO_FATAL_FAILURE(test::chooseWithTheMouse(ui.window, combo, "四六级"));
  // The check looks at the shown text and at the id kept in the state, since the state is what a
  // submission would use.
  test::expectWheelScrollsFormPast(ui.window, combo, dynamic_cast<Gtk::ScrolledWindow&>(screen.named("e2e_dict_import_scroll")),
                                   [&] {
                                     EXPECT_EQ(combo.get_active_text(), "四六级");
                                     EXPECT_EQ(page()->state().targetGroupId(), std::optional<std::string>("g-a"));
                                   });
}

// Scrolled into the middle of the form, the rows at the page's top and bottom edges show as they are:
// no band of page colour lies over them.
TEST_F(DictImportPageTest, TheScrolledFormShowsItsRowsUpToTheEdges) {
  openFromConsole();
  auto& scroll = dynamic_cast<Gtk::ScrolledWindow&>(screen.named("e2e_dict_import_scroll"));
  auto& card = screen.named("e2e_dict_import_card");
  int cardX = 0, cardY = 0;
  // Measured while the form is still at its top, so cardY is the distance from the start of the
  // content to the card.
  card.translate_coordinates(*scroll.get_child(), 0, 0, cardX, cardY);
  auto adj = scroll.get_vadjustment();
  ASSERT_GT(card.get_allocated_height(), adj->get_page_size()) << "the import card is taller than the view";
  // Puts the view's top edge 60 pixels inside the card. The adjustment limits the value to what
  // can be scrolled, which is why the position is checked again below.
  adj->set_value(cardY + 60);
  ui.settle();
  ASSERT_GT(adj->get_value(), 0);
  ASSERT_LT(adj->get_value() + adj->get_page_size(), adj->get_upper()) << "more form below";
  ui.snapshot("dict-import-scrolled.png");
  // Inside the card's padding, beside every control: the card's own white at the edges and in between.
  const int x = cardX + 6;
  // Two samples near the top edge, one in the middle and one near the bottom: with a view 600
  // high, y is 12, 30, 300 and 586.
  for (int y : {12, 30, static_cast<int>(adj->get_page_size()) / 2, static_cast<int>(adj->get_page_size()) - 14}) {
    SCOPED_TRACE(y);
    EXPECT_TRUE(test::coloursNear(test::pixelAt(scroll, x, y), 0xFFFFFF, 2));
  }
}

TEST_F(DictImportPageTest, ShufflingWarnsAtTheShuffledCopyUnlessTheListWasTypedInSince) {
  openFromConsole();
  // The lines are ordered by the hash of their word, and these three are already in that order.
  // The text therefore keeps its lines and gains just a final line break; the toast is what shows
  // that the shuffle ran.
  screen.click("e2e_dict_import_shuffle");
  // md5: apple 1f38…, banana 72b3…, cat d077….
  EXPECT_EQ(wordsText(), "1|apple|一种甜酸可口的水果\n1|banana\n2|cat\n");
  EXPECT_EQ(toasts(ToastType::success), Strings{"已利用 MD5 算法对列表重新打乱排序"});
  screen.click("e2e_dict_import_switch_shuffled");
  EXPECT_TRUE(dynamic_cast<Gtk::Switch&>(screen.named("e2e_dict_import_switch_shuffled")).get_active());
  ASSERT_EQ(toasts(ToastType::info).size(), 1u);
  // rfind with position 0 can match at the very start alone, so this tests for a prefix and leaves
  // the rest of the message free.
  EXPECT_EQ(toasts(ToastType::info)[0].rfind("\u26A0\uFE0F您刚才已在文本框内将单词物理打乱", 0), 0u);

  screen.click("e2e_dict_import_switch_shuffled");  // off
  // Shuffling again would bring the warning back at the next switch-on. Its absence below is
  // therefore due to the typed "x" and not to the warning having been shown once already.
  screen.click("e2e_dict_import_shuffle");
  screen.click("e2e_dict_import_words");
  test::typeKeys(ui.window, "x");
  ui.settle();
  screen.click("e2e_dict_import_switch_shuffled");
  EXPECT_TRUE(dynamic_cast<Gtk::Switch&>(screen.named("e2e_dict_import_switch_shuffled")).get_active());
  EXPECT_EQ(toasts(ToastType::info).size(), 1u) << "no second warning after a typed edit";
}

TEST_F(DictImportPageTest, TheSearchSheetFillsTheIdAndTheRemovalFollowsTheSync) {
  admin.addSystemDict({{"id", "d-sys"}, {"name", "系统词典"}});
  // This fixed answer has a numeric id and no name, so the sheet must turn 1024 into text and show
  // a fallback name. It replaces the search over the dictionary added above until it is cleared.
  admin.setSystemDictSearchAnswer(test::FakeReply::result(json::array({{{"id", 1024}}})));
  openFromConsole();
  screen.click("e2e_dict_remove_search");
  screen.named("e2e_dict_search_pick_0");
  EXPECT_EQ(text("e2e_dict_search_title"), "搜索系统词书");
  EXPECT_EQ(text("e2e_dict_search_name_0"), "未命名词库");
  EXPECT_EQ(text("e2e_dict_search_id_0"), "ID: 1024");
  // Opening the sheet searches once by itself, with an empty keyword.
  ASSERT_EQ(server.requestsTo("/import/searchSystemDicts").size(), 1u);
  EXPECT_EQ(server.requestsTo("/import/searchSystemDicts")[0].queryValue("keyword"), "");
  ui.snapshot("dict-import-search.png");
  {
    // The sheet stands on the page's background edge to edge, its content 16 in from both sides.
    auto& panel = screen.named("e2e_dict_search_sheet");
    auto& field = screen.named("e2e_dict_search_field");
    int x = 0, y = 0;
    field.translate_coordinates(panel, 0, 0, x, y);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(panel.get_allocated_width() - x - field.get_allocated_width(), 16);
    // Both samples lie 4 pixels in from their edge, because the last column is width - 1. That is
    // inside the 16 pixel margin, so they hit the background and not the field.
    for (int side : {4, panel.get_allocated_width() - 5})
      EXPECT_TRUE(test::coloursNear(test::pixelAt(panel, side, y + field.get_allocated_height() / 2), 0xF8F9FA, 6))
          << "no band of another colour at x " << side;
  }
  screen.click("e2e_dict_search_pick_0");
  test::iterateUntil([&] { return ui.find("e2e_dict_search_sheet") == nullptr; }, 5s);
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_dict_field_remove_id")).get_text(), "1024");
  EXPECT_TRUE(server.requestsTo("/import/deleteSystemDict").empty()) << "choosing removes nothing";

  // Again, with a keyword submitted from the field.
  admin.setSystemDictSearchAnswer(std::nullopt);
  screen.click("e2e_dict_remove_search");
  screen.named("e2e_dict_search_pick_0");
  screen.click("e2e_dict_search_field");
  test::typeKeys(ui.window, "系统");
  test::pressKey(ui.window, GDK_KEY_Return);
  // Two openings and one submitted keyword make three requests. Had typing searched at each
  // character, the third request would not carry the full "系统".
  test::iterateUntil([&] { return server.requestsTo("/import/searchSystemDicts").size() == 3; }, 5s);
  ui.settle();
  EXPECT_EQ(server.requestsTo("/import/searchSystemDicts")[2].queryValue("keyword"), "系统");
  EXPECT_EQ(text("e2e_dict_search_name_0"), "系统词典");
  screen.click("e2e_dict_search_pick_0");
  test::iterateUntil([&] { return ui.find("e2e_dict_search_sheet") == nullptr; }, 5s);
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_dict_field_remove_id")).get_text(), "d-sys");

  screen.click("e2e_dict_remove_delete");
  // The second toast comes after the sync has finished, so waiting for both covers the whole
  // removal.
  test::iterateUntil([&] { return toasts(ToastType::success).size() == 2; }, 5s);
  EXPECT_EQ(toasts(ToastType::success), (Strings{"服务端粉碎成功，正在同步到本地...", "同步完成，本地词典已清理"}));
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(syncToastsBefore, 1u) << "the sync runs between the two toasts";
  ui.settle();
  EXPECT_EQ(ui.find("e2e_dict_import_found"), nullptr) << "the found line follows the removal";
  EXPECT_EQ(server.requestsTo("/import/deleteSystemDict")[0].queryValue("dictId"), "d-sys");
}

TEST_F(DictImportPageTest, TypingTheNameOfALocalBookShowsItAndFillsItsDomainAndDescription) {
  Dict medical;
  medical.id = "local-2";
  medical.name = "医学";
  medical.wordCount = 300;
  medical.domain = "临床医学";
  medical.description = "医学院教材";
  books.push_back(medical);
  openFromConsole();
  screen.click("e2e_dict_field_name");
  auto& name = dynamic_cast<Gtk::Entry&>(screen.named("e2e_dict_field_name"));
  test::pressKey(ui.window, GDK_KEY_End);
  // One BackSpace for each of the four characters of "系统词典".
  for (int i = 0; i < 4; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();
  EXPECT_EQ(name.get_text(), "");
  EXPECT_EQ(ui.find("e2e_dict_import_found"), nullptr);
  test::typeKeys(ui.window, "医学");
  ui.settle();
  EXPECT_EQ(name.get_text(), "医学");
  EXPECT_EQ(text("e2e_dict_import_found"), "✅ 已找到该词库，当前包含 300 个单词");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_dict_field_domain")).get_text(), "临床医学");
  auto& description = dynamic_cast<Gtk::TextView&>(screen.named("e2e_dict_field_description"));
  EXPECT_EQ(description.get_buffer()->get_text(true), "医学院教材");
  EXPECT_TRUE(test::holdsFocus(ui.window, name)) << "the name field keeps the focus while the others fill";
  // The name becomes "医学x", which no book has. The found line goes, but the domain that was filled
  // in is not taken back.
  test::typeKeys(ui.window, "x");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_dict_import_found"), nullptr);
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_dict_field_domain")).get_text(), "临床医学") << "kept once filled";
}

TEST_F(DictImportPageTest, TheStatusCardShowsTheRunningTaskAndStopsItAfterTheConfirmation) {
  // Each object answers one poll, in order. The third leaves out totalWords to show progress
  // without a known total; the fourth poll, made after the stop, is answered by the fake server
  // with CANCELED.
  admin.scriptImportTask("task-1", {{{"status", "RUNNING"}, {"totalWords", 120}, {"processedWords", 30}},
                                    {{"status", "RUNNING"}, {"totalWords", 120}, {"processedWords", 60}},
                                    {{"status", "RUNNING"}, {"processedWords", 61}}});
  submitTask();
  EXPECT_EQ(text("e2e_import_task_heading"), "执行状态");
  EXPECT_NE(ui.find("e2e_import_task_spinner"), nullptr) << "a spinner until the first status";
  EXPECT_EQ(admin.importStatusPolls(), 0) << "the first request waits one interval";
  EXPECT_EQ(ui.find("e2e_import_task_cancel"), nullptr);

  nextPoll();
  EXPECT_EQ(ui.find("e2e_import_task_spinner"), nullptr);
  EXPECT_EQ(text("e2e_import_task_id"), "任务 ID: task-1");
  EXPECT_EQ(text("e2e_import_task_badge"), "RUNNING");
  // 30 of 120 words gives 0.25; the next answer, 60 of 120, gives 0.5.
  EXPECT_DOUBLE_EQ(dynamic_cast<Gtk::ProgressBar&>(screen.named("e2e_import_task_progress")).get_fraction(), 0.25);
  EXPECT_EQ(text("e2e_import_task_progress_text"), "进度: 30 / 120 (后台处理中...)");
  EXPECT_FALSE(screen.named("e2e_dict_import_submit").get_sensitive()) << "no second task while this one runs";
  screen.scrollIntoView(screen.named("e2e_import_task_heading"));
  ui.snapshot("dict-import-task-running.png");

  // The next answer moves the bar; "终止" stays the same widget under the pointer.
  Gtk::Widget* stop = ui.find("e2e_import_task_cancel");
  nextPoll();
  EXPECT_DOUBLE_EQ(dynamic_cast<Gtk::ProgressBar&>(screen.named("e2e_import_task_progress")).get_fraction(), 0.5);
  EXPECT_EQ(ui.find("e2e_import_task_cancel"), stop);

  nextPoll();
  // Without a total there is nothing to divide by, so the text says that it is being calculated
  // although 61 words are reported as processed.
  EXPECT_EQ(text("e2e_import_task_progress_text"), "进度: 计算中 (后台处理中...)");

  // "终止": the red confirmation first; "取消" sends nothing.
  screen.click("e2e_import_task_cancel");
  EXPECT_EQ(text("e2e_confirm_title"), "终止任务");
  EXPECT_EQ(text("e2e_confirm_text"), "正在运行的导入任务将被强行切断，之前已处理的单词将会保留。确定要终止吗？");
  EXPECT_EQ(chipLabel("e2e_confirm_ok"), "强行终止");
  screen.click("e2e_confirm_cancel");
  test::iterateUntil([&] { return ui.find("e2e_confirm_dialog") == nullptr; }, 5s);
  EXPECT_TRUE(server.requestsTo("/import/cancel").empty());

  screen.click("e2e_import_task_cancel");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return !server.requestsTo("/import/cancel").empty(); }, 5s);
  // Submitting has already left a success toast, so a non-empty list is not enough: the newest
  // toast must be the one about the stop.
  test::iterateUntil([&] { return !toasts(ToastType::success).empty() &&
                                  toasts(ToastType::success).back() == "已发送终止指令，任务将在稍后停止"; }, 5s);
  EXPECT_EQ(server.requestsTo("/import/cancel")[0].target, "/import/cancel?taskId=task-1");
  EXPECT_EQ(text("e2e_import_task_badge"), "RUNNING") << "the card waits for the server's word";

  // The stop request changes nothing on the card by itself. Polling goes on, and the next status
  // is what ends the task there.
  nextPoll();
  EXPECT_EQ(text("e2e_import_task_badge"), "CANCELED");
  EXPECT_EQ(ui.find("e2e_import_task_cancel"), nullptr);
  EXPECT_EQ(ui.find("e2e_import_task_progress"), nullptr);
  EXPECT_TRUE(screen.named("e2e_dict_import_submit").get_sensitive());
  EXPECT_FALSE(page()->state().polling());
}

TEST_F(DictImportPageTest, TheCompletedTaskShowsItsTilesWordsAndLogChips) {
  // One word for each status, plus an entry without a spelling, which must still get a chip,
  // labelled "未知". The chips keep this order, so the index in a chip's name is the index here.
  const json words = json::array({{{"spell", "apple"}, {"status", "ADDED"}},
                                  {{"spell", "kiwi"}, {"status", "SKIPPED"}},
                                  {{"spell", "pear"}, {"status", "ERROR"}},
                                  {{"status", "ADDED"}}});
  // The results and the config are strings of JSON inside the status. The log has two marked
  // lines, one without a space after the colon and one padded with spaces, and ends in blank
  // lines.
  admin.scriptImportTask("task-1", {{{"status", "COMPLETED"},
                                     {"totalWords", 120},
                                     {"processedWords", 120},
                                     {"results", taskResults(100, 2, words).dump()},
                                     {"log", "开始导入\nProcessed:apple\n  Failed: x  \n\n"},
                                     {"config", json{{"dictId", "d-9"}}.dump()}}});
  submitTask();
  nextPoll();
  EXPECT_EQ(text("e2e_import_task_badge"), "COMPLETED");
  EXPECT_DOUBLE_EQ(dynamic_cast<Gtk::ProgressBar&>(screen.named("e2e_import_task_progress")).get_fraction(), 1.0);
  EXPECT_EQ(text("e2e_import_task_completed"), "任务已完成 (处理 120 条目, 词书实获 100 词)");
  EXPECT_EQ(tileCount(), 7);
  EXPECT_EQ(text("e2e_import_task_tile_6_label"), "处理失败");
  EXPECT_EQ(text("e2e_import_task_tile_6_count"), "2");
  EXPECT_EQ(text("e2e_import_task_tile_0_label"), "词书实获");
  EXPECT_EQ(text("e2e_import_task_note"),
            "注：实获词数小于处理条目数，通常是因为源文件中存在重复单词、空行，或该词已存在于本词书中。");
  // Each word chip: its dot, then its word.
  auto& wordChips = dynamic_cast<ChipRow&>(screen.named("e2e_import_task_words"));
  Strings shownWords;
  for (const auto& chip : wordChips.chips()) shownWords.push_back(chip.label);
  EXPECT_EQ(shownWords, (Strings{"apple", "kiwi", "pear", "未知"}));
  EXPECT_EQ(wordChips.chips()[1].dot, Color{0xFFFF9800}) << "skipped";
  EXPECT_EQ(wordChips.chips()[2].dot, Color{0xFFF44336}) << "failed";
  EXPECT_EQ(text("e2e_import_task_log_0"), "开始导入");
  EXPECT_EQ(chipLabel("e2e_import_task_log_1"), "apple");
  // Both the "Failed:" mark and the surrounding spaces are removed, so "  Failed: x  " leaves "x".
  EXPECT_EQ(chipLabel("e2e_import_task_log_2"), "x");
  EXPECT_EQ(ui.find("e2e_import_task_log_3"), nullptr) << "blank lines give nothing";
  EXPECT_EQ(ui.find("e2e_import_task_cancel"), nullptr);
  screen.scrollIntoView(screen.named("e2e_import_task_heading"));
  ui.snapshot("dict-import-task-completed.png");

  screen.click("e2e_import_task_log_2");
  EXPECT_EQ(toasts(ToastType::info).back(), "处理失败: x");

  screen.click("e2e_import_task_log_1");
  // The word is looked up locally in a coroutine before the page is pushed, so the click may
  // return first.
  test::iterateUntil([&] { return !pushedWords.empty(); }, 5s);
  ASSERT_EQ(pushedWords.size(), 1u);
  EXPECT_EQ(pushedWords[0].first, "/word_detail");
  EXPECT_EQ(pushedWords[0].second.word->spell, "apple");
  // The dictionary id comes from the task's config, so the word page puts the imported book first.
  EXPECT_EQ(pushedWords[0].second.priorityDictIds, Strings{"d-9"});

  screen.click("e2e_import_task_words_chip_2");  // "pear" has not reached the local copy yet
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::error), Strings{"未在本地找到单词，可能同步还在进行中"});
  screen.click("e2e_import_task_words_chip_3");  // no spell: nothing to open
  // Nothing is expected to happen, so there is no condition to wait for. A short pause gives a
  // wrong push or toast the time to appear before the counts are compared.
  test::settleWithin(100ms);
  EXPECT_EQ(pushedWords.size(), 1u);
  EXPECT_EQ(toasts(ToastType::error).size(), 1u);
}

TEST_F(DictImportPageTest, ResultsThatCannotBeReadLeaveTheCompletedLineAtZero) {
  admin.scriptImportTask("task-1", {{{"status", "COMPLETED"}, {"totalWords", 120}, {"results", "not json"}}});
  submitTask();
  nextPoll();
  EXPECT_EQ(text("e2e_import_task_stats_error"), "统计数据解析失败");
  // This status has no processedWords, so the 120 comes from totalWords. The gained count would
  // come from the results and falls back to 0.
  EXPECT_EQ(text("e2e_import_task_completed"), "任务已完成 (处理 120 条目, 词书实获 0 词)");
  EXPECT_EQ(tileCount(), 0);
  EXPECT_EQ(ui.find("e2e_import_task_log"), nullptr) << "no log, no log view";
}

TEST_F(DictImportPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // Pushed directly by its builder instead of through the console, so what is tested is the gate
  // around this page itself.
  router.pushPage("AI 词书导入", AdminScreens::builderFor("DictImportManagementWidget", "AI 词书导入"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(page(), nullptr);
  // Gives a request started by mistake the time to arrive, or the count below could be 0 too
  // early.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
