// The word management page over the real REST client and the fake admin server, driven by real keys
// and clicks: the console's card opens it, typing lists local suggestions without a request, a tapped
// suggestion shows the word view, Enter and the clear button, the pronunciation regeneration behind
// its confirmation, a picture deleted down to its heading, the meaning editor with its picker, checks
// and the server's refusal, the sentence editor, and the gate.
#include "app/page/admin/word_management/word_management_widget.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/services/toast_util.h"
#include "app/services/util.h"
#include "tests/support/fake_admin_words.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

const DateTime kWordPageT = DateTime::local(2024, 3, 5, 9, 0);

class WordManagementPageTest : public test::AdminConsoleScreenTest {
 protected:
  WordManagementPageTest() : AdminConsoleScreenTest("word-management-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    ui.window.resize(900, 860);
    saved = DefaultApiEnvironment::sources();
    words.addWord({{"id", "w1"},
                   {"spell", "apple"},
                   {"americaPronounce", "ˈæpəl"},
                   {"updateTime", "2024-03-01T08:00:00"},
                   {"meaningItems", json::array({{{"id", "m1"}, {"ciXing", "n."}, {"meaning", "苹果"},
                                                  {"dict", {{"id", "d1"}, {"name", "初中.dict"}}}}})}});
    words.setSentences("w1", {json{{"id", "s1"}, {"english", "An apple a day."}, {"chinese", "一天一苹果。"}}});
    words.setWordDicts(json::array({{{"id", "0"}, {"name", "通用词典"}}, {{"id", "d2"}, {"name", "高中.dict"}}}));
    asUser(test::FakeAdminServer::kTestAdminId, true);
  }
  void TearDown() override {
    if (page) {
      ui.root.remove(*page);
      page = nullptr;
    }
    DefaultApiEnvironment::installSources(saved);
    AdminConsoleScreenTest::TearDown();
  }
  void asUser(const std::string& id, bool isAdmin) {
    logIn(id, isAdmin);
    ApiSources sources = saved;
    sources.currentUser = [id]() -> std::optional<RequestUser> { return RequestUser{id, std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
  }
  // The page over the app's state, with this test's local dictionary, pictures and player.
  void show() {
    auto d = WordManagementState::appDeps();
    d.searchWordLocalOnly = [](std::string) -> Task<SearchWordResult> { co_return SearchWordResult{}; };
    d.fuzzySearchWord = [this](std::string text) -> Task<std::vector<WordVo>> {
      fuzzyCalls.push_back(text);
      WordVo w;
      w.spell = "apple";
      w.meaningItems = std::vector<MeaningItemVo>{MeaningItemVo{.ciXing = "n.", .meaning = "苹果"}};
      co_return std::vector<WordVo>{w};
    };
    d.readImages = [this](std::string wordId) -> Task<std::vector<WordImage>> {
      std::vector<WordImage> out;
      for (const auto& p : pictures)
        if (p.wordId == wordId) out.push_back(p);
      co_return out;
    };
    d.deleteLocalImage = [this](std::string id) -> Task<void> {
      std::erase_if(pictures, [&](const WordImage& p) { return p.id == id; });
      co_return;
    };
    d.playWordSound = [this](WordVo w) -> Task<void> {
      played.push_back(Util::getWordSoundUrl(w.spell, std::string("us"), &w));
      co_return;
    };
    d.floating = [this](const WordManagementFloat& f) { floats.push_back(f.text); };
    view.hide();
    page = Gtk::make_managed<WordManagementWidget>(WordManagementState::create(std::move(d)));
    ui.root.pack_start(*page, true, true);
    page->show();
    named("e2e_word_mgmt_search");
    ui.settle();
  }
  void typeInto(const std::string& name, const std::string& text) {
    test::focusWindow(ui.window);
    click(name);
    test::focusWindow(ui.window);
    test::iterateUntil([&] { return named(name).has_focus(); }, 5s);
    ASSERT_TRUE(named(name).has_focus());
    test::typeKeys(ui.window, text);
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, named(name).get_name()); }
  void waitForText(const std::string& name, const std::string& want) {
    test::iterateUntil([&] { return ui.find(name) && test::labelText(ui.window, name) == want; }, 10s);
    EXPECT_EQ(test::labelText(ui.window, name), want);
  }
  // Searches "apple" as staff do: typed, then Enter.
  void searchApple() {
    typeInto("e2e_word_mgmt_search", "apple");
    test::pressKey(ui.window, GDK_KEY_Return);
    waitForText("e2e_word_mgmt_id", "ID: w1");
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAdminWords words{admin};
  ApiSources saved;
  WordManagementWidget* page = nullptr;
  std::vector<WordImage> pictures{
      WordImage{.id = "img-1", .imageFile = "a.png", .foot = 0, .hand = 0, .authorId = "u", .wordId = "w1",
                .createTime = kWordPageT, .updateTime = kWordPageT}};
  std::vector<std::string> fuzzyCalls, played, floats;
};

TEST_F(WordManagementPageTest, TheCardOpensThePageWithItsHint) {
  openCard("e2e_admin_card_7", "e2e_word_mgmt_page");
  EXPECT_EQ(router.top().path, "查词功能");
  waitForText("e2e_word_mgmt_hint", "请在上方搜索栏输入单词");
  EXPECT_EQ(server.requestsTo("/admin/getWord.do").size(), 0u);
}

TEST_F(WordManagementPageTest, TypingListsLocalSuggestionsAndATapShowsTheWord) {
  show();
  typeInto("e2e_word_mgmt_search", "app");
  waitForText("e2e_word_mgmt_suggestion_0_spell", "apple");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_suggestion_0_meaning"), "n. 苹果");
  EXPECT_FALSE(fuzzyCalls.empty());
  EXPECT_EQ(fuzzyCalls.front(), "a");
  EXPECT_EQ(server.requestCount(), 0u) << "typing sends nothing to the server";

  click("e2e_word_mgmt_suggestion_0");
  waitForText("e2e_word_mgmt_id", "ID: w1");
  const auto gets = server.requestsTo("/admin/getWord.do");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].target, "/admin/getWord.do?spell=apple");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(named("e2e_word_mgmt_search")).get_text(), "apple");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_spell"), "apple");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_phonetic_text"), "[ˈæpəl]");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_meaning_0"), "n. 苹果");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_meaning_0_dict"), "初中");
  waitForText("e2e_word_mgmt_sentences_heading", "例句管理 (1)");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_pictures_heading"), "配图管理 (1)");
  ui.snapshot("word-management-word.png");

  // An added blank trims to the shown spell: no suggestion search, the word stays.
  const size_t asked = fuzzyCalls.size();
  typeInto("e2e_word_mgmt_search", " ");
  EXPECT_EQ(fuzzyCalls.size(), asked);
  EXPECT_NE(ui.find("e2e_word_mgmt_id"), nullptr);

  click("e2e_word_mgmt_clear");
  waitForText("e2e_word_mgmt_hint", "请在上方搜索栏输入单词");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(named("e2e_word_mgmt_search")).get_text(), "");
}

TEST_F(WordManagementPageTest, SpacesSearchNothingAndAnUnknownWordReadsNotFound) {
  show();
  typeInto("e2e_word_mgmt_search", "  ");
  test::pressKey(ui.window, GDK_KEY_Return);
  ui.settle();
  EXPECT_EQ(server.requestCount(), 0u);
  waitForText("e2e_word_mgmt_hint", "未找到匹配的单词");
  typeInto("e2e_word_mgmt_search", "zzz");
  test::pressKey(ui.window, GDK_KEY_Return);
  test::iterateUntil([&] { return server.requestsTo("/admin/getWord.do").size() == 1; }, 5s);
  waitForText("e2e_word_mgmt_hint", "未找到匹配的单词");
}

TEST_F(WordManagementPageTest, ARegeneratedPronunciationPlaysAgainWithANewerVersion) {
  show();
  searchApple();
  click("e2e_word_mgmt_play");
  test::iterateUntil([&] { return played.size() == 1; }, 5s);
  click("e2e_word_mgmt_regenerate");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_title"), "确认重新生成");
  click("e2e_confirm_ok");
  test::iterateUntil([&] { return played.size() == 2; }, 10s);
  ASSERT_EQ(words.fields("/admin/regenerateWordPronunciation.do").size(), 1u);
  auto version = [](const std::string& url) { return std::stoll(url.substr(url.find("?v=") + 3)); };
  EXPECT_GT(version(played[1]), version(played[0]));
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"发音重新生成成功"});
  test::iterateUntil([&] { return ui.find("e2e_word_mgmt_regenerate") != nullptr; }, 5s);
}

TEST_F(WordManagementPageTest, ADeletedPictureLeavesTheGrid) {
  show();
  searchApple();
  waitForText("e2e_word_mgmt_pictures_heading", "配图管理 (1)");
  click("e2e_word_mgmt_picture_0_delete");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_text"), "删除后不可恢复，确定要删除这张图片吗？");
  click("e2e_confirm_ok");
  waitForText("e2e_word_mgmt_pictures_heading", "配图管理 (0)");
  EXPECT_NE(ui.find("e2e_word_mgmt_no_pictures"), nullptr);
  const auto deletes = server.requestsTo("/deleteImage.do");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, "/deleteImage.do?id=img-1&userId=admin-1");
  EXPECT_EQ(floats, std::vector<std::string>{"删除成功"});
  EXPECT_TRUE(pictures.empty());
}

TEST_F(WordManagementPageTest, TheMeaningEditorAddsARowPicksItsBookAndReportsTheServersRefusal) {
  show();
  searchApple();
  click("e2e_word_mgmt_edit_meanings");
  EXPECT_EQ(test::labelText(ui.window, "e2e_meaning_edit_title"), "编辑释义 - apple");
  EXPECT_EQ(test::labelText(ui.window, "e2e_meaning_row_0_dict"), "归属 · 初中");
  test::iterateUntil([&] { return server.requestsTo("/admin/getWordDicts.do").size() == 1; }, 5s);
  click("e2e_meaning_edit_add");
  waitForText("e2e_meaning_row_1_dict_text", "目标词书 · 通用词典");

  typeInto("e2e_meaning_row_1_cixing", std::string(21, 'v'));
  click("e2e_meaning_edit_save");
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::error).back(), "词性最多 20 个字符，当前 21 个：" + std::string(21, 'v'));
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();

  click("e2e_meaning_row_1_dict");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_picker_title"), "选择目标词书");
  EXPECT_NE(ui.find("e2e_dict_picker_item_0_current"), nullptr) << "the current target carries the check";
  typeInto("e2e_dict_picker_search", " 高");
  test::iterateUntil([&] { return ui.find("e2e_dict_picker_item_1") == nullptr; }, 5s);
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_picker_item_0_name"), "高中");
  click("e2e_dict_picker_item_0");
  waitForText("e2e_meaning_row_1_dict_text", "目标词书 · 高中");

  words.setAnswer("/admin/updateWord.do", FakeReply::failedResult("NO_PERMISSION", "需要管理员权限"));
  click("e2e_meaning_edit_save");
  test::iterateUntil([&] { return toasts(ToastType::error).back() == "需要管理员权限"; }, 5s);
  ASSERT_EQ(words.updateWordBodies().size(), 1u);
  const json item = words.updateWordBodies()[0]["meaningItems"][1];
  EXPECT_EQ(item["ciXing"], std::string(20, 'v'));
  EXPECT_EQ(item["dict"]["id"], "d2");
  ui.settle();
  EXPECT_NE(ui.find("e2e_meaning_edit_dialog"), nullptr) << "a refused save keeps the editor open";

  click("e2e_meaning_edit_cancel");
  test::iterateUntil([&] { return ui.find("e2e_meaning_edit_dialog") == nullptr; }, 5s);
}

TEST_F(WordManagementPageTest, TheSentenceEditorSavesTheEmptiedTextsAndTheListReloads) {
  show();
  searchApple();
  waitForText("e2e_word_mgmt_sentences_heading", "例句管理 (1)");
  click("e2e_word_mgmt_sentence_0_edit");
  EXPECT_EQ(test::labelText(ui.window, "e2e_sentence_edit_title"), "编辑例句");
  auto& english = dynamic_cast<Gtk::TextView&>(named("e2e_sentence_edit_english"));
  EXPECT_EQ(english.get_buffer()->get_text(true), "An apple a day.");
  for (const char* field : {"e2e_sentence_edit_english", "e2e_sentence_edit_chinese"}) {
    click(field);
    test::iterateUntil([&] { return named(field).has_focus(); }, 5s);
    test::pressKey(ui.window, GDK_KEY_End);
    for (int i = 0; i < 20; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  }
  ui.settle();
  const size_t loads = server.requestsTo("/admin/getWordSentences.do").size();
  click("e2e_sentence_edit_save");
  test::iterateUntil([&] { return ui.find("e2e_sentence_edit_dialog") == nullptr; }, 5s);
  const auto posts = server.requestsTo("/admin/updateSentence.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "id=s1&english=&chinese=");
  test::iterateUntil([&] { return server.requestsTo("/admin/getWordSentences.do").size() > loads; }, 5s);
}

TEST_F(WordManagementPageTest, ANonAdminGetsTheNoPermissionPage) {
  asUser("learner-1", false);
  router.pushPage("查词功能", AdminScreens::builderFor("WordManagementWidget", "查词功能"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_word_mgmt_page"), nullptr);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
