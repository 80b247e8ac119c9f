// The study page's whole-screen views, top row, group indicator and lifecycle, in a window over the
// real session engine and a database file: loading, the waiting, error and unsupported-step views,
// review mode, the answer-mode tabs and what the screen does when it goes.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/kivo_group_indicator.h"
#include "app/services/analytics_util.h"
#include "app/services/study/unsupported_study_step_exception.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/kivo_ui_fixture.h"
#include "tests/support/ui/snapshot.h"

namespace vokra {
namespace {

using test::KivoUiFixture;

// Checks which view, controls and layout the study page shows for a given state, and what its
// controls report. Tests queue fetch results in source.script, open the page, then either use its
// controls or put a state straight into the notifier with show. Results are read from named
// widgets and from recorders such as closes, pushed, source.calls and levels.calls. Changes reach
// the widgets through rebuilds, so many checks come after settle or pumpUntil. Hooks that a test
// replaces are set before the page is opened.
class KivoPageViewsTest : public KivoUiFixture {
 protected:
  // Opens the page over an empty script: the first load fails.
  void openFailed() {
    openPage(false);
    // Both conditions are needed: before the first fetch starts the flag can be down as well, and
    // the wait would end too early.
    ASSERT_TRUE(pumpUntil([&] { return !source.calls.empty() && !notifier->state().isGettingNextWord; }));
    settle();
  }
};

TEST_F(KivoPageViewsTest, LoadingPageShowsUntilTheDataHasLoaded) {
  // Must be set before the page opens, or the fetch would be answered and the loading text gone
  // before it could be checked.
  source.hold = true;  // the first fetch waits
  source.script.push_back(ok(wordResult("apple")));
  openPage(false);
  pumpUntil([this] { return !source.calls.empty(); });
  settle();
  EXPECT_EQ(textOf("kivo_loading_text"), "正在准备学习内容...");
  EXPECT_EQ(find("kivo_top_row"), nullptr);
  snapshot("kivo_page_loading.png");
  source.release();
  // Waits for the top row as well as the flag, since the state can change before the page has
  // rebuilt from it.
  ASSERT_TRUE(pumpUntil([this] { return notifier->state().dataLoaded && find("kivo_top_row"); }));
  EXPECT_EQ(find("kivo_loading_text"), nullptr);
  EXPECT_EQ(levels.calls, std::vector<std::string>{"enter"});
}

TEST_F(KivoPageViewsTest, LoadErrorsPickTheirView) {
  openFailed();
  // The error is cleared explicitly because the failed load may have left one; with no word and no
  // error the view falls back to its own text.
  show({.dataLoaded = true, .word = nullptr, .loadError = std::nullopt});
  EXPECT_EQ(textOf("kivo_error_text"), "暂无正在学习的单词");
  ASSERT_NE(find("kivo_retry"), nullptr);
  ASSERT_NE(find("kivo_error_back"), nullptr);
  snapshot("kivo_page_no_word.png");

  // The failed load has already been counted, so the retry is recognised by growth of the count
  // and not by a fixed number.
  const auto callsBefore = source.calls.size();
  source.script.push_back(ok(wordResult("pear")));
  ASSERT_TRUE(click("kivo_retry"));
  ASSERT_TRUE(pumpUntil([&] { return source.calls.size() > callsBefore && find("kivo_top_row"); }));

  // This message selects the spinner view in place of the error view, although it arrives in the
  // same loadError field.
  show({.dataLoaded = true, .word = nullptr, .loadError = std::string("正在跳转到单词列表...")});
  EXPECT_NE(find("kivo_jump_spinner"), nullptr);
  EXPECT_EQ(textOf("kivo_jump_text"), "正在跳转到单词列表...");
  EXPECT_EQ(find("kivo_error_view"), nullptr);
  snapshot("kivo_page_jumping.png");

  // The word was set to null just before, so an ordinary message now brings up the error view with
  // that text.
  show({.loadError = std::string("网络错误")});
  EXPECT_EQ(textOf("kivo_error_text"), "网络错误");
  ASSERT_TRUE(click("kivo_error_back"));
  EXPECT_EQ(closes.size(), 1u);
}

// What a flat control shows at one moment: the colour behind its label (just inside its left edge) and
// the lightest and darkest luminance of its label's area.
struct FlatControlLook {
  // Packed as 0xRRGGBB, the form that lumaOf and channelGap take apart.
  unsigned behind = 0;
  // The limits start at the opposite ends, so the first pixel read sets both of them.
  int lightest = 0, darkest = 255;
  int contrast() const { return lightest - darkest; }
};

// Integer luminance from 0 to 255 with weights 3, 6 and 1 out of 10: white gives 2550 / 10 = 255,
// pure red 765 / 10 = 76.
int lumaOf(unsigned px) { return ((px >> 16 & 0xFF) * 3 + (px >> 8 & 0xFF) * 6 + (px & 0xFF)) / 10; }
// The largest difference in a single channel, not a sum: 0x102030 against 0x122830 differs by 2, 8
// and 0, so the result is 8.
int channelGap(unsigned a, unsigned b) {
  int most = 0;
  for (int shift : {16, 8, 0}) most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
  return most;
}

// Searches depth first and may return the widget itself; null means that there is no label below
// it.
Gtk::Widget* firstLabelIn(Gtk::Widget& w) {
  if (dynamic_cast<Gtk::Label*>(&w)) return &w;
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (Gtk::Widget* child : c->get_children())
      if (Gtk::Widget* found = firstLabelIn(*child)) return found;
  return nullptr;
}

// Takes one snapshot and reads both measures from it, so they belong to the same moment. Widget
// positions are translated to window coordinates and used as pixel positions, which requires a
// picture with one pixel per window unit and a control that lies wholly inside it.
FlatControlLook lookOf(Gtk::Window& window, Gtk::Widget& control, Gtk::Widget& label, const std::string& shot) {
  const auto picture = Gdk::Pixbuf::create_from_file(test::saveSnapshot(window, shot));
  // Rows are stepped by the rowstride because a pixbuf may pad them; the channel count covers
  // pictures with and without alpha.
  auto at = [&](int x, int y) {
    const guint8* p = picture->get_pixels() + y * picture->get_rowstride() + x * picture->get_n_channels();
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  };
  FlatControlLook look;
  int cx = 0, cy = 0, lx = 0, ly = 0;
  control.translate_coordinates(window, 0, 0, cx, cy);
  label.translate_coordinates(window, 0, 0, lx, ly);
  // Four pixels in from the left edge at half height, a spot meant to hit the background and not
  // the text.
  look.behind = at(cx + 4, cy + control.get_allocated_height() / 2);
  // Scans the whole label area, glyphs and background together, so the contrast comes out the same
  // for dark text on light and light text on dark.
  for (int y = ly; y < ly + label.get_allocated_height(); ++y)
    for (int x = lx; x < lx + label.get_allocated_width(); ++x) {
      const int l = lumaOf(at(x, y));
      look.lightest = std::max(look.lightest, l);
      look.darkest = std::min(look.darkest, l);
    }
  return look;
}

// 掌握 is a flat control over the page: a pointer resting on it veils it faintly, but it keeps the
// colours behind it and its label stays as readable as at rest, on a light style and a dark one.
TEST_F(KivoPageViewsTest, MasteredControlKeepsItsLookUnderARestingPointer) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  for (AppThemeStyle style : {AppThemeStyle::emerald, AppThemeStyle::midnight}) {
    SCOPED_TRACE(std::string(style.code()));
    DarkMode::instance().setThemeStyle(style);
    settle();
    // Looked up again for each style, as the theme change may have rebuilt the page.
    auto* control = find("e2e_study_master");
    ASSERT_NE(control, nullptr);
    Gtk::Widget* labelFound = firstLabelIn(*control);
    ASSERT_NE(labelFound, nullptr);
    Gtk::Widget& label = *labelFound;
    // Moves the pointer off the control first; in the second round it still rests there from the
    // first.
    test::hoverOn(ui.window, *find("kivo_back"));
    settle();
    ASSERT_FALSE(control->get_state_flags() & Gtk::STATE_FLAG_PRELIGHT);
    const FlatControlLook rest = lookOf(ui.window, *control, label, "kivo_mastered_rest_" + std::string(style.code()) + ".png");
    test::hoverOn(ui.window, *control);
    // The hover flag follows the pointer event through the loop. The settle after it lets the new
    // look be drawn before the snapshot.
    ASSERT_TRUE(pumpUntil([&] { return bool(control->get_state_flags() & Gtk::STATE_FLAG_PRELIGHT); }));
    settle();
    const FlatControlLook hover = lookOf(ui.window, *control, label, "kivo_mastered_hover_" + std::string(style.code()) + ".png");
    // Up to 16 of 255 levels in a channel passes as a faint veil.
    EXPECT_LE(channelGap(rest.behind, hover.behind), 16)
        << std::hex << "behind the label: #" << rest.behind << " at rest, #" << hover.behind << " under the pointer";
    EXPECT_GE(rest.contrast(), 100) << "the label at rest";
    // Hovering may cost a fifth of the contrast at most: a label with 150 at rest needs 120 under
    // the pointer.
    EXPECT_GE(hover.contrast(), rest.contrast() * 4 / 5)
        << "the label under the pointer: " << hover.contrast() << " against " << rest.contrast() << " at rest";
  }
}

TEST_F(KivoPageViewsTest, UnsupportedStepGuideClosesTheScreen) {
  openFailed();
  // The exception in loadErrorCause goes with the upgrade view. The step names expected below are
  // the ones it carries, joined with "、", while the loadError sentence itself is not what the view
  // shows.
  show({.dataLoaded = true,
        .loadError = std::string("学习轨道里存在本版本不支持的环节：Foo、Bar"),
        .loadErrorCause = std::make_exception_ptr(UnsupportedStudyStepException({"Foo", "Bar"}))});
  EXPECT_EQ(textOf("kivo_unsupported_title"), "这个学习环节需要升级 App");
  EXPECT_EQ(textOf("kivo_unsupported_text"), "这个词的轨道里有本版本不支持的环节（Foo、Bar）。升级到最新版本后即可继续学习。");
  EXPECT_EQ(find("kivo_error_view"), nullptr);
  snapshot("kivo_page_unsupported_step.png");
  ASSERT_TRUE(click("kivo_unsupported_back"));
  EXPECT_EQ(closes, std::vector<std::string>{"close"});
}

TEST_F(KivoPageViewsTest, GroupIndicatorNamesGroupPhaseAndPosition) {
  struct Case {
    std::int64_t position;
    bool retry;
    std::string step;
    std::optional<std::string> text;
  };
  // With group 2 and a total of 5, position 3 reads "3/5", and a retry appends its own ending. A
  // step name without a label still shows, as "未知环节"; position 0 gives no text at all.
  const std::vector<Case> cases = {
      {3, false, "En2Ch", "第 2 组 · 新词测评 · 英译汉 3/5"},
      {3, true, "En2Ch", "第 2 组 · 新词测评 · 英译汉 3/5 · 本环节重练"},
      {1, false, "ChSentence2En", "第 2 组 · 新词测评 · 例句汉译英 1/5"},
      {2, false, "Dictation", "第 2 组 · 新词测评 · 未知环节 2/5"},
      {0, false, "En2Ch", std::nullopt},
  };
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  for (const auto& c : cases) {
    show({.studyStep = c.step, .groupStepNo = 2, .groupStepPosition = c.position, .groupStepTotal = 5,
          .groupStepTrackName = std::string("新词测评"), .isGroupStepRetry = c.retry});
    // The text function is checked apart from the widget, so a failure tells a wrong text from a
    // page that did not follow the state.
    EXPECT_EQ(kivoGroupStepText(notifier->state()), c.text) << c.step << " " << c.position;
    auto* indicator = find("kivo_group_step_indicator");
    if (c.text) {
      ASSERT_TRUE(dynamic_cast<Gtk::Label*>(indicator)) << c.step;
      EXPECT_EQ(textOf("kivo_group_step_indicator"), *c.text);
    } else {
      // The cast is null for a missing widget and also for one of this name that is not a label,
      // so either way of hiding passes.
      EXPECT_FALSE(dynamic_cast<Gtk::Label*>(indicator)) << "position 0 hides the indicator";
    }
  }
  // The last case hid the indicator with position 0, so a visible position is restored before the
  // snapshot.
  show({.studyStep = std::string("En2Ch"), .groupStepPosition = 3, .isGroupStepRetry = true});
  snapshot("kivo_page_group_retry.png");
}

TEST_F(KivoPageViewsTest, ReviewButtonFollowsHistoryAndReviewMode) {
  int previous = 0, exits = 0;
  // Counters stand in for the real actions, so the clicks leave the state alone and the test sets
  // each next state itself.
  hooks.goToPreviousWord = [&](KivoNotifier&) { ++previous; };
  hooks.exitReviewMode = [&](KivoNotifier&) { ++exits; };
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  EXPECT_EQ(find("e2e_study_review"), nullptr) << "the first word has no history";
  EXPECT_NE(find("e2e_study_master"), nullptr);
  EXPECT_EQ(find("review_mode_banner"), nullptr);

  show({.history = kivo_state::History{KivoHistoryEntry{std::make_shared<GetWordResult>(wordResult("pear")), {}}}});
  ASSERT_TRUE(click("e2e_study_review"));
  EXPECT_EQ(previous, 1);

  // Index 0 turns review mode on, and the emptied history takes the review button away.
  show({.history = kivo_state::History{}, .historyIndex = 0});
  EXPECT_EQ(find("e2e_study_review"), nullptr);
  EXPECT_EQ(textOf("review_mode_banner"), "回看模式");
  snapshot("kivo_page_review_mode.png");
  ASSERT_TRUE(click("kivo_exit_review"));
  EXPECT_EQ(exits, 1);

  // Index -1 means that no past word is being viewed, so the banner and the exit button both go.
  show({.historyIndex = -1});
  EXPECT_EQ(find("review_mode_banner"), nullptr);
  EXPECT_EQ(find("kivo_exit_review"), nullptr);
}

TEST_F(KivoPageViewsTest, BackReportsTheEarlyQuitAndCloses) {
  struct Case {
    // The pair holds words learned and the total: {3, 10} reports 3 learned and 10 - 3 = 7
    // remaining. A list of one number or no progress closes the page without a report.
    std::optional<std::vector<std::int64_t>> progress;
    std::vector<std::string> events;
  } cases[] = {
      {std::vector<std::int64_t>{3, 10}, {"study_quit_early 3 7"}},
      {std::vector<std::int64_t>{4}, {}},  // not a pair: no report
      {std::nullopt, {}},
  };
  std::vector<std::string> events;
  // Flattens an event to "name learned remaining". std::get and at throw on another type or a
  // missing key, so both parameters must be present as 64-bit integers.
  AnalyticsUtil::setSink([&events](const std::string& event, const AnalyticsParams& p) {
    events.push_back(event + " " + std::to_string(std::get<std::int64_t>(p.at("words_learned"))) + " " +
                     std::to_string(std::get<std::int64_t>(p.at("words_remaining"))));
  });
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress ? c.progress->size() : 0);
    // The same page serves all the cases, since a close is merely recorded here; both lists are
    // emptied so that each case sees its own click.
    events.clear();
    closes.clear();
    // Works on a copy, so the result object that the state already shares is not changed behind
    // its back.
    auto result = std::make_shared<GetWordResult>(*notifier->state().currentGetWordResult);
    result->progress = c.progress;
    show({.currentGetWordResult = result});
    page->state().updateUI([] {}, "progress");  // the progress alone does not rebuild the page
    settle();
    ASSERT_TRUE(click("kivo_back"));
    EXPECT_EQ(closes.size(), 1u);
    EXPECT_EQ(events, c.events);
  }
  // Drops the sink, which refers to the local events list and must not be called after the test
  // returns.
  AnalyticsUtil::setSink({});
}

TEST_F(KivoPageViewsTest, TheMoreMenuOffersSearchReportAndSettingsInThatOrder) {
  std::vector<std::string> opened;
  hooks.showErrorReportDialog = [&](KivoPageState&) { opened.push_back("report"); };
  hooks.showSettingDialog = [&](KivoPageState&) { opened.push_back("settings"); };
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  auto* more = dynamic_cast<Gtk::MenuButton*>(find("kivo_more_menu"));
  ASSERT_NE(more, nullptr);
  Gtk::Menu* menu = more->get_popup();
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> labels;
  std::vector<Gtk::MenuItem*> items;
  // A std::function so that the lambda can call itself. It returns the first non-empty label text,
  // depth first, or an empty string if there is none.
  std::function<std::string(Gtk::Widget&)> labelIn = [&](Gtk::Widget& w) -> std::string {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w)) return l->get_text();
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children())
        if (auto text = labelIn(*child); !text.empty()) return text;
    return "";
  };
  for (Gtk::Widget* child : menu->get_children()) {
    labels.push_back(labelIn(*child));
    // Null for a child that is not a menu item; such a child would also add its own entry to
    // labels, so the comparison below catches it.
    items.push_back(dynamic_cast<Gtk::MenuItem*>(child));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"查词", "报错", "学习设置"}));
  ASSERT_EQ(items.size(), 3u);
  for (auto* item : items) {
    // Choosing an item closes the menu, so it is opened afresh for each one.
    ASSERT_TRUE(click("kivo_more_menu"));
    // The item needs a place on screen before a click can be aimed at it.
    test::iterateUntil([&] { return item->get_mapped(); }, std::chrono::seconds(5));
    // A GTK menu lives in a toplevel window of its own, so the click is sent to that window and
    // not to ui.window.
    auto* popup = dynamic_cast<Gtk::Window*>(menu->get_toplevel());
    ASSERT_NE(popup, nullptr);
    gtk_test_widget_wait_for_draw(GTK_WIDGET(popup->gobj()));
    test::clickOn(*popup, *item);
    settle();
  }
  // Search arrives as a route and the other two through hooks, so the order of the clicks is
  // checked within each list.
  EXPECT_EQ(pushed, std::vector<std::string>{"/search"});
  EXPECT_EQ(opened, (std::vector<std::string>{"report", "settings"}));
}

TEST_F(KivoPageViewsTest, TabsAndAnswerModeFollowEachOther) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  auto& state = page->state();
  ASSERT_NE(state.tabController(), nullptr);
  // The modes depend on the step, so the tab count and the indexes below are computed from it and
  // not written as fixed numbers.
  const auto modes = AnswerModes::forStep(notifier->state().studyStep);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(state.tabController()->length(), static_cast<int>(modes.size()));

  const int chooseTab = AnswerModes::indexOf(notifier->state().studyStep, AnswerMode::choose);
  state.tabController()->animateTo(chooseTab);
  // Checked without settling: the tab change must reach the notifier at once, and the mode change
  // below must reach the tabs just as directly.
  EXPECT_EQ(notifier->state().answerMode, AnswerMode::choose);
  notifier->updateAnswerMode(AnswerMode::write);
  EXPECT_EQ(state.tabController()->index(), AnswerModes::indexOf(notifier->state().studyStep, AnswerMode::write));

  // A sentence step offers one mode: the tabs are recreated after the frame with one tab.
  show({.studyStep = std::string("EnSentence2Ch")});
  // The controller is fetched again on each check, because the one used above is replaced; a
  // stored pointer could outlive it.
  ASSERT_TRUE(pumpUntil([&] { return state.tabController()->length() == 1; }));
  EXPECT_EQ(state.tabController()->index(), 0);
  EXPECT_EQ(state.lastRebuildTrigger(), "tab-recreate");
}

TEST_F(KivoPageViewsTest, FocusInChooseModeSwitchesToTheImmersiveLayout) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  auto& state = page->state();
  EXPECT_EQ(state.currentLayout(), "main_mode");
  notifier->updateAnswerMode(AnswerMode::write);
  // Sets the focus state directly, so the layout rule is tested without a real field holding the
  // keyboard.
  state.answerFocus().setFocused(true);
  settle();
  EXPECT_EQ(state.currentLayout(), "main_mode") << "writing keeps the main page";
  EXPECT_EQ(state.lastRebuildTrigger(), "focus-change");
  // The focus is released before the mode changes, so that setting it again below is a fresh
  // change made in choose mode.
  state.answerFocus().setFocused(false);
  notifier->updateAnswerMode(AnswerMode::choose);
  settle();
  state.answerFocus().setFocused(true);
  settle();
  EXPECT_EQ(state.currentLayout(), "immersive_mode");
  // Finishing the answer outside write takes the focus away.
  int unfocused = 0;
  // Counts requests to drop the focus and ignores requests to take it.
  auto sub = state.answerFocus().onRequest([&](bool focus) { unfocused += focus ? 0 : 1; });
  show({.hasFinishedAnswering = true});
  EXPECT_EQ(unfocused, 1);
  // Reports the focus as gone, after which the page must return from the immersive layout to the
  // main one.
  state.answerFocus().setFocused(false);
  settle();
  EXPECT_EQ(state.currentLayout(), "main_mode");
}

TEST_F(KivoPageViewsTest, LeavingEndsStudyAndPublishesTheListChange) {
  source.script.push_back(ok(wordResult("apple")));
  openPage();
  closePage();
  // Entering and leaving must be recorded once each and in this order.
  EXPECT_EQ(levels.calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST_F(KivoPageViewsTest, LeavingBeforeTheFirstFrameLoadsNothing) {
  open();
  // Built by hand and never put into a window, so the test deletes it itself.
  auto* early = new KivoPage(*provider, regions, hooks);  // never shown: no frame is drawn
  delete early;
  // Real time passes first and then the scheduler's clock moves on, so a load left behind by the
  // deleted page would have its chance to run and show up in source.
  test::settleWithin(std::chrono::milliseconds(50));
  clockScheduler->advance(100);
  EXPECT_TRUE(source.calls.empty());
  EXPECT_TRUE(source.prepared.empty());
  // Even a page that never drew a frame must pair its enter with a leave.
  EXPECT_EQ(levels.calls, (std::vector<std::string>{"enter", "leave"}));
}

TEST(KivoMeaningProgressText, CountsAndVerb) {
  // More correct answers than required leave 0 to go, not 2 - 3 = -1.
  EXPECT_EQ(kivoMeaningProgressText(3, 2, "写"), "已答对 3/2 · 还差 0 个即可通过");
  EXPECT_EQ(kivoMeaningProgressText(1, 3, "写"), "已答对 1/3 · 还差 2 个即可通过");
  // With nothing correct yet the sentence changes and uses the verb passed in; the two texts above
  // do not contain it.
  EXPECT_EQ(kivoMeaningProgressText(0, 2, "说"), "说对 2 个释义即可通过");
}

}  // namespace
}  // namespace vokra
