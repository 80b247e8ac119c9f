// The study screen's answer card in a window over a real study session on a database file: the
// header and mode chips by step, the remembered mode, the choice page's outlines and meaning lines, and
// the write page's letter colours, board results and revealed answer. The page frame is stood in for by
// a context filled here, which rebuilds the region after every change of the session's state.

#include <algorithm>

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/answer_area.h"
#include "app/page/kivo/widgets/choice_page.h"
#include "app/page/kivo/widgets/write_page.h"
#include "app/services/client_error_reporter.h"
#include "app/db/dao/users_dao.h"
#include "app/services/prefs.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/widget/handwriting/handwriting_board.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/ui/region_rebuilder.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/meaning_items.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using test::colourOf;

using namespace std::chrono_literals;

// A board that shows a plain area and hands its callbacks to the test.
class ScriptedBoard final : public HandwritingBoard {
 public:
  // The configuration and callbacks are kept in public members, so a test can read what the write
  // page asked for and call a callback as if the learner had written something.
  ScriptedBoard(HandwritingBoardConfig c, HandwritingBoardCallbacks cb) : config(std::move(c)), callbacks(std::move(cb)) {
    area.set_name("e2e_test_board");
    // A drawing area asks for next to no space by itself, so it is given a height of 120 pixels;
    // the -1 leaves the width to the layout.
    area.set_size_request(-1, 120);
  }
  Gtk::Widget& widget() override { return area; }
  // Only the configuration is replaced; the callbacks stay those handed over when the board was
  // made.
  void configure(const HandwritingBoardConfig& c) override { config = c; }
  void clearHandwritingPreview() override {}
  bool hasInk() const override { return false; }
  HandwritingBoardConfig config;
  HandwritingBoardCallbacks callbacks;
  Gtk::DrawingArea area;
};

// Takes the place of the frame's FSRS line. Tests look it up by its widget name to see whether the
// answer region put the line into the card.
class FsrsLineStandIn final : public KivoPageRegion {
 public:
  FsrsLineStandIn() { label.set_name("e2e_test_fsrs_line"); }
  Gtk::Widget& widget() override { return label; }
  void rebuild(const KivoState&) override { ++rebuilds; }
  Gtk::Label label{"grading"};
  int rebuilds = 0;
};

// Fixture for the answer region. session() loads words into a notifier and mounts the region over
// it, and unmount() takes the region down again, so one test can run several sessions if it calls
// unmount() and close() between them.
class AnswerAreaTest : public test::KivoFixture {
 protected:
  void focusWindow() { test::focusWindow(ui.window); }
  void SetUp() override {
    KivoFixture::SetUp();
    ui.window.resize(520, 700);
    // The factory has to be in place before a session is mounted, because the write page gets its
    // board from it. The page owns the board; the list keeps a bare pointer that is good only
    // while the page holds that board.
    installHandwritingBoardFactory([this](HandwritingBoardConfig c, HandwritingBoardCallbacks cb) {
      auto board = std::make_unique<ScriptedBoard>(std::move(c), std::move(cb));
      boards.push_back(board.get());
      return board;
    });
    ToastUtil::install(toastRecorder);
  }
  void TearDown() override {
    // The picture is taken before anything is unmounted, while the window still shows the state
    // that failed.
    if (HasFailure()) {
      std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '-');  // a parameterised case's name holds one
      ui.snapshot(name + "-failed.png");
    }
    // The region goes first, since it refers to the notifier that the base fixture cleans up last.
    unmount();
    ui.settle();
    // The factory captures this fixture, so it must not stay installed once the test object is
    // gone.
    installHandwritingBoardFactory({});
    ToastUtil::install(nullptr);
    KivoFixture::TearDown();
  }

  // A word whose own meaning is `meaning`, with options of the given spellings and meanings.
  GetWordResult word(const std::string& spell, const std::string& meaning,
                     std::vector<std::pair<std::string, std::string>> others = {{"pear", "n. 梨"}, {"plum", "n. 李子"}}) {
    // The word asked about gets structured meaning items, while the other options below carry one
    // string with the part of speech in front, such as "n. 梨".
    auto r = wordResult(spell);
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", meaning)};
    std::vector<WordVo> ws;
    for (const auto& [s, m] : others) {
      WordVo w;
      w.id = "w-" + s;
      w.spell = s;
      w.meaningStr = m;
      ws.push_back(w);
    }
    // With the two default others and the word itself a card has three options, named 0 to 2 in
    // the widget tree.
    r.otherWords = ws;
    return r;
  }
  KivoNotifier& session(const std::string& step, std::vector<GetWordResult> words) {
    // Set before the session is loaded, so that its first word already comes up in the wanted
    // step.
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    std::vector<Result<GetWordResult>> results;
    // The results are served in the order given: the first is the word on screen after loading,
    // and a later getNextWord() brings the second.
    for (auto& w : words) results.push_back(ok(std::move(w)));
    auto& n = loaded(std::move(results));
    mount(n);
    return n;
  }
  void mount(KivoNotifier& n) {
    // The region is built from a reference to this context, so the context is held in a member and
    // unmount() releases it after the region.
    context = std::make_unique<KivoPageRegionContext>(KivoPageRegionContext{
        .notifier = n,
        .answerFocus = focus,
        .selectAnswerTab = [this](int tab) { tabs.push_back(tab); },
        .mounted = page.token(),
        .rebuildAfterFrame = [this](const std::string& reason) { rebuildReasons.push_back(reason); },
        .makeFsrsLine = [this]() -> std::unique_ptr<KivoPageRegion> {
          auto g = std::make_unique<FsrsLineStandIn>();
          grading = g.get();
          return g;
        }});
    // Registers the answer region with the page's regions; the next line asks them for it, so this
    // has to come first.
    installKivoAnswerRegion();
    region = kivoPageRegions().answer(*context);
    ui.root.pack_start(region->widget(), Gtk::PACK_EXPAND_WIDGET);
    region->widget().show_all();
    // The first build is made by hand, because the watcher set up below answers to later changes
    // of the state.
    region->rebuild(n.state());
    // The frame rebuilds its regions after each change of the state.
    stateWatch = test::RegionRebuilder(n, [this]() -> KivoPageRegion* { return region.get(); });
    ui.settle();
  }
  // The order matters: the watcher stops first so no change of state rebuilds a region that is
  // going, then the widget leaves the window, the page's lifetime ends, and the region is freed
  // before its context. It may be called with nothing mounted, as the first test does.
  void unmount() {
    stateWatch.reset();
    if (region) ui.discard(region->widget());
    page.end();
    region.reset();
    context.reset();
  }
  AnswerAreaRegion& area() { return static_cast<AnswerAreaRegion&>(*region); }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }
  // Gives nullopt as long as no mode has been stored, which is how a test tells "nothing written"
  // from a stored "write".
  std::optional<std::string> storedWordMode() {
    return Prefs::read<std::string>(AnswerModes::kWordModeKey);
  }
  // The new text replaces what the entry held. A failed ASSERT in here ends only this helper, and
  // the calling test goes on.
  void type(const std::string& s) {
    auto* entry = dynamic_cast<Gtk::Entry*>(ui.find("kivo_typing_input"));
    ASSERT_NE(entry, nullptr);
    test::typeOver(ui.window, *entry, s);
    ui.settle();
  }
  // The colours of the entry's letters, "#rrggbb" or "-" for a letter without its own colour.
  std::vector<std::string> letterColours() {
    auto* entry = dynamic_cast<Gtk::Entry*>(ui.find("kivo_typing_input"));
    std::vector<std::string> out;
    if (!entry) return out;
    const std::string t = entry->get_text();
    // One slot for each byte rather than each character, because Pango counts its ranges in bytes:
    // "a苹" takes 1 + 3 = 4 slots.
    out.assign(t.size(), "-");
    PangoAttrList* list = gtk_entry_get_attributes(entry->gobj());
    if (!list) return out;
    PangoAttrIterator* it = pango_attr_list_get_iterator(list);
    // A new iterator already stands on the first range, so that range is read before the first
    // step forward.
    do {
      gint start = 0, end = 0;
      pango_attr_iterator_range(it, &start, &end);
      // A range without a foreground colour gives null here, and its letters keep the "-".
      if (auto* a = reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND))) {
        char hex[8];
        // Pango keeps 16 bits for a channel and the upper 8 are wanted: 0x1818 becomes 18. With
        // the "#" and the closing zero the text fills the 8 bytes exactly.
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", a->color.red >> 8, a->color.green >> 8, a->color.blue >> 8);
        // The last range of a Pango list can end far beyond the text, so the loop is also bounded
        // by the number of slots.
        for (gint i = start; i < end && i < static_cast<gint>(out.size()); ++i) out[i] = hex;
      }
    } while (pango_attr_iterator_next(it));
    // The iterator belongs to the caller and is freed here; the attribute list still belongs to
    // the entry.
    pango_attr_iterator_destroy(it);
    return out;
  }
  std::string primaryHex() const {
    const auto p = AppThemeConfig::of(DarkMode::instance().themeStyle()).primary;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", p.red(), p.green(), p.blue());
    return hex;
  }
  // Read from the theme in force at the time of the call, in the same lower-case "#rrggbb" form
  // that colourOf() gives, so the two can be compared as strings.
  std::string textPrimaryHex() const {
    const auto p = AppThemeConfig::of(DarkMode::instance().themeStyle()).textPrimary;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", p.red(), p.green(), p.blue());
    return hex;
  }
  // The colour at the middle of an option's left edge, as drawn.
  unsigned leftEdgeOf(int option) {
    auto* tile = ui.find("e2e_study_option_" + std::to_string(option));
    // A missing tile gives a value with the top byte set, which equals no 24-bit colour, so a
    // check for an expected colour fails instead of reading a pixel elsewhere.
    if (!tile) return 0xFFFFFFFF;
    int x = 0, y = 0;
    // The point is x = 0 at half the tile's height, turned into window coordinates because the
    // pixel is read from the window's drawing.
    tile->translate_coordinates(ui.window, 0, tile->get_allocated_height() / 2, x, y);
    return test::pixelAt(ui.window, x, y);
  }
  // The state counts answers from 1 and the widgets count options from 0, so answer 4 is option 3.
  // Without a right answer the result is -1, which a test can catch before using it.
  int correctOption() const { return static_cast<int>(notifier->state().correctAnswerIndex.value_or(0)) - 1; }
  void tapOption(int i) {
    ASSERT_TRUE(ui.tap("e2e_study_option_" + std::to_string(i)));
    // The fixture's clock moves only when told to. Forty steps of 5 make 200 in all, and the small
    // steps let work that was scheduled by earlier work come due within the same tap.
    for (int k = 0; k < 40; ++k) clockScheduler->advance(5);
    ui.settle();
  }

  test::DialogTestWindow ui;
  AnswerFocusNode focus;
  // Declared before the region, so that it is destroyed after it.
  std::unique_ptr<KivoPageRegionContext> context;
  std::unique_ptr<KivoPageRegion> region;
  engine::Lifetime page;  // the page the region stands in: ends as the region goes
  FsrsLineStandIn* grading = nullptr;
  test::RegionRebuilder stateWatch;
  // The tab numbers the region asked the page to select; choosing from the options asks for 1.
  std::vector<int> tabs;
  // The reasons given with each request to rebuild after the frame, in order, so a test can check
  // both the text and that it came once.
  std::vector<std::string> rebuildReasons;
  std::vector<ScriptedBoard*> boards;
  std::shared_ptr<test::RecordingToasts> toastRecorder = std::make_shared<test::RecordingToasts>();
};

TEST_F(AnswerAreaTest, AWordStepOffersWriteAndChooseWithThePromptOfItsDirection) {
  struct Case {
    const char* step;
    const char* prompt;
  };
  for (const Case& c : {Case{"En2Ch", "写释义"}, Case{"Ch2En", "拼单词"}}) {
    SCOPED_TRACE(c.step);
    // Each direction starts from an empty window and a closed session, so nothing of the previous
    // pass is found by the lookups below.
    unmount();
    close();
    auto& n = session(c.step, {word("apple", "苹果")});
    // With no stored mode a word step opens in write.
    ASSERT_EQ(n.state().answerMode, AnswerMode::write);
    EXPECT_EQ(area().currentKey(), "kivo_choice_area_w-apple_-1");
    EXPECT_NE(ui.find("kivo_choice_area_w-apple_-1"), nullptr);
    EXPECT_NE(ui.find("e2e_study_mode_switch"), nullptr);
    ASSERT_NE(ui.find("e2e_study_mode_write"), nullptr);
    ASSERT_NE(ui.find("e2e_study_mode_choose"), nullptr);
    EXPECT_EQ(ui.find("e2e_study_mode_speak"), nullptr) << "no speech recognition on this platform";
    EXPECT_TRUE(ui.find("e2e_study_mode_write")->get_state_flags() & Gtk::STATE_FLAG_SELECTED);
    EXPECT_EQ(text("kivo_answer_prompt"), c.prompt);
    EXPECT_NE(ui.find("e2e_study_write_fullscreen"), nullptr);
    EXPECT_NE(ui.find("kivo_typing_input"), nullptr);
    EXPECT_NE(ui.find("kivo_tab_bar_view_2"), nullptr);
    EXPECT_NE(ui.find("e2e_test_fsrs_line"), nullptr) << "the frame's FSRS line under the pages";
    ui.snapshot(std::string("answer-write-") + c.step + ".png");

    ASSERT_TRUE(ui.tap("e2e_study_mode_choose"));
    ui.settle();
    EXPECT_EQ(n.state().answerMode, AnswerMode::choose);
    EXPECT_EQ(tabs.back(), 1);
    EXPECT_EQ(text("kivo_answer_prompt"), "");
    EXPECT_EQ(ui.find("e2e_study_write_fullscreen"), nullptr);
    EXPECT_NE(ui.find("e2e_study_option_0"), nullptr);
    EXPECT_EQ(ui.find("kivo_typing_input"), nullptr);
    EXPECT_TRUE(ui.find("e2e_study_mode_choose")->get_state_flags() & Gtk::STATE_FLAG_SELECTED);
    ui.snapshot(std::string("answer-choose-") + c.step + ".png");
    // Tapping the choose chip stored that mode. Left in place, it would make the second direction
    // open in choose and fail the check for write at the top of the loop.
    test::runUntilComplete(Prefs::remove(AnswerModes::kWordModeKey));
  }
}

TEST_F(AnswerAreaTest, ASentenceStepShowsOnlyTheChoicePage) {
  session("EnSentence2Ch", {word("apple", "苹果")});
  EXPECT_EQ(ui.find("e2e_study_mode_switch"), nullptr);
  EXPECT_EQ(ui.find("kivo_answer_prompt"), nullptr);
  EXPECT_EQ(ui.find("e2e_study_write_fullscreen"), nullptr);
  EXPECT_NE(ui.find("kivo_tab_bar_view_1"), nullptr);
  // Option 2 is the last of the three, so finding it shows that the list is complete.
  EXPECT_NE(ui.find("e2e_study_option_2"), nullptr);
  EXPECT_TRUE(ui.showsText("梨")) << "meanings before the answer, as on En2Ch";
  ui.snapshot("answer-sentence.png");
}

TEST_F(AnswerAreaTest, AnUnknownStepShowsOnlyTheGateUntilTapped) {
  auto& n = session("En2Ch", {word("apple", "苹果")});
  // The step is set on the state directly after a normal En2Ch card was built, so this also covers
  // the change from a full card to the gate in the same region.
  n.setState(n.state().copyWith({.studyStep = "Mystery", .showAnswerButtons = false}));
  ui.settle();
  ASSERT_NE(ui.find("kivo_do_question_btn"), nullptr);
  EXPECT_TRUE(ui.showsText("点此做题"));
  EXPECT_EQ(ui.find("e2e_test_fsrs_line"), nullptr);
  EXPECT_EQ(ui.find("e2e_study_option_0"), nullptr);
  ui.snapshot("answer-gate.png");

  ASSERT_TRUE(ui.tap("kivo_do_question_btn"));
  ui.settle();
  EXPECT_TRUE(n.state().showAnswerButtons);
  // One tap does two things: it sets showAnswerButtons in the state and asks the page for a single
  // rebuild under this reason.
  EXPECT_EQ(rebuildReasons, std::vector<std::string>{"show-answer"});
  EXPECT_EQ(ui.find("kivo_do_question_btn"), nullptr);
  EXPECT_NE(ui.find("e2e_test_fsrs_line"), nullptr) << "only the FSRS line is left";
  EXPECT_EQ(ui.find("e2e_study_mode_switch"), nullptr);
  EXPECT_EQ(ui.find("e2e_study_option_0"), nullptr);
  EXPECT_EQ(ui.find("kivo_typing_input"), nullptr);

  // "List" needs no gate.
  n.setState(n.state().copyWith({.studyStep = "List", .showAnswerButtons = false}));
  ui.settle();
  EXPECT_EQ(ui.find("kivo_do_question_btn"), nullptr);
  EXPECT_NE(ui.find("e2e_test_fsrs_line"), nullptr);
}

TEST_F(AnswerAreaTest, TheChosenModeIsRememberedForWordStepsAndTheTypedTextKept) {
  auto& n = session("Ch2En", {word("apple", "苹果"), word("pear", "梨")});
  ASSERT_TRUE(ui.tap("e2e_study_mode_write"));  // the current chip
  ui.settle();
  EXPECT_EQ(storedWordMode(), std::nullopt) << "tapping the current mode writes nothing";

  // A part of the spelling is typed, so there is unfinished text to carry through the change to
  // choose and back.
  type("app");
  ASSERT_TRUE(ui.tap("e2e_study_mode_choose"));
  ui.settle();
  EXPECT_EQ(storedWordMode(), "choose");
  ASSERT_TRUE(ui.tap("e2e_study_mode_write"));
  ui.settle();
  // The entry is looked up again because it left the widget tree in choose mode; a pointer from
  // before the change could be stale.
  auto* entry = dynamic_cast<Gtk::Entry*>(ui.find("kivo_typing_input"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->get_text(), "app");
  EXPECT_EQ(storedWordMode(), "write");
  // The test leaves the word in choose, which differs from the default, so what the next word and
  // the next session open in can only come from the remembered choice.
  ASSERT_TRUE(ui.tap("e2e_study_mode_choose"));
  ui.settle();

  // The next word opens in choose, on a card of its own.
  drive(n.getNextWord(true));
  ui.settle();
  EXPECT_EQ(n.state().word->spell, "pear");
  EXPECT_EQ(area().currentKey(), "kivo_choice_area_w-pear_-1");
  EXPECT_EQ(n.state().answerMode, AnswerMode::choose);
  EXPECT_NE(ui.find("e2e_study_option_0"), nullptr);

  // So does the next start of the app.
  unmount();
  close();
  // A new session over the same preferences: the stored mode is what links it to the one before.
  auto& again = session("Ch2En", {word("plum", "李子")});
  EXPECT_EQ(again.state().answerMode, AnswerMode::choose);
  EXPECT_TRUE(ui.find("e2e_study_mode_choose")->get_state_flags() & Gtk::STATE_FLAG_SELECTED);
  EXPECT_EQ(ui.find("e2e_study_write_fullscreen"), nullptr);
}

TEST_F(AnswerAreaTest, AWrongChoiceOutlinesTheTappedAndTheRightOption) {
  auto& n = session("EnSentence2Ch", {word("apple", "苹果；")});
  const int right = correctOption();
  ASSERT_GE(right, 0);
  // The three options are told apart by stepping round from the right one: if the right one is 2,
  // the wrong tap is 0 and the untouched option is 1.
  const int wrong = (right + 1) % 3;
  EXPECT_EQ(ChoicePage::outlineFor(n.state(), wrong), ChoicePage::Outline::none);
  tapOption(wrong);
  EXPECT_EQ(n.state().selectedAnswerIndex, wrong + 1);
  ui.snapshot("answer-choice-wrong.png");
  EXPECT_EQ(leftEdgeOf(wrong), 0xFA6E59u);
  const auto p = AppThemeConfig::of(DarkMode::instance().themeStyle()).primary;
  // The theme's colour carries an alpha byte that the pixel does not have, so it is masked off
  // before comparing.
  EXPECT_EQ(leftEdgeOf(right), static_cast<unsigned>(p.argb & 0xFFFFFF));
  const int other = (right + 2) % 3;
  EXPECT_NE(leftEdgeOf(other), 0xFA6E59u);
  EXPECT_NE(leftEdgeOf(other), static_cast<unsigned>(p.argb & 0xFFFFFF));
  // After the answer every option shows its spelling and the meaning line split into its parts.
  EXPECT_TRUE(ui.showsText("apple"));
  EXPECT_TRUE(ui.showsText("n."));
  EXPECT_TRUE(ui.showsText("苹果"));
  // The meaning was given with a closing "；". Separators divide the parts and are not shown
  // themselves.
  EXPECT_FALSE(ui.showsText("苹果；"));
}

TEST_F(AnswerAreaTest, OnCh2EnAnOptionHidesTheWordsSpellingAndNoneRightPlaysNothing) {
  config.enableAllWrong = true;
  randoms = {0, 0, 0, 3};  // the shuffle, then the word itself gives way to "none of these"
  // The pear's meaning contains the asked word on purpose: once answered, "像apple的梨" has to read
  // "像___的梨", or the option would give the spelling away.
  auto& n = session("Ch2En", {word("apple", "苹果", {{"pear", "n. 像apple的梨"}, {"plum", "n. 李子"}, {"fig", "n. 无花果"}})});
  ASSERT_TRUE(ui.tap("e2e_study_mode_choose"));
  ui.settle();
  std::vector<std::string> spells;
  for (const auto& o : *n.state().words) spells.push_back(o->spell);
  ASSERT_EQ(spells, (std::vector<std::string>{"pear", "plum", "fig", WordVo::kNoneRight}));
  // The word itself stood in the last place and was replaced there, so the right answer is the
  // fourth counted from 1, which is option 3 for the tap below.
  ASSERT_EQ(n.state().correctAnswerIndex, 4);
  EXPECT_TRUE(ui.showsText(WordVo::kNoneRight));
  EXPECT_FALSE(ui.showsText("像___的梨")) << "Ch2En lists spellings before the answer";
  tapOption(3);
  ASSERT_EQ(n.state().selectedAnswerIndex, 4);
  ui.snapshot("answer-choice-ch2en.png");
  EXPECT_TRUE(ui.showsText("像___的梨")) << "the spelling of the word asked is hidden in the options' meanings";
  EXPECT_FALSE(ui.showsText("像apple的梨"));
  EXPECT_TRUE(ui.showsText(WordVo::kNoneRight)) << "the same text after the answer";

  // Sounds from answering are dropped, so that only the taps after this point count. Once the
  // question is answered, a tap on an option plays its word.
  audio.pronounced.clear();
  tapOption(3);
  EXPECT_TRUE(audio.pronounced.empty()) << "none of these has no sound";
  tapOption(1);
  EXPECT_EQ(audio.pronounced, std::vector<std::string>{"plum"});
}

TEST_F(AnswerAreaTest, TypedLettersAreColouredAgainstTheSpelling) {
  session("Ch2En", {word("apple", "苹果")});
  type("aple");
  // Letters are compared place by place with "apple": "a" and "p" agree, then "l" stands against
  // "p" and "e" against "l". A left-out letter therefore turns the rest red; the text is not
  // realigned.
  EXPECT_EQ(letterColours(), (std::vector<std::string>{"#18ba7c", "#18ba7c", "#f44336", "#f44336"}));
  ui.snapshot("answer-typed-aple.png");
  type("a苹");
  const auto colours = letterColours();
  ASSERT_EQ(colours.size(), 4u);  // one letter and one three-byte character
  EXPECT_EQ(colours[0], "#18ba7c");
  EXPECT_EQ(colours[1], "-") << "Chinese text keeps the field's colour";
}

TEST_F(AnswerAreaTest, ABoardFailureToastsAndReportsOnce) {
  test::FakeAppServer server;
  server.on("POST", "/reportSysError.do", test::FakeReply::result(nullptr));
  test::FakeServerSession serverSession(server);
  ToastUtil::install(toastRecorder);
  // The count of reports sent is shared by the whole process, so it is reset to keep earlier tests
  // from using up the allowance for this one.
  resetClientReportQuotaForTesting();
  Global::currentUserId = "u1";
  Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
  auto& n = session("Ch2En", {word("apple", "苹果")});
  ASSERT_FALSE(boards.empty());
  auto* board = boards.back();
  // Ch2En asks for a spelling, so the board reads English in a single cell and offers a hint.
  // En2Ch below gets a Chinese board with two cells and no hint.
  EXPECT_EQ(board->config.language, "en-US");
  EXPECT_EQ(board->config.cellCount, 1);
  EXPECT_FALSE(board->config.showCloseButton);
  EXPECT_TRUE(board->config.compact);
  EXPECT_TRUE(static_cast<bool>(board->config.hintAction));
  // Some text is in the field before the failure, which lets the last check show that the failure
  // leaves it alone.
  type("ap");
  board->callbacks.recognitionFailed();
  // The report travels over the fake server and arrives later, so the loop is run until the
  // request is there; running out of time throws and fails the assertion.
  ASSERT_NO_THROW(test::iterateUntil([&] { return !server.requestsTo("/reportSysError.do").empty(); }, 5s));
  ui.settle();
  EXPECT_EQ(toastRecorder->texts(), std::vector<std::string>{"手写识别失败，请重写"});
  const auto reports = server.requestsTo("/reportSysError.do");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].formValue("errorType"), "CLIENT_FEATURE_ERROR");
  EXPECT_EQ(reports[0].formValue("details"),
            "场景=手写识别失败\n内嵌手写板识别失败或超时（可能是模型未就绪或原生识别通道异常）");
  EXPECT_EQ(n.meaningController().text(), "ap") << "the answer text is unchanged";
}

TEST_F(AnswerAreaTest, ABoardResultForTheLastWordDoesNothing) {
  auto& n = session("Ch2En", {word("apple", "苹果"), word("pear", "梨")});
  ASSERT_FALSE(boards.empty());
  ScriptedBoard* first = boards.back();
  // The callbacks are copied out while the first board still exists. It may be gone once the next
  // word is up, and reading them through the pointer then would touch freed memory.
  auto recognized = first->callbacks.recognized;
  auto preview = first->callbacks.previewChanged;
  auto submit = first->callbacks.submitPressed;
  drive(n.getNextWord(true));
  ui.settle();
  ASSERT_EQ(n.state().word->spell, "pear");
  ASSERT_GE(boards.size(), 2u) << "a new board for the new word";
  recognized("apple");
  preview("apple");
  EXPECT_TRUE(submit()) << "a stale submit is swallowed";
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "");
  EXPECT_FALSE(n.state().hasFinishedAnswering);

  // The current board's result is the answer.
  boards.back()->callbacks.recognized("pear");
  // A recognised word is graded through scheduled work, so the fixture's clock has to be moved on
  // before the result shows in the state.
  for (int k = 0; k < 40; ++k) clockScheduler->advance(5);
  ui.settle();
  EXPECT_EQ(n.meaningController().text(), "pear");
  EXPECT_TRUE(n.state().hasFinishedAnswering);
}

TEST_F(AnswerAreaTest, APassedMeaningRevealsNamedPartsInGreen) {
  // The text has two real parts followed by empty ones between separators; the empty ones must
  // produce no piece on the card.
  auto& n = session("En2Ch", {word("apple", "苹果；苹果树；；")});
  ASSERT_FALSE(boards.empty());
  EXPECT_EQ(boards.back()->config.language, "zh-Hani") << "En2Ch writing is Chinese dictation";
  EXPECT_EQ(boards.back()->config.cellCount, 2);
  EXPECT_FALSE(static_cast<bool>(boards.back()->config.hintAction));
  auto wrapper = n.state().wordWrapper;
  ASSERT_TRUE(wrapper);
  // The pair of zeros names the first part of the only item, "苹果". It is written before
  // setState(), whose rebuild reads it from the shared wrapper.
  wrapper->matchedMeaningParts = {{0, 0}};
  // The answer is marked as finished and passed by hand, so the test depends on how the result is
  // drawn and not on the grading.
  n.setState(n.state().copyWith({.hasFinishedAnswering = true, .isScorePassed = true}));
  ui.settle();
  ui.snapshot("answer-revealed.png");
  EXPECT_EQ(ui.find("kivo_typing_input"), nullptr);
  auto* matched = ui.find("kivo_revealed_piece_matched");
  auto* rest = ui.find("kivo_revealed_piece");
  ASSERT_NE(matched, nullptr);
  ASSERT_NE(rest, nullptr);
  // The part of speech goes in front of the item's first part only; the second piece is the bare
  // "苹果树".
  EXPECT_EQ(static_cast<Gtk::Label*>(matched)->get_text(), "n. 苹果");
  EXPECT_EQ(colourOf(*matched), "#10b981");
  EXPECT_EQ(static_cast<Gtk::Label*>(rest)->get_text(), "苹果树");
  EXPECT_EQ(colourOf(*rest), textPrimaryHex());
  EXPECT_FALSE(ui.showsText("；"));
}

TEST_F(AnswerAreaTest, TheFieldReportsItsFocusAndFollowsRequests) {
  session("Ch2En", {word("apple", "苹果")});
  auto* entry = dynamic_cast<Gtk::Entry*>(ui.find("kivo_typing_input"));
  ASSERT_NE(entry, nullptr);
  std::vector<bool> seen;
  auto sub = focus.listen([&](bool f) { seen.push_back(f); });
  // The window must hold the focus itself before a widget in it can be seen to take it.
  focusWindow();
  // The request goes to the shared focus node and not to the entry, so this checks both
  // directions: the entry follows the node, and the node reports what the entry did.
  focus.requestFocus();
  ui.settle();
  EXPECT_TRUE(test::holdsFocus(ui.window, *entry));
  EXPECT_TRUE(focus.hasFocus());
  focus.unfocus();
  ui.settle();
  EXPECT_FALSE(test::holdsFocus(ui.window, *entry));
  EXPECT_FALSE(focus.hasFocus());

  // The full-screen entry drops the focus and opens the spelling board.
  focus.requestFocus();
  ui.settle();
  ASSERT_TRUE(ui.tap("e2e_study_write_fullscreen"));
  ui.settle();
  EXPECT_FALSE(focus.hasFocus());
  EXPECT_TRUE(notifier->state().showHandwritingBoard);
  EXPECT_FALSE(notifier->state().isChineseDictation);
}

TEST_F(AnswerAreaTest, TheFieldTakesTheFocusWhileTheLearnerTypesAndWritingOnTheBoardEndsThat) {
  StudyConfig typing;
  typing.preferKeyboardInSpelling = true;
  // Stored with the user before the session is mounted, because the write page consults it when
  // deciding whether the field takes the focus.
  Global::loggedInUser->studyConfig = typing.toJson().dump();
  session("Ch2En", {word("apple", "苹果")});
  focusWindow();
  ui.settle();
  auto* entry = dynamic_cast<Gtk::Entry*>(ui.find("kivo_typing_input"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(test::holdsFocus(ui.window, *entry)) << "the keyboard was the learner's last input";
  EXPECT_TRUE(focus.hasFocus());
  ASSERT_FALSE(boards.empty());
  // Starting to write on the board counts as a change of input: the field gives up the focus and
  // the keyboard preference is cleared.
  boards.back()->callbacks.writingStarted();
  ui.settle();
  EXPECT_FALSE(test::holdsFocus(ui.window, *entry));
  EXPECT_FALSE(focus.hasFocus());
  EXPECT_FALSE(StudyConfig::fromCurrentUser().preferKeyboardInSpelling);
  // The user is read back from the database, since the check above sees just the copy in memory
  // and the next start depends on the stored row.
  const auto stored = test::runUntilComplete(db->dao<UsersDao>().getUserById("u1"));
  ASSERT_TRUE(stored);
  EXPECT_FALSE(StudyConfig::fromText(stored->studyConfig).preferKeyboardInSpelling) << "saved for the next start";
}

// A shown label under `from` reading `text`.
Gtk::Label* labelReading(Gtk::Widget& from, const std::string& text) {
  // The label must be mapped, so one with the same text on a page that is not on show is passed
  // over. The text must match in full.
  if (auto* l = dynamic_cast<Gtk::Label*>(&from); l && l->get_mapped() && l->get_text() == text) return l;
  if (auto* c = dynamic_cast<Gtk::Container*>(&from)) {
    // Children are searched depth first in their container's order, and the first match ends the
    // search; a widget that is neither a match nor a container gives null.
    for (Gtk::Widget* child : c->get_children())
      if (Gtk::Label* l = labelReading(*child, text)) return l;
  }
  return nullptr;
}

// The answered options at each text size the learner can choose.
class AnsweredOptionsAtTextSize : public AnswerAreaTest, public testing::WithParamInterface<AppFontScale::Value> {};

TEST_P(AnsweredOptionsAtTextSize, ShowAnOptionsPartOfSpeechWhole) {
  // The size is set before the session is mounted, so the labels are laid out with it from the
  // start.
  DarkMode::instance().setFontScale(GetParam());
  auto& n = session("EnSentence2Ch", {word("go", "去，走", {{"make", "vt. 做，制造；使"}, {"day", "n. 天，日"}})});
  // The question is answered first because the options split off their parts of speech only
  // afterwards; "vt." comes from the option "make".
  tapOption(correctOption());
  ASSERT_TRUE(n.state().selectedAnswerIndex.has_value());
  Gtk::Label* pos = labelReading(ui.window, "vt.");
  ASSERT_NE(pos, nullptr) << "the answered options show their parts of speech";
  int minimum = 0, natural = 0;
  pos->get_preferred_width(minimum, natural);
  // The preferred width counts the margins, the allocation does not.
  EXPECT_GE(pos->get_allocated_width(), natural - pos->get_margin_start() - pos->get_margin_end());
  // The dot is drawn clear of the "t": with the glyphs fitted to the pixel grid the "t" covered it.
  EXPECT_GE(test::inkGapBeforeLastGlyph(*pos), 0.5);
}

// The revealed answer at each text size.
class RevealedAnswerAtTextSize : public AnswerAreaTest, public testing::WithParamInterface<AppFontScale::Value> {};

TEST_P(RevealedAnswerAtTextSize, ShowsItsPartOfSpeechWhole) {
  DarkMode::instance().setFontScale(GetParam());
  GetWordResult know = word("know", "知道，了解");
  // The helper gives a word a single "n." item. It is replaced by two "vt." items, because the
  // glyphs under test are those of "vt.".
  know.learningWord->word.meaningItems =
      std::vector<MeaningItemVo>{test::meaningItem("vt.", "知道，了解"), test::meaningItem("vt.", "认识，熟悉")};
  auto& n = session("En2Ch", {know});
  n.state().wordWrapper->matchedMeaningParts = {{0, 1}};
  n.setState(n.state().copyWith({.hasFinishedAnswering = true, .isScorePassed = true}));
  ui.settle();
  Gtk::Label* first = labelReading(ui.window, "vt. 知道，了解");
  ASSERT_NE(first, nullptr) << "the item's first part carries its part of speech";
  // Glyphs with ink: "v", "t", "." and then the meaning; grid-fitted, the "t" covered the dot.
  EXPECT_GE(test::inkGapAfterGlyph(first->get_layout()->gobj(), 1), 0.5);
  if (HasFailure()) ui.snapshot("answer-revealed-vt.png");
}

INSTANTIATE_TEST_SUITE_P(Scales, RevealedAnswerAtTextSize,
                         testing::Values(AppFontScale::small, AppFontScale::medium, AppFontScale::large),
                         [](const testing::TestParamInfo<AppFontScale::Value>& info) {
                           // The size's code becomes the end of the test's name, after a slash,
                           // which is why TearDown() replaces slashes before naming a picture.
                           // Google Test needs these names to be unique and made of letters,
                           // digits or underscores.
                           return std::string(AppFontScale(info.param).code());
                         });

INSTANTIATE_TEST_SUITE_P(Scales, AnsweredOptionsAtTextSize,
                         testing::Values(AppFontScale::small, AppFontScale::medium, AppFontScale::large),
                         [](const testing::TestParamInfo<AppFontScale::Value>& info) {
                           // Both suites use the same three sizes, but each parameterised suite
                           // needs its own instantiation, so a new size has to be added in both
                           // places.
                           return std::string(AppFontScale(info.param).code());
                         });

}  // namespace
}  // namespace vokra
