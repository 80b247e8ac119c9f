// The word management page over the real REST client and the fake admin server, driven by real keys
// and clicks: the console's card opens it, typing lists local suggestions without a request, a tapped
// suggestion shows the word view, Enter and the clear button, the pronunciation regeneration behind
// its confirmation, a picture deleted down to its heading, the meaning editor with its picker, checks
// and the server's refusal, the sentence editor, and the gate. Then the dictionary's word tab: its unit
// headers and search, the word dialog's popularity check and the sentence list's regeneration.
#include "app/page/admin/word_management/word_management_widget.h"

#include "app/page/admin/dictionary_management/dict_words_tab.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <source_location>

#include "app/api/api_environment.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/toast_util.h"
#include "app/startup/admin_content_wiring.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "tests/support/fake_admin_words.h"
#include "tests/support/scoped_api_user.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// A fixed time for the picture's dates, so that they do not depend on the clock of the run.
const DateTime kWordPageT = DateTime::local(2024, 3, 5, 9, 0);

// A field is scrolled into view in every scrolled window around it before it is typed into.
const test::Scroll kWordPageReveal{.everyHolder = true};

// Adds a stocked word store, an API user and the word page to the console fixture. Tests come in
// through the console, or call show(), which packs the page directly into the window with its
// local lookups replaced. Those replacements capture the fixture, so the page has to be discarded
// before the members they use are gone.
class WordManagementPageTest : public test::AdminConsoleScreenTest {
 protected:
  WordManagementPageTest() : AdminConsoleScreenTest("word-management-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    screen.options().drawBeforeClick = true;
    ui.window.resize(900, 860);
    apiUser.emplace();  // over the sources the console's set-up installed
    // The word's one meaning belongs to a dictionary named "初中.dict"; the page is expected to show
    // that name without the suffix.
    words.addWord({{"id", "w1"},
                   {"spell", "apple"},
                   {"americaPronounce", "ˈæpəl"},
                   {"updateTime", "2024-03-01T08:00:00"},
                   {"meaningItems", json::array({{{"id", "m1"}, {"ciXing", "n."}, {"meaning", "苹果"},
                                                  {"dict", {{"id", "d1"}, {"name", "初中.dict"}}}}})}});
    words.setSentences("w1", {json{{"id", "s1"}, {"english", "An apple a day."}, {"chinese", "一天一苹果。"}}});
    // A newly added meaning row starts on dictionary 0, the first one here; the second is the one
    // the picker test looks for.
    words.setWordDicts(json::array({{{"id", "0"}, {"name", "通用词典"}}, {{"id", "d2"}, {"name", "高中.dict"}}}));
    asUser(test::FakeAdminServer::kTestAdminId, true);
  }
  void TearDown() override {
    // Taken while the page is still in the window, so the picture shows the failed state.
    if (HasFailure())
      ui.snapshot(std::string("word-management-page-") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-failed.png");
    // The pointer is null in tests that did not call show(), such as the ones for the card and the
    // gate, and there is then nothing to discard.
    if (page) {
      ui.discard(*page);
      page = nullptr;
    }
    // Undone in the reverse order of SetUp: this user was laid over what the console's set-up
    // installed, so it goes before that is taken down.
    apiUser.reset();
    AdminConsoleScreenTest::TearDown();
  }
  // The logged-in account and the API's user are changed together, so that the page and the
  // requests it sends speak for the same person.
  void asUser(const std::string& id, bool isAdmin) {
    logIn(id, isAdmin);
    apiUser->set(id);
  }
  // The page over the app's state, with this test's local dictionary, pictures and player.
  void show() {
    // Starts from the app's own dependencies and replaces just those below; the others still go
    // through the REST client to the fake server.
    auto d = wordManagementAppDeps();
    // Finds nothing locally, so the word shown after a search is the one the fake server holds.
    d.searchWordLocalOnly = [](std::string) -> Task<SearchWordResult> { co_return SearchWordResult{}; };
    // Notes each text it is asked for and answers "apple" whatever the text is. Tests can
    // therefore check when suggestions are asked for, but not how words are matched.
    d.fuzzySearchWord = [this](std::string text) -> Task<std::vector<WordVo>> {
      fuzzyCalls.push_back(text);
      WordVo w;
      w.spell = "apple";
      w.meaningItems = std::vector<MeaningItemVo>{MeaningItemVo{.ciXing = "n.", .meaning = "苹果"}};
      co_return std::vector<WordVo>{w};
    };
    // Reads the fixture's list anew at each call, so a picture erased by deleteLocalImage is no
    // longer there at the next read.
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
    // Keeps the sound's address instead of playing it. The word itself is passed along, so the
    // address carries the version that the word has at that moment.
    d.playWordSound = [this](WordVo w) -> Task<void> {
      played.push_back(SoundAddresses::getWordSoundUrl(w.spell, std::string("us"), &w));
      co_return;
    };
    d.floating = [this](const WordManagementFloat& f) { floats.push_back(f.text); };
    // The router's view gives up its room in the window to the page packed below.
    view.hide();
    // The widget is managed, so its container owns it; `page` is a plain pointer that is good
    // until the page is discarded.
    page = Gtk::make_managed<WordManagementWidget>(WordManagementState::create(std::move(d)));
    ui.root.pack_start(*page, true, true);
    page->show();
    screen.named("e2e_word_mgmt_search");
    ui.settle();
  }
  void typeInto(const std::string& name, const std::string& text) {
    screen.scrollIntoView(screen.named(name), kWordPageReveal);
    screen.typeInto(name, text, true);
  }
  // The label may not exist yet, so it is looked up before its text is read. A failed ASSERT
  // returns from this helper only, and the calling test goes on with its next line.
  void waitForText(const std::string& name, const std::string& want) {
    ASSERT_TRUE(test::waitFor([&] { return ui.find(name) && test::labelText(ui.window, name) == want; }, 10s));
    EXPECT_EQ(test::labelText(ui.window, name), want);
  }
  // Searches "apple" as staff do: typed, then Enter.
  void searchApple() {
    // The ID line shows that the word has arrived. Sentences and pictures load on their own, so a
    // test that needs them also waits for their headings.
    typeInto("e2e_word_mgmt_search", "apple");
    test::pressKey(ui.window, GDK_KEY_Return);
    waitForText("e2e_word_mgmt_id", "ID: w1");
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAdminWords words{admin};
  // Optional because it has to be made after the console's set-up and ended before its tear-down,
  // which a plain member could not do.
  std::optional<test::ScopedApiUser> apiUser;
  WordManagementWidget* page = nullptr;
  std::vector<WordImage> pictures{
      WordImage{.id = "img-1", .imageFile = "a.png", .foot = 0, .hand = 0, .authorId = "u", .wordId = "w1",
                .createTime = kWordPageT, .updateTime = kWordPageT}};
  std::vector<std::string> fuzzyCalls, played, floats;
};

// Goes through the real console and the registered builder, without show(), and opening the page
// must not fetch a word yet.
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
  // The text is typed key by key, so the first lookup sees "a". A page that waited for a pause in
  // the typing would have asked for "app" first.
  EXPECT_EQ(fuzzyCalls.front(), "a");
  EXPECT_EQ(server.requestCount(), 0u) << "typing sends nothing to the server";

  // A tap fills the field with the spelling and loads that word from the server with one request.
  screen.click("e2e_word_mgmt_suggestion_0");
  waitForText("e2e_word_mgmt_id", "ID: w1");
  const auto gets = server.requestsTo("/admin/getWord.do");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].target, "/admin/getWord.do?spell=apple");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_word_mgmt_search")).get_text(), "apple");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_spell"), "apple");
  // The square brackets are added by the page; the stored pronunciation has none.
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_phonetic_text"), "[ˈæpəl]");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_meaning_0"), "n. 苹果");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_meaning_0_dict"), "初中");
  // The sentences come with a request of their own, after the word, so their heading is waited
  // for.
  waitForText("e2e_word_mgmt_sentences_heading", "例句管理 (1)");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_mgmt_pictures_heading"), "配图管理 (1)");
  ui.snapshot("word-management-word.png");

  // An added blank trims to the shown spell: no suggestion search, the word stays.
  const size_t asked = fuzzyCalls.size();
  typeInto("e2e_word_mgmt_search", " ");
  EXPECT_EQ(fuzzyCalls.size(), asked);
  EXPECT_NE(ui.find("e2e_word_mgmt_id"), nullptr);

  // Clearing empties the field and also puts the word view away, back to the hint of the freshly
  // opened page.
  screen.click("e2e_word_mgmt_clear");
  waitForText("e2e_word_mgmt_hint", "请在上方搜索栏输入单词");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_word_mgmt_search")).get_text(), "");
}

// Two blanks trim to nothing: Enter sends no request, yet the page says that no word was found.
// "zzz" does go to the server, which does not know it.
TEST_F(WordManagementPageTest, SpacesSearchNothingAndAnUnknownWordReadsNotFound) {
  show();
  typeInto("e2e_word_mgmt_search", "  ");
  test::pressKey(ui.window, GDK_KEY_Return);
  ui.settle();
  EXPECT_EQ(server.requestCount(), 0u);
  waitForText("e2e_word_mgmt_hint", "未找到匹配的单词");
  typeInto("e2e_word_mgmt_search", "zzz");
  test::pressKey(ui.window, GDK_KEY_Return);
  // The request is waited for first because the expected hint is the same as before; without this,
  // the check could pass on the text the blanks left behind.
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/admin/getWord.do").size() == 1; }, 5s));
  waitForText("e2e_word_mgmt_hint", "未找到匹配的单词");
}

TEST_F(WordManagementPageTest, ARegeneratedPronunciationPlaysAgainWithANewerVersion) {
  show();
  searchApple();
  // A first play records the address with the old version, to compare the later one with.
  screen.click("e2e_word_mgmt_play");
  ASSERT_TRUE(test::waitFor([&] { return played.size() == 1; }, 5s));
  screen.click("e2e_word_mgmt_regenerate");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_title"), "确认重新生成");
  screen.click("e2e_confirm_ok");
  // The second play comes from the page itself: nobody clicks the play button after the
  // confirmation.
  ASSERT_TRUE(test::waitFor([&] { return played.size() == 2; }, 10s));
  ASSERT_EQ(words.fields("/admin/regenerateWordPronunciation.do").size(), 1u);
  // Reads the number behind "?v=", where + 3 steps over those three characters: an address ending
  // in "?v=17" gives 17. Both addresses have to carry a version for this to work.
  auto version = [](const std::string& url) { return std::stoll(url.substr(url.find("?v=") + 3)); };
  EXPECT_GT(version(played[1]), version(played[0]));
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"发音重新生成成功"});
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_word_mgmt_regenerate") != nullptr; }, 5s));
}

// A deletion has two halves, both checked below: the request to the server, with the picture's id
// and the user's, and the removal from the local list that the grid is read from again.
TEST_F(WordManagementPageTest, ADeletedPictureLeavesTheGrid) {
  show();
  searchApple();
  waitForText("e2e_word_mgmt_pictures_heading", "配图管理 (1)");
  screen.click("e2e_word_mgmt_picture_0_delete");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_text"), "删除后不可恢复，确定要删除这张图片吗？");
  screen.click("e2e_confirm_ok");
  waitForText("e2e_word_mgmt_pictures_heading", "配图管理 (0)");
  EXPECT_NE(ui.find("e2e_word_mgmt_no_pictures"), nullptr);
  const auto deletes = server.requestsTo("/deleteImage.do");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].target, "/deleteImage.do?id=img-1&userId=admin-1");
  // The success message comes through the page's own floating text, not as a toast.
  EXPECT_EQ(floats, std::vector<std::string>{"删除成功"});
  EXPECT_TRUE(pictures.empty());
}

// Both deletions ask in red: the picture's with a filled red button, the sentence's with a red label.
TEST_F(WordManagementPageTest, TheDeletionsAskWithTheirOwnRedButtons) {
  const struct {
    const char* control;
    const char* text;
    bool filled;
  } cases[] = {{"e2e_word_mgmt_picture_0_delete", "删除后不可恢复，确定要删除这张图片吗？", true},
               {"e2e_word_mgmt_sentence_0_delete", "确定要删除这条例句吗？删除后相关资源也会被清理。", false}};
  show();
  searchApple();
  // The second case clicks a button in the sentence's row, which is there only once the sentences
  // have loaded.
  waitForText("e2e_word_mgmt_sentences_heading", "例句管理 (1)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    screen.click(c.control);
    EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_text"), c.text);
    auto& ok = dynamic_cast<Gtk::Button&>(screen.named("e2e_confirm_ok"));
    EXPECT_EQ(ok.get_label(), "删除");
    // A point six pixels in from the left edge, at half height, lies beside the centred label, so
    // it gives the button's fill and not the colour of a letter.
    const unsigned fill = test::pixelAt(ok, 6, ok.get_allocated_height() / 2);
    if (c.filled) {
      EXPECT_EQ(fill, 0xE53935u);
      EXPECT_EQ(test::colourOf(*ok.get_child()), "#ffffff");
    } else {
      // Shifting by 16 picks the red byte. For the filled button's 0xE53935 that is 0xE5, so a
      // value below 0x80 cannot be the red fill.
      EXPECT_LT(test::colourChannel(fill, 16), 0x80u) << "no red fill";
      EXPECT_EQ(test::colourOf(*ok.get_child()), "#e53935");
    }
    // Both dialogs use the same widget names, so the first must be gone before the next case looks
    // for its own.
    screen.click("e2e_confirm_cancel");
    ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_confirm_dialog") == nullptr; }, 5s));
  }
  EXPECT_TRUE(server.requestsTo("/deleteImage.do").empty());
  EXPECT_TRUE(server.requestsTo("/admin/deleteSentence.do").empty());
}

// Goes through one sitting in the editor: a row is added, its over-long word class is stopped by
// the page's own check, a target book is picked, and the server then turns the save down.
TEST_F(WordManagementPageTest, TheMeaningEditorAddsARowPicksItsBookAndReportsTheServersRefusal) {
  show();
  searchApple();
  screen.click("e2e_word_mgmt_edit_meanings");
  EXPECT_EQ(test::labelText(ui.window, "e2e_meaning_edit_title"), "编辑释义 - apple");
  EXPECT_EQ(test::labelText(ui.window, "e2e_meaning_row_0_dict"), "归属 · 初中");
  // Each field is named over it.
  for (const auto& [caption, text] : {std::pair{"e2e_meaning_row_0_cixing_label", "词性"}, {"e2e_meaning_row_0_meaning_label", "释义"}}) {
    EXPECT_EQ(test::labelText(ui.window, caption), text);
    EXPECT_TRUE(screen.named(caption).get_mapped()) << caption;
  }
  // The books arrive with a separate request, and the new row takes its target from them, so the
  // row is added after that request.
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/admin/getWordDicts.do").size() == 1; }, 5s));
  screen.click("e2e_meaning_edit_add");
  waitForText("e2e_meaning_row_1_dict_text", "目标词书 · 通用词典");

  // 21 letters, one more than allowed. The check stops the save before anything is sent, which is
  // why just one update body is counted further down.
  typeInto("e2e_meaning_row_1_cixing", std::string(21, 'v'));
  screen.click("e2e_meaning_edit_save");
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::error).empty(); }, 5s));
  EXPECT_EQ(toasts(ToastType::error).back(), "词性最多 20 个字符，当前 21 个：" + std::string(21, 'v'));
  // Typing an empty text only puts the caret in the field; the single BackSpace then takes the 21
  // letters to the permitted 20.
  typeInto("e2e_meaning_row_1_cixing", "");
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();

  screen.click("e2e_meaning_row_1_dict");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_picker_title"), "选择目标词书");
  EXPECT_NE(ui.find("e2e_dict_picker_item_0_current"), nullptr) << "the current target carries the check";
  // The blank in front is trimmed, and "高" matches one of the two books. The items are numbered by
  // their place in the filtered list, so "高中" moves from item 1 to item 0.
  typeInto("e2e_dict_picker_search", " 高");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_dict_picker_item_1") == nullptr; }, 5s));
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_picker_item_0_name"), "高中");
  screen.click("e2e_dict_picker_item_0");
  waitForText("e2e_meaning_row_1_dict_text", "目标词书 · 高中");

  words.setAnswer("/admin/updateWord.do", FakeReply::failedResult("NO_PERMISSION", "需要管理员权限"));
  screen.click("e2e_meaning_edit_save");
  // The toasts add up over the test and the one about the length is still among them, so it is the
  // last that is compared.
  ASSERT_TRUE(test::waitFor([&] { return toasts(ToastType::error).back() == "需要管理员权限"; }, 5s));
  ASSERT_EQ(words.updateWordBodies().size(), 1u);
  // The save sends the word's whole list of meanings: index 0 is the one it had, index 1 the added
  // row.
  const json item = words.updateWordBodies()[0]["meaningItems"][1];
  EXPECT_EQ(item["ciXing"], std::string(20, 'v'));
  EXPECT_EQ(item["dict"]["id"], "d2");
  // Gives a dialog that closes by mistake the time to do so before it is looked for.
  ui.settle();
  EXPECT_NE(ui.find("e2e_meaning_edit_dialog"), nullptr) << "a refused save keeps the editor open";

  screen.click("e2e_meaning_edit_cancel");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_meaning_edit_dialog") == nullptr; }, 5s));
}

// Empty texts are accepted: the save goes through with both fields blank and the sentence list is
// fetched again.
TEST_F(WordManagementPageTest, TheSentenceEditorSavesTheEmptiedTextsAndTheListReloads) {
  show();
  searchApple();
  waitForText("e2e_word_mgmt_sentences_heading", "例句管理 (1)");
  screen.click("e2e_word_mgmt_sentence_0_edit");
  EXPECT_EQ(test::labelText(ui.window, "e2e_sentence_edit_title"), "编辑例句");
  auto& english = dynamic_cast<Gtk::TextView&>(screen.named("e2e_sentence_edit_english"));
  EXPECT_EQ(english.get_buffer()->get_text(true), "An apple a day.");
  for (const char* field : {"e2e_sentence_edit_english", "e2e_sentence_edit_chinese"}) {
    screen.click(field);
    // Keys go to the widget with the focus, so the test waits until the click has moved it to this
    // field.
    ASSERT_TRUE(test::waitFor([&] { return screen.named(field).has_focus(); }, 5s));
    // End puts the caret behind the text, and 20 BackSpaces are more than enough for the 15
    // characters of English and the 6 of Chinese; the surplus presses do nothing in an empty
    // field.
    test::pressKey(ui.window, GDK_KEY_End);
    for (int i = 0; i < 20; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  }
  ui.settle();
  // The list has been loaded at least once already, so the count before the save is kept and the
  // reload shows as an increase.
  const size_t loads = server.requestsTo("/admin/getWordSentences.do").size();
  screen.click("e2e_sentence_edit_save");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_sentence_edit_dialog") == nullptr; }, 5s));
  const auto posts = server.requestsTo("/admin/updateSentence.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "id=s1&english=&chinese=");
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/admin/getWordSentences.do").size() > loads; }, 5s));
}

TEST_F(WordManagementPageTest, ANonAdminGetsTheNoPermissionPage) {
  // Replaces the admin that SetUp logged in, before the page is built. No page is made through
  // show(), so the zero requests below cover the gate alone.
  asUser("learner-1", false);
  router.pushPage("查词功能", AdminScreens::builderFor("WordManagementWidget", "查词功能"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_word_mgmt_page"), nullptr);
  EXPECT_EQ(server.requestCount(), 0u);
}

// The meaning is derived from the spelling: "map" gets "map 的意思". The short descriptions stay
// unset, and the long one is set only if given, which the test of the hints relies on.
DictWordVo dictTabWord(const std::string& id, const std::string& spell, std::int64_t unit, std::int64_t seq,
                       std::optional<std::string> longDesc = std::nullopt) {
  DictWordVo w;
  w.word.id = id;
  w.word.spell = spell;
  w.word.longDesc = std::move(longDesc);
  w.word.meaningItems = std::vector<MeaningItemVo>{MeaningItemVo{.meaning = spell + " 的意思"}};
  w.unit = unit;
  w.seq = seq;
  return w;
}

// Puts the words tab alone into the console fixture's window. Its words come from `book` and its
// messages go to `snacks`, while sentences and saves still use the REST client. As both
// replacements capture the fixture, TearDown discards the tab before the members are destroyed.
class DictWordsTabScreenTest : public test::AdminConsoleScreenTest {
 protected:
  DictWordsTabScreenTest() : AdminConsoleScreenTest("dict-words-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    screen.options().drawBeforeClick = true;
    ui.window.resize(900, 860);
    logIn(test::FakeAdminServer::kTestAdminId, true);
    apiUser.emplace(test::FakeAdminServer::kTestAdminId);
    words.setSentences("w-map", {json{{"id", "s1"}, {"english", "A map."}, {"chinese", "一张地图。"}}});
    auto d = dictWordsTabAppDeps();
    // Hands over the whole book as one page whichever dictionary is asked for, with the book's
    // size, 6, as the total.
    d.readWords = [this](std::string) -> Task<PagedResults<DictWordVo>> {
      co_return PagedResults<DictWordVo>(static_cast<std::int64_t>(book.size()), book);
    };
    d.snack = [this](const std::string& t) { snacks.push_back(t); };
    view.hide();
    tab = Gtk::make_managed<DictWordsTab>(DictWordsTabState::create(std::move(d), "B"));
    ui.root.pack_start(*tab, true, true);
    tab->show();
    // The words are read in the background, so the first row marks the end of loading. A failed
    // ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_dict_word_0") != nullptr; }, 10s));
    ui.settle();
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string("dict-words-tab-") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-failed.png");
    // Null if SetUp stopped before the tab was made.
    if (tab) ui.discard(*tab);
    tab = nullptr;
    apiUser.reset();
    AdminConsoleScreenTest::TearDown();
  }
  void typeInto(const std::string& name, const std::string& text) {
    screen.scrollIntoView(screen.named(name), kWordPageReveal);
    screen.typeInto(name, text, true);
  }
  // Rows are numbered through all units, with headers left out of the count, so the first number
  // without a row ends the list.
  std::vector<std::string> shownSpells() {
    std::vector<std::string> out;
    for (int i = 0; ui.find("e2e_dict_word_" + std::to_string(i) + "_spell"); ++i)
      out.push_back(test::labelText(ui.window, "e2e_dict_word_" + std::to_string(i) + "_spell"));
    return out;
  }

  test::FakeAdminWords words{admin};
  std::optional<test::ScopedApiUser> apiUser;
  // Deliberately out of order, two words to each of three units. Sorted by unit and then by
  // sequence the rows are apply, zoo, dog, apple, cat, map, and the row numbers used in the tests
  // follow that order.
  std::vector<DictWordVo> book{dictTabWord("w-map", "map", 2, 9), dictTabWord("w-zoo", "zoo", 0, 5),
                               dictTabWord("w-apple", "apple", 1, 7), dictTabWord("w-cat", "cat", 2, 3, "a small animal"),
                               dictTabWord("w-apply", "apply", 0, 2), dictTabWord("w-dog", "dog", 1, 1)};
  std::vector<std::string> snacks;
  DictWordsTab* tab = nullptr;
};

TEST_F(DictWordsTabScreenTest, UnitsShowUnderTheirHeadersAndASearchDropsThem) {
  EXPECT_EQ(shownSpells(), (std::vector<std::string>{"apply", "zoo", "dog", "apple", "cat", "map"}));
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_words_header_0_text"), "第 1 单元 (2 个单词)");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_words_header_1_text"), "第 2 单元 (2 个单词)");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_word_0_seq"), "2");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_word_0_meaning"), "apply 的意思");
  ui.snapshot("dict-words-units.png");

  // The blank is trimmed and case is ignored, so "ap" is looked for inside the spellings and finds
  // three words.
  typeInto("e2e_dict_words_search", " AP");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_dict_words_header_0") == nullptr; }, 5s));
  // Results follow the order of the book and not that of the units, which would have given apply,
  // apple, map.
  EXPECT_EQ(shownSpells(), (std::vector<std::string>{"map", "apple", "apply"}));
}

// "12a" begins with a valid number, so a parser that stopped at the first wrong character would
// take it as 12. The whole text has to be a number before anything is sent.
TEST_F(DictWordsTabScreenTest, APopularityThatIsNoNumberSendsNothing) {
  screen.click("e2e_dict_word_0_edit");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_word_edit_title"), "编辑单词");
  EXPECT_EQ(test::labelText(ui.window, "e2e_dict_word_spell_label"), "单词拼写 *");
  typeInto("e2e_dict_word_popularity", "12a");
  screen.click("e2e_dict_word_save");
  ASSERT_TRUE(test::waitFor([&] { return !snacks.empty(); }, 5s));
  EXPECT_EQ(snacks, std::vector<std::string>{"流行度必须是有效的数字"});
  EXPECT_TRUE(server.requestsTo("/updateDictWord.do").empty());
  EXPECT_NE(ui.find("e2e_dict_word_edit_dialog"), nullptr);
  // The refused input must leave the button usable, so that the value can be corrected and saved.
  EXPECT_TRUE(screen.named("e2e_dict_word_save").get_sensitive());
}

// A text view has no placeholder: each multi-line field shows its hint over itself while it is empty,
// and a click on the hint reaches the field under it.
TEST_F(DictWordsTabScreenTest, TheMultiLineFieldsShowTheirHintsWhileEmpty) {
  struct Case {
    const char* field;
    const char* hint;
  };
  const std::vector<Case> fields{{"short_desc", "请输入简短描述"},
                                 {"short_desc_cn", "请输入简短描述的中文译文"},
                                 {"long_desc", "请输入详细描述"}};
  // Looked up afresh at each use, because the hint comes and goes with the field's text and an old
  // pointer could be stale.
  auto hint = [&](const Case& c) { return ui.find(std::string("e2e_dict_word_") + c.field + "_hint"); };
  screen.click("e2e_dict_word_4_edit");  // cat, with a long description
  for (const auto& c : fields) {
    SCOPED_TRACE(c.field);
    const bool filled = std::string(c.field) == "long_desc";
    // Only the long description of "cat" has text, so its hint has to be hidden and the other two
    // shown.
    EXPECT_EQ(hint(c) != nullptr && hint(c)->get_mapped(), !filled);
    if (!filled) EXPECT_EQ(test::labelText(ui.window, std::string("e2e_dict_word_") + c.field + "_hint"), c.hint);
  }
  ui.snapshot("dict-words-edit-hints.png");
  screen.click("e2e_dict_word_cancel");
  // The next dialog uses the same names, so this one has to be gone first.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_dict_word_edit_dialog") == nullptr; }, 5s));

  screen.click("e2e_dict_word_0_edit");  // apply, all empty
  for (const auto& c : fields) {
    SCOPED_TRACE(c.field);
    ASSERT_NE(hint(c), nullptr);
    auto& view = screen.named(std::string("e2e_dict_word_") + c.field);
    test::focusWindow(ui.window);
    // The click is aimed at the hint, yet it is the text view beneath that must end up with the
    // focus.
    test::clickOn(ui.window, *hint(c));
    ASSERT_TRUE(test::waitFor([&] { return view.has_focus(); }, 5s));
    ASSERT_TRUE(view.has_focus()) << "the hint lets the click through";
    // One letter is enough to hide the hint, and taking it away again empties the field and brings
    // the hint back.
    test::typeKeys(ui.window, "x");
    ASSERT_TRUE(test::waitFor([&] { return hint(c) == nullptr; }, 5s));
    EXPECT_EQ(hint(c), nullptr) << "typing hides the hint";
    test::pressKey(ui.window, GDK_KEY_BackSpace);
    ASSERT_TRUE(test::waitFor([&] { return hint(c) != nullptr; }, 5s));
    EXPECT_NE(hint(c), nullptr) << "an emptied field shows it again";
  }
}

TEST_F(DictWordsTabScreenTest, RegeneratingASentenceAsksThenReloadsTheList) {
  screen.click("e2e_dict_word_5_sentences");  // map
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_sentences_title"), "例句管理 - map");
  // The sentences are fetched after the dialog opens, so its title can be there before the row
  // with the button is.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_word_sentence_0_regenerate") != nullptr; }, 5s));
  ui.settle();
  // Counted after the first load has settled; otherwise that load could be taken for the reload
  // expected after the confirmation.
  const size_t loads = server.requestsTo("/admin/getWordSentences.do").size();
  screen.click("e2e_word_sentence_0_regenerate");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_title"), "重新生成例句");
  screen.click("e2e_confirm_ok");
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/admin/getWordSentences.do").size() > loads; }, 5s));
  EXPECT_EQ(session.toasts().texts(ToastType::info), std::vector<std::string>{"AI 正在重新创作例句，请稍候..."});
  // The request names both the sentence and the word it belongs to.
  const auto posts = words.fields("/admin/regenerateSentence.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at("sentenceId"), "s1");
  EXPECT_EQ(posts[0].at("wordId"), "w-map");
}

}  // namespace
}  // namespace vokra
