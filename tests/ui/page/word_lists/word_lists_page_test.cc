// The word-list hub over a real database file, driven by clicks: the cards show the lists' sizes
// (today's wrong words in alert red with its alert icon), a card opens its list and the hub recounts
// when it closes, and the desk shows its progress and a book card whose "停学" asks about the words
// held only there and deletes exactly those, while its help mark, tag, toggle and "停学" do only their
// own part and the priority text stays readable under the pointer and the focus.
#include "app/page/word_lists/word_lists_page.h"

#include <gtest/gtest.h>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/word_list_page_args.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/widget/appearance_dialogs.h"
#include "app/page/word_lists/desk_section.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Seeds one user whose desk holds a single book, B, of ten words: five are being learned, and
// three of those also sit in the book M. The percentages the tests expect follow from this: 3 of
// 10 is 30%, 5 of 10 is 50%. The hub reaches the database through callbacks into this fixture, and
// the counters `opened`, `syncs` and `changes` record what it calls back.
class WordListsScreen : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    userId = "u1";
    wordBo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    db->dicts().insert(Dict{.id = "B", .isReady = true, .isShared = true, .name = "Oxford.dict", .wordCount = 10,
                            .ownerId = "15118", .visible = true, .createTime = atSecond(1), .updateTime = atSecond(1)});
    addBook("M", std::nullopt, "u1", "已掌握");
    // The spellings run from "spellw0" to "spellw9". Being this close is what makes the count of
    // "形近词" non-zero in a later test, so changing them affects it.
    for (int i = 0; i < 10; ++i) {
      const std::string w = "w" + std::to_string(i);
      addWord(w, "spell" + w);
      addBookWord("B", w, i + 1);
    }
    for (const char* w : {"w0", "w1", "w2"}) {
      addBookWord("M", w);
      addLearningWord("u1", w);
    }
    // w3 and w4 are learning words outside M, which leaves B as their one book. They are the two
    // that stopping B offers to delete.
    addLearningWord("u1", "w3");
    addLearningWord("u1", "w4");
    addLearningBook("u1", "B");
    // Dated one hour after the start of the current business day rather than at the present
    // moment, so the row belongs to today's wrong words whatever the time at which the test runs.
    db->userWrongWords().insert(UserWrongWord{.userId = "u1", .wordId = "w3", .wrongCount = 1, .inWrongBook = true,
                                              .createTime = DateUtils::businessDayStart(AppClock::now()).add(1h),
                                              .updateTime = DateUtils::businessDayStart(AppClock::now()).add(1h)});
  }
  // The picture of a failure is taken while the page still stands. The page then goes before the
  // base class's own teardown, since its callbacks reach `db` and `wordBo` through this fixture;
  // the short settle in between gives pending work a chance to run out first.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    WordDomainTest::TearDown();
  }

  // The hub with `openers`; by default "今日单词" alone, standing for a list page that changes the plan.
  // Placed `into` a container of the test's, else into the window's root.
  WordListsPage& show(std::optional<std::map<std::string, WordListsPageState::ListOpener>> openers = std::nullopt,
                      Gtk::Container* into = nullptr) {
    WordListsPageState::Collaborators c{
        .wordLists = [this] { return wordBo->getWordLists(); },
        .loggedInUserId = [this] { return userId; },
        .learningDictsOfUser = [this](std::string u) { return db->dao<LearningDictsDao>().getLearningDictsOfUser(u); },
        .openers = {{"今日单词", [this]() -> Task<void> {
                       // One more learning word, from 5 to 6, gives a test visible proof that the
                       // hub counted again after the opener finished.
                       ++opened;
                       addLearningWord("u1", "w5");  // what the list page changed before it closed
                       co_return;
                     }}},
        .toastError = [](const std::string&) {},
        .liveTabs = &live};
    if (openers) c.openers = std::move(*openers);
    DeskService::Collaborators d{.database = [this] { return db; },
                                 .loggedInUserId = [this] { return userId; },
                                 .fetchDictInfo = {},
                                 .requestSync = [this] { ++syncs; },
                                 .publishLearningDictChanged = [this] { ++changes; }};
    // The container that takes the managed page owns it and `page` is a plain pointer, so whoever
    // discards the page has to clear or replace the pointer before TearDown looks at it.
    page = Gtk::make_managed<WordListsPage>(WordListsPageState::create(std::move(c)), std::make_shared<DeskService>(d),
                                            WordListsPage::Options{});
    if (into)
      into->add(*page);
    else
      ui.root.pack_start(*page, true, true);
    page->show();
    // The hub's lists and the desk's counts report separately that they are loaded, so the wait
    // covers both. Its outcome is not checked here: after 10 seconds show() goes on regardless,
    // which is why several tests assert cardReady() themselves.
    test::iterateUntil([&] { return page->state().loaded() && cardReady(); }, 10s);
    ui.settle();
    return *page;
  }
  // True once the desk has its data and the counts of its cards are in. A desk without cards
  // counts as not ready, so show() on an empty desk would wait out its full 10 seconds.
  bool cardReady() {
    auto* desk = page->desk();
    if (!desk || !desk->data() || desk->cards().empty()) return false;
    for (auto* card : desk->cards())
      if (!card->countsLoaded()) return false;
    return true;
  }
  // Scrolls the hub so that the widget of that name is in view.
  void bringIntoView(const std::string& name) {
    // Scrolls by the widget's distance from the top of the visible part, less a margin of 40
    // pixels: scrolled to 100 with the widget 300 below the top, the new value is 100 + 300 - 40 =
    // 360. The max() keeps a widget near the top from asking for a negative value. A failed
    // assertion here ends this helper but not the calling test.
    auto* content = dynamic_cast<Gtk::ScrolledWindow*>(ui.find("e2e_word_lists_content"));
    ASSERT_TRUE(content && content->get_child());
    int x = 0, y = 0;
    ASSERT_TRUE(screen.named(name).translate_coordinates(*content->get_child(), 0, 0, x, y));
    // Coordinates in the viewport are those of its visible part.
    content->get_vadjustment()->set_value(std::max(0.0, content->get_vadjustment()->get_value() + y - 40));
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }

  std::unique_ptr<WordBo> wordBo;
  LiveTabStates live;
  test::DialogTestWindow ui;
  // Built from `ui.window`, so it has to be declared after `ui`: members are initialised in the
  // order of declaration.
  test::ScreenDriver screen{ui.window};
  WordListsPage* page = nullptr;
  int opened = 0, syncs = 0, changes = 0;
};

TEST_F(WordListsScreen, AThemeChosenWhileTheHubIsOpenRestylesItAsANewStartWould) {
  // A strip beside the hub where the pointer rests, so that no card is drawn under it.
  Gtk::Box aside;
  aside.set_size_request(200, -1);
  ui.root.pack_end(aside, false, false);
  aside.show();
  ui.window.resize(1280, 720);
  show();
  ASSERT_TRUE(cardReady());
  bool closed = false;
  // The dialog runs as a task on the loop, so this call returns while it is still open; `closed`
  // turns true when the task ends, with or without an exception.
  engine::startTask(ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay), [&](std::exception_ptr) { closed = true; });
  ui.settle();
  Gtk::Widget* midnight = ui.find("e2e_theme_tile_midnight");
  ASSERT_TRUE(midnight);
  ASSERT_TRUE(ui.showsText(std::string(AppThemeStyle(AppThemeStyle::midnight).label())));
  EXPECT_EQ(std::string(AppThemeStyle(AppThemeStyle::midnight).label()), "深邃曜黑");
  test::clickOn(ui.window, *midnight);
  test::iterateUntil([] { return DarkMode::instance().themeStyle() == AppThemeStyle::midnight; }, 3s);
  test::clickOn(ui.window, aside);  // a tap outside the dialog closes it
  test::iterateUntil([&] { return closed; }, 3s);
  test::iterateUntil([&] { return cardReady(); }, 10s);
  ui.settle();
  ui.snapshot("word-lists-midnight-live.png");
  // Hides the fixture's member of the same name inside this test; show() below still hands the
  // member to the page.
  const std::string live = test::saveSnapshot(*page, "word-lists-midnight-live-page.png");

  // The first hub has to leave the window before the second is placed: show() packs into the same
  // root, and two hubs sharing its width would not match the size of the saved picture.
  ui.discard(*page);
  page = nullptr;
  show();
  ui.snapshot("word-lists-midnight-fresh.png");
  // Allows a share of 0.2 percent: in a picture of 1000 by 700 pixels, fewer than 1400 may differ.
  EXPECT_LT(test::differingPixelShare(*page, live), 0.002) << "the hub switched live looks as one built under the style";
}

// A hub behind another tab leaves the frame of a new style to what is in sight: it builds again when it is
// shown, before its first frame, and then looks as one built under the style.
TEST_F(WordListsScreen, AThemeChosenWhileTheHubIsBehindAnotherTabBuildsItBeforeItShowsAgain) {
  ui.window.resize(1280, 720);
  // Kept by the window, which outlives the page.
  auto& tabs = *Gtk::make_managed<Gtk::Stack>();
  auto& other = *Gtk::make_managed<Gtk::Label>("另一页");
  tabs.add(other, "other");
  auto& buttons = *Gtk::make_managed<Gtk::Box>();
  auto& toOther = *Gtk::make_managed<Gtk::Button>("另一页");
  auto& toHub = *Gtk::make_managed<Gtk::Button>("词表");
  toOther.signal_clicked().connect([&tabs, &other] { tabs.set_visible_child(other); });
  toHub.signal_clicked().connect([this, &tabs] { tabs.set_visible_child(*page); });
  buttons.pack_start(toOther, false, false);
  buttons.pack_start(toHub, false, false);
  ui.root.set_orientation(Gtk::ORIENTATION_VERTICAL);
  ui.root.pack_start(tabs, true, true);
  ui.root.pack_end(buttons, false, false);
  tabs.show_all();
  buttons.show_all();
  show(std::nullopt, &tabs);
  tabs.set_visible_child(*page);
  ui.settle();
  test::clickOn(ui.window, toOther);
  ui.settle();
  // The rest means something only if the hub is really out of sight, so the test stops here when
  // the page is still mapped.
  ASSERT_FALSE(page->get_mapped());
  // The hub's content as built before the change carries a mark; one built again does not.
  const auto content = [&] { return test::findWidget(*page, "e2e_word_lists_content", false); };
  ASSERT_TRUE(content());
  g_object_set_data(G_OBJECT(content()->gobj()), "built-before", GINT_TO_POINTER(1));
  const auto marked = [&] { return content() && g_object_get_data(G_OBJECT(content()->gobj()), "built-before"); };

  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  ui.settle();
  EXPECT_TRUE(marked()) << "out of sight, the hub is not built again with the change";

  bool drawn = false, newOnFirstFrame = false;
  // Connected to run before the page's default draw handler, so marked() is asked before the page
  // paints its content. std::exchange lets just the first frame decide, and returning false lets
  // the drawing go on.
  sigc::connection firstFrame = page->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        if (!std::exchange(drawn, true)) newOnFirstFrame = !marked();
        return false;
      },
      false);
  test::clickOn(ui.window, toHub);
  test::iterateUntil([&] { return drawn; }, 3s);
  firstFrame.disconnect();
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(newOnFirstFrame) << "built again before the first frame it shows in";
  test::iterateUntil([&] { return cardReady(); }, 10s);
  ui.settle();
  const std::string live = test::saveSnapshot(*page, "word-lists-midnight-shown-again.png");

  ui.discard(*page);
  page = nullptr;
  show(std::nullopt, &tabs);
  tabs.set_visible_child(*page);
  ui.settle();
  EXPECT_LT(test::differingPixelShare(*page, live), 0.002) << "the hub shown again looks as one built under the style";
}

TEST_F(WordListsScreen, CardsShowTheListSizesAndACardOpensItsListThenRecounts) {
  show();
  ASSERT_TRUE(cardReady());
  EXPECT_EQ(text("e2e_word_lists_title"), "词表总览");
  const std::vector<std::tuple<std::string, std::string, std::string>> cards = {
      {"today", "今日单词", ""},        {"today_new", "今日新词", ""},  {"today_old", "今日旧词", ""},
      {"today_wrong", "今日错词", ""},  {"learning", "学习中", " 词"},  {"mastered", "已掌握", " 词"},
      {"raw", "生词本", " 词"},         {"history_wrong", "历史错词", " 词"}, {"difficult", "我的难词", " 词"},
      {"confusable", "形近词", " 组"},  {"root_family", "同根词", " 组"}};
  // Labels are checked against the page's own state here, and three of them against fixed numbers
  // below, so that a label and a state wrong together would still be noticed for those lists.
  for (const auto& [key, name, suffix] : cards) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text("e2e_word_lists_count_" + key), std::to_string(page->state().countOf(name)) + suffix);
  }
  EXPECT_EQ(text("e2e_word_lists_count_learning"), "5 词");
  EXPECT_EQ(text("e2e_word_lists_count_mastered"), "3 词");
  EXPECT_EQ(text("e2e_word_lists_count_today_wrong"), "1");
  EXPECT_NE(ui.find("e2e_word_lists_icon_today_wrong_alert"), nullptr) << "a wrong word today shows the alert icon";
  // The four lists of "专项突破" stand each on a card of its own, as wide as the section.
  Gtk::Widget* core = ui.find("e2e_word_lists_core");
  ASSERT_NE(core, nullptr);
  for (const char* key : {"history_wrong", "difficult", "confusable", "root_family"}) {
    SCOPED_TRACE(key);
    Gtk::Widget* card = ui.find(std::string("e2e_word_lists_wide_") + key);
    Gtk::Widget* button = ui.find(std::string("e2e_word_lists_card_") + key);
    ASSERT_TRUE(card && button);
    EXPECT_TRUE(button->is_ancestor(*card));
    EXPECT_EQ(card->get_allocated_width(), core->get_allocated_width());
    EXPECT_GT(card->get_allocated_height(), button->get_allocated_height()) << "the card's padding round its row";
  }

  screen.click("e2e_word_lists_card_today");
  test::iterateUntil([&] { return text("e2e_word_lists_count_learning") == "6 词"; }, 10s);
  EXPECT_EQ(opened, 1);
}

// Uses the app's own openers with a private router that has no view, so the test itself plays the
// list page: it reads the arguments of the push and closes the page with pop().
TEST_F(WordListsScreen, TheConfusableAndRootFamilyCardsOpenTheirListsAndRecountWhenTheyClose) {
  AppRouter router;
  show(WordListsPage::appOpeners(&router));
  ASSERT_TRUE(cardReady());
  EXPECT_EQ(text("e2e_word_lists_count_confusable"), std::to_string(page->state().countOf("形近词")) + " 组");
  EXPECT_GT(page->state().countOf("形近词"), 0) << "the book's spellings differ by one letter";
  struct Case {
    const char* card;
    const char* title;
    WordListSourceKind kind;
    const char* bookMark;
    // A word not yet being learned, a different one per case, so that the count rises by one in
    // each round: 5 to 6 with w5, then 6 to 7 with w6.
    const char* learnedMeanwhile;
  } cases[] = {{"confusable", "形近词", WordListSourceKind::confusable, "confusable_words_list", "w5"},
               {"root_family", "同根词", WordListSourceKind::rootFamily, "root_family_words_list", "w6"}};
  int learning = 5;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.title);
    bringIntoView(std::string("e2e_word_lists_card_") + each.card);
    screen.click(std::string("e2e_word_lists_card_") + each.card);
    test::iterateUntil([&] { return router.currentLocation() == "/word_list"; }, 10s);
    ASSERT_EQ(router.currentLocation(), "/word_list");
    const auto* args = router.top().extraAs<WordListPageArgs>();
    ASSERT_TRUE(args && args->wordsProvider && args->bookMarkProvider);
    EXPECT_EQ(args->appBarTitle, each.title);
    EXPECT_EQ(args->wordsProvider->kind(), each.kind);
    EXPECT_EQ(args->bookMarkProvider->bookMarkName(), each.bookMark);
    EXPECT_FALSE(args->showDelBtn || args->showWordProgress);
    addLearningWord("u1", each.learnedMeanwhile);  // what happened while the list was open
    ui.settle();
    EXPECT_EQ(text("e2e_word_lists_count_learning"), std::to_string(learning) + " 词") << "no reload while it is open";
    // Popping the page ends the opener that waited on it, and the end of the opener is what sets
    // off the recount.
    router.pop();
    ++learning;
    const std::string recounted = std::to_string(learning) + " 词";
    test::iterateUntil([&] { return text("e2e_word_lists_count_learning") == recounted; }, 10s);
    EXPECT_EQ(text("e2e_word_lists_count_learning"), recounted) << "closing the list recounts the hub";
  }
}

TEST_F(WordListsScreen, TheDeskShowsItsProgressAndStoppingClearsTheWordsHeldOnlyThere) {
  show();
  ASSERT_TRUE(cardReady());
  EXPECT_EQ(text("e2e_desk_progress"), "已掌握 30.0% · 已取词 50.0%");
  EXPECT_EQ(text("e2e_desk_card_name"), "Oxford");
  EXPECT_EQ(text("e2e_desk_card_percent"), "30%");
  EXPECT_EQ(text("e2e_desk_card_counts"), "已掌握 3 · 已取词 5 / 10 词");
  EXPECT_NE(ui.find("desk_learning_dict_B"), nullptr);

  screen.click("e2e_desk_card_toggle");
  test::iterateUntil([&] { return scalar("SELECT is_privileged FROM learning_dicts") == "1"; }, 10s);
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(screen.named("e2e_desk_card_tag").get_visible()) << "the priority tag shows";

  screen.click("e2e_desk_card_stop");
  test::iterateUntil([&] { return ui.find("e2e_desk_stop_note") != nullptr; }, 10s);
  EXPECT_EQ(text("e2e_desk_stop_title"), "确认停止学习");
  EXPECT_EQ(text("e2e_desk_stop_note"), "该词书中有 2 个单词正在学习。");
  // Remembers where the log stands, so that entries from before the stop stay out of the
  // comparison below.
  const auto before = changeLog().size();
  screen.click("e2e_desk_stop_clear");
  // Waits for the sync request as well as for the deleted row, since the two need not happen in
  // the same turn of the loop. The count is 2 because the toggle already asked once.
  test::iterateUntil([&] { return scalar("SELECT COUNT(*) FROM learning_dicts") == "0" && syncs == 2; }, 10s);
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM (SELECT word_id FROM learning_words ORDER BY word_id)"), "w0,w1,w2");
  const auto log = changeLog();
  EXPECT_EQ(std::vector<std::string>(log.begin() + before, log.end()),
            (std::vector<std::string>{"DELETE learningDicts u1-B u1", "DELETE learningWords u1-w3 u1",
                                      "DELETE learningWords u1-w4 u1"}));
  // Counted over the whole test, so the toggle and the stop together publish one change.
  EXPECT_EQ(changes, 1);
}

// C is put on the desk with w3 and w4 in it, so B is no longer the one book that holds them. The
// dialog then asks a plain yes or no, without the note that counts words.
TEST_F(WordListsScreen, StoppingABookWhoseWordsAnotherDeskBookHoldsAsksYesOrNo) {
  addBook("C");
  addBookWord("C", "w3");
  addBookWord("C", "w4");
  addLearningBook("u1", "C");
  // Makes B's entry the more recent one, which fixes the order of the two cards.
  c->exec("UPDATE learning_dicts SET update_time = update_time + 1000 WHERE dict_id = 'B'");
  show();
  test::iterateUntil([&] { return page->desk()->cards().size() == 2; }, 10s);
  ASSERT_EQ(page->desk()->cards().size(), 2u);
  ui.settle();
  EXPECT_EQ(page->desk()->cards()[0]->learningDict().dictId, "B") << "newest first";
  // Looks inside the first card, because both cards have a stop button of this name and a search
  // of the whole window could meet the other one.
  test::clickOn(ui.window, *test::findWidget(*page->desk()->cards()[0], "e2e_desk_card_stop"));
  test::iterateUntil([&] { return ui.find("e2e_desk_stop_yes") != nullptr; }, 10s);
  EXPECT_EQ(text("e2e_desk_stop_title"), "确认操作");
  EXPECT_EQ(ui.find("e2e_desk_stop_note"), nullptr);
  ui.settle();  // the dialog has grown to its place
  screen.click("e2e_desk_stop_no");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_dicts"), "2") << "nothing is deleted unless confirmed";
}

TEST_F(WordListsScreen, TheDeskControlsDoOnlyTheirOwnAndThePriorityTextStaysReadable) {
  // The desk's word-list opener goes through the app's router: nothing the controls do may push it.
  struct OnTheHomeShell {
    // The router is shared beyond this test, so the destructor puts it back to "/first" even when
    // a failed assertion leaves the test early.
    OnTheHomeShell() { goRouter().go("/index"); }
    ~OnTheHomeShell() { goRouter().go("/first"); }
  } home;
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);  // a dark card, where a light fill shows most
  show();
  ASSERT_TRUE(cardReady());
  // Clicks a control that should explain "优先取词", checks that the dialog opened without moving the
  // router, and closes it again so that the next step starts from the bare desk.
  auto explained = [&](const std::string& control) {
    SCOPED_TRACE(control);
    screen.click(control);
    test::iterateUntil([&] { return ui.find("e2e_privileged_dialog") != nullptr; }, 5s);
    EXPECT_TRUE(ui.showsText("什么是「优先取词」？"));
    EXPECT_EQ(goRouter().currentLocation(), "/index");
    ui.settle();  // the dialog has grown to its place
    screen.click("e2e_privileged_ok");
    test::iterateUntil([&] { return ui.find("e2e_privileged_dialog") == nullptr; }, 5s);
  };
  explained("e2e_desk_help");

  // "设为优先" flips the flag and nothing else; the pointer then rests on "优先取词中", which has the focus.
  Gtk::Widget& toggle = screen.named("e2e_desk_card_toggle");
  // Picks a point 3 pixels inside the toggle's left edge at half its height, in window
  // coordinates. Its colour is read before the pointer arrives and again while the pointer rests
  // on the toggle.
  int x = 0, y = 0;
  ASSERT_TRUE(toggle.translate_coordinates(ui.window, 3, toggle.get_allocated_height() / 2, x, y));
  const unsigned calm = test::pixelAt(ui.window, x, y);
  screen.click("e2e_desk_card_toggle");
  test::iterateUntil([&] { return scalar("SELECT is_privileged FROM learning_dicts") == "1"; }, 10s);
  ui.settle();
  EXPECT_EQ(goRouter().currentLocation(), "/index") << "the book's list is not opened";
  EXPECT_EQ(page->desk()->loadsFinished(), 1) << "the desk is not reloaded";
  // Makes sure that hover and focus are really in force; without them the colour comparison would
  // prove nothing.
  EXPECT_TRUE(toggle.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT);
  EXPECT_TRUE(toggle.has_focus());
  const unsigned hovered = test::pixelAt(ui.window, x, y);
  // Takes the largest difference over red, green and blue. From 0x202020 to 0x2A3038 the channels
  // move by 10, 16 and 24, so 24 is the result and still passes; a white fill would move them by
  // 223.
  int change = 0;
  for (int shift : {16, 8, 0})
    change = std::max(change, std::abs(int(test::colourChannel(calm, shift)) - int(test::colourChannel(hovered, shift))));
  EXPECT_LE(change, 24) << std::hex << calm << " became " << hovered << ": no light fill behind the coloured text";
  EXPECT_EQ(text("e2e_desk_card_toggle_text"), "● 优先取词中");
  EXPECT_EQ(test::colourOf(screen.named("e2e_desk_card_toggle_text")),
            test::colourOf(screen.named("e2e_desk_card_percent"))) << "in the primary colour";

  // The tag that now shows: its primary text on a faint tint of it, not on the colour itself.
  Gtk::Widget& tag = screen.named("e2e_desk_card_tag_text");
  ASSERT_TRUE(tag.translate_coordinates(ui.window, 1, tag.get_allocated_height() / 2, x, y));
  const unsigned primary = currentPalette().primary.argb & 0xFFFFFF, behind = test::pixelAt(ui.window, x, y);
  // The opposite demand to the one above: the largest channel difference must exceed 80. Text of
  // 0x4080FF on 0x182030 differs by 40, 96 and 207, so it passes with 207.
  int apart = 0;
  for (int shift : {16, 8, 0})
    apart = std::max(apart, std::abs(int(test::colourChannel(primary, shift)) - int(test::colourChannel(behind, shift))));
  EXPECT_GT(apart, 80) << std::hex << behind << " behind the text of " << primary;
  explained("e2e_desk_card_tag");

  screen.click("e2e_desk_card_stop");
  test::iterateUntil([&] { return ui.find("e2e_desk_stop_dialog") != nullptr; }, 10s);
  EXPECT_EQ(goRouter().currentLocation(), "/index") << "only the confirmation opens";
  ui.settle();
  screen.click("e2e_desk_stop_cancel");
  test::iterateUntil([&] { return ui.find("e2e_desk_stop_dialog") == nullptr; }, 5s);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_dicts"), "1");
  EXPECT_EQ(goRouter().currentLocation(), "/index");
}

}  // namespace
}  // namespace vokra
