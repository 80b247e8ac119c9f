// The full-screen answer input over a real study session and a scripted handwriting board: the
// immediate judge of a typed spelling, the hint, stale board results, who handles 提交 and 回退,
// the keyboard preference, the texts of both tasks, the close paths and the recognition failure.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/immersive_input.h"
#include "app/services/failure_reporter.h"
#include "app/services/toast_util.h"
#include "app/widget/handwriting/handwriting_board.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/meaning_items.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// A board without recognition. It keeps the callbacks it was built with, so a test can play the
// board's part by calling recognized, previewChanged or closePressed itself, and it records what
// the input asks of it: the latest config and the number of preview clears.
class ImmersiveScriptedBoard final : public HandwritingBoard {
 public:
  ImmersiveScriptedBoard(HandwritingBoardConfig c, HandwritingBoardCallbacks cb) : config(std::move(c)), callbacks(std::move(cb)) {
    area.set_name("e2e_scripted_board");
    area.set_size_request(200, 200);
  }
  Gtk::Widget& widget() override { return area; }
  // The whole config is replaced, so a test reads the newest values, such as busy, after a
  // rebuild.
  void configure(const HandwritingBoardConfig& c) override { config = c; }
  void clearHandwritingPreview() override { ++previewClears; }
  bool hasInk() const override { return ink; }

  Gtk::DrawingArea area;
  HandwritingBoardConfig config;
  HandwritingBoardCallbacks callbacks;
  // Set by the tests. Together with the focus of the field it decides whether 提交 and 回退 act on the
  // typed text or are left to the board.
  bool ink = false;
  int previewClears = 0;
};

// The member order matters: reportClientFailure fills it by position, with details first, then
// kind, then scene.
struct Report {
  std::string details, kind, scene;
};

// Keeps the client failures for the tests to compare; the other methods return empty values or do
// nothing, as no test here looks at them.
class RecordingReporter final : public FailureReporter {
 public:
  void reportClientFailure(const std::string& d, const std::string& k, const std::string& s) override {
    reports.push_back({d, k, s});
  }
  std::string sceneSummary() override { return ""; }
  std::string asyncCrashText(std::exception_ptr, const std::string&) override { return ""; }
  std::string frameworkCrashText(const engine::FrameworkErrorDetails&) override { return ""; }
  void setRouteLocationProvider(std::function<std::string()>) override {}
  std::vector<Report> reports;
};

// Ties a real session to the input region and the scripted board. sessionOn() loads one word at a
// chosen step, show() builds the region and rebuilds it on each state change, and the tests then
// act through the field, the board's callbacks or the session and read the state back.
class ImmersiveInputTest : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    test::useBundledPinyinReadings();
    ui.window.resize(420, 760);
    // The region receives ownership of the board, while the fixture keeps a plain pointer that is
    // valid as long as that board lives. It stays null until a region asks for a board, hence the
    // null checks after show().
    installHandwritingBoardFactory([this](HandwritingBoardConfig c, HandwritingBoardCallbacks cb) {
      auto b = std::make_unique<ImmersiveScriptedBoard>(std::move(c), std::move(cb));
      board = b.get();
      return b;
    });
    ToastUtil::install(uiToasts);
    FailureReporter::install(reporter);
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The order matters. The subscription goes first, so no state change can rebuild a region that
    // is being taken down; then the widget leaves the window, and the region is destroyed before
    // the context it was built from.
    stateSub = {};
    if (region) ui.discard(region->widget());
    region.reset();
    context.reset();
    // The factory captured this fixture, so it has to be removed before the fixture is gone.
    installHandwritingBoardFactory({});
    ToastUtil::install(nullptr);
    FailureReporter::install(nullptr);
    KivoFixture::TearDown();
  }

  // A session on `spell` at the check step `step`, with one merged meaning.
  KivoNotifier& sessionOn(const std::string& spell, const std::string& meaning, const std::string& step) {
    // Set before the word is loaded, so the session starts at the step under test. The steps for a
    // right and a wrong answer only complete the group.
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto r = wordResult(spell);
    // Replaces the whole list, so the expected subject and the number of required meanings depend
    // on the test's text alone.
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", meaning)};
    return loaded({ok(std::move(r))});
  }
  // Shows the immersive input as the page does: rebuilt with every change of the session.
  void show(KivoNotifier& n) {
    // Held in a member so that it outlives the region built from it. The focus node is the
    // fixture's own, which lets a test move the focus and see what the region did with it.
    context = std::make_unique<KivoPageRegionContext>(KivoPageRegionContext{
        .notifier = n,
        .answerFocus = focus,
        .selectAnswerTab = {},
        .rebuildAfterFrame = [this](const std::string& reason) { reasons.push_back(reason); },
        .makeFsrsLine = {}});
    region = makeImmersiveInputRegion(*context);
    ui.root.pack_start(region->widget(), Gtk::PACK_EXPAND_WIDGET);
    // The rebuild runs inside setState(): the dictation test reads the new footer directly after
    // it, without settling in between.
    stateSub = n.listen([this](const KivoState& s) { region->rebuild(s); });
    ui.settle();
  }
  // Looked up on each call, so a test does not hold on to an entry across a rebuild. It throws
  // because ASSERT macros cannot be used in a function that returns a value.
  Gtk::Entry& field() {
    auto* e = dynamic_cast<Gtk::Entry*>(ui.find("e2e_immersive_field"));
    if (!e) throw std::runtime_error("no answer field");
    return *e;
  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    // The marker tells a missing label apart from a label with no text.
    return l ? std::string(l->get_text()) : "<none>";
  }
  void setPreferKeyboard(bool on) {
    // Starts from the current settings and changes one flag, so the rest of the user's
    // configuration is kept.
    StudyConfig c = StudyConfig::fromCurrentUser();
    c.preferKeyboardInSpelling = on;
    test::runUntilComplete(c.saveToCurrentUser());
  }
  // Reads the row itself, so a change that reached only the logged-in user in memory is not
  // mistaken for a saved one.
  bool storedPreferKeyboard() {
    const auto stored = scalar("SELECT study_config FROM users WHERE id = 'u1'");
    return StudyConfig::fromText(stored).preferKeyboardInSpelling;
  }

  test::DialogTestWindow ui;
  AnswerFocusNode focus;
  std::unique_ptr<KivoPageRegionContext> context;
  std::unique_ptr<KivoPageRegion> region;
  engine::Subscription stateSub;
  ImmersiveScriptedBoard* board = nullptr;
  std::vector<std::string> reasons;
  std::shared_ptr<test::RecordingToasts> uiToasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
};

TEST_F(ImmersiveInputTest, ASpellingTypedInAnotherCaseIsJudgedAtOnce) {
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  ui.snapshot("immersive-spelling.png");
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->config.language, "en-US");
  EXPECT_EQ(board->config.cellCount, 1);
  EXPECT_FALSE(board->config.chineseDictation);
  EXPECT_TRUE(board->config.showCloseButton);
  EXPECT_FALSE(board->config.compact);
  EXPECT_FALSE(board->config.hintAction) << "the board gets no hint button";
  EXPECT_EQ(text("e2e_immersive_prompt"), "请拼写单词：");
  // The subject is put together from the part of speech "n.", the meaning and a closing "；".
  EXPECT_EQ(text("e2e_immersive_subject"), "n. 苹果；") << "part of speech and the merged meaning";
  EXPECT_EQ(std::string(field().get_placeholder_text()), "在此键入单词...");
  EXPECT_EQ(text("e2e_immersive_footer"), "支持键盘输入与手写混合使用");
  EXPECT_NEAR(test::fontPx(field()), 30, 0.5);
  ASSERT_NE(ui.find("spelling_hint_btn"), nullptr);
  EXPECT_EQ(ui.find("spelling_success_icon"), nullptr);

  // An unfinished spelling goes into the session's text but is not judged a success.
  test::typeOver(ui.window, field(), "appl");
  EXPECT_EQ(n.meaningController().text(), "appl");
  EXPECT_FALSE(n.state().isSpellingSuccess);
  test::typeOver(ui.window, field(), "APPLE");
  // No time has passed on the session's clock: the engine's own check waits 150 ms.
  ASSERT_TRUE(n.acceptedAnswer()) << "judged without the 150 ms wait";
  EXPECT_TRUE(n.state().hasFinishedAnswering);
  EXPECT_EQ(n.state().lastFsrsRating, FsrsRating::easy);
  // At least two, one for each of the two texts typed; replacing a text may raise more than one
  // change, so the count has no upper bound.
  EXPECT_GE(board->previewClears, 2) << "every edit clears the board's preview";
}

// The counterpart of the test before: the same "APPLE" is typed, but the word was given by the
// hint first, so the immediate judge has to leave it alone and no grade may come of it.
TEST_F(ImmersiveInputTest, ASpellingFilledInByTheBulbIsLeftToTheEngine) {
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  ASSERT_TRUE(ui.tap("spelling_hint_btn"));
  EXPECT_EQ(n.meaningController().text(), "apple");
  EXPECT_EQ(std::string(field().get_text()), "apple") << "the field shows the engine's text";
  test::typeOver(ui.window, field(), "APPLE");  // typed over the hint: still the hint's word
  EXPECT_FALSE(n.acceptedAnswer());
  EXPECT_FALSE(n.state().isSpellingSuccess);
  // The board is still open here and closed after the 150 ms, which shows that it was the delayed
  // check, and not the typing, that closed it.
  EXPECT_TRUE(n.state().showHandwritingBoard);
  clockScheduler->advance(150);
  EXPECT_FALSE(n.acceptedAnswer()) << "the engine's check does not grade a given word";
  EXPECT_FALSE(n.state().showHandwritingBoard) << "the engine's own check ran and closed the board";
}

TEST_F(ImmersiveInputTest, ABoardResultForAWordGoneByIsDropped) {
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  ASSERT_NE(board, nullptr);
  auto pear = std::make_shared<WordVo>();
  pear->id = "w-pear";
  pear->spell = "pear";
  // The engine moved on; the board still answers for apple.
  stateSub = {};
  n.setState(n.state().copyWith({.word = pear}));
  board->callbacks.recognized("apple");
  board->callbacks.previewChanged("苹");
  // Well past the 150 ms of the engine's check, so a late effect of the stale results would show
  // up as well.
  clockScheduler->advance(1000);
  EXPECT_EQ(n.meaningController().text(), "");
  EXPECT_FALSE(n.acceptedAnswer());
  EXPECT_FALSE(n.state().isSpellingSuccess);

  // Rebuilt for the new word, the board's results count again.
  region->rebuild(n.state());
  board->callbacks.recognized("pea");
  EXPECT_EQ(n.meaningController().text(), "pea");
}

// A true result means the input dealt with the button itself, and false leaves it to the board.
// With the field focused the input acts whether there is ink or not; unfocused, it yields to a
// board with ink and acts on the text when there is none.
TEST_F(ImmersiveInputTest, SubmitAndUndoActOnTheTypedTextUnlessTheBoardTakesOver) {
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  ASSERT_NE(board, nullptr);
  auto& cb = board->callbacks;
  EXPECT_EQ(cb.initialText(), "");
  board->ink = true;

  focus.requestFocus();
  ASSERT_TRUE(focus.hasFocus());
  test::typeOver(ui.window, field(), "apx");
  // Typing clears the preview too, so the count is taken after it and the next check sees the
  // clear made by 回退 alone.
  const int clears = board->previewClears;
  EXPECT_TRUE(cb.undoPressed()) << "focused: the field's text, ink or not";
  // 回退 takes off the last character: "apx" becomes "ap".
  EXPECT_EQ(n.meaningController().text(), "ap");
  EXPECT_EQ(board->previewClears, clears + 1);

  focus.unfocus();
  ASSERT_FALSE(focus.hasFocus());
  EXPECT_FALSE(cb.undoPressed()) << "unfocused with ink: the board undoes its own ink";
  EXPECT_FALSE(cb.submitPressed()) << "and recognises it itself";
  EXPECT_EQ(n.meaningController().text(), "ap");

  board->ink = false;
  // Two presses take "ap" to "a" and then to an empty text.
  EXPECT_TRUE(cb.undoPressed());
  EXPECT_TRUE(cb.undoPressed());
  EXPECT_EQ(n.meaningController().text(), "");
  const int emptyClears = board->previewClears;
  EXPECT_TRUE(cb.undoPressed()) << "回退 on an empty text only clears the preview";
  EXPECT_EQ(n.meaningController().text(), "");
  EXPECT_EQ(board->previewClears, emptyClears + 1);

  board->ink = true;
  focus.requestFocus();
  // Sets the text without starting a judgement, so the accepted answer below can only come from
  // 提交. initialText() returns the new text as well, since it reads the current answer when called.
  n.updateMeaningTextWithoutCheck("apple");
  EXPECT_EQ(cb.initialText(), "apple");
  EXPECT_TRUE(cb.submitPressed());
  EXPECT_TRUE(n.acceptedAnswer()) << "提交 judged the typed text";
}

TEST_F(ImmersiveInputTest, WritingTurnsTheKeyboardPreferenceOff) {
  // Stored before the region is built, because the preference decides whether the field takes the
  // focus on opening.
  setPreferKeyboard(true);
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(focus.hasFocus()) << "the keyboard opens by itself for a learner who prefers it";
  board->callbacks.writingStarted();
  EXPECT_FALSE(focus.hasFocus()) << "writing takes the focus from the field";
  // The preference is saved by a task of its own, so the test runs the loop until the row has
  // changed or five seconds are over.
  test::iterateUntil([&] { return !storedPreferKeyboard(); }, 5s);
  EXPECT_FALSE(storedPreferKeyboard());
  EXPECT_FALSE(StudyConfig::fromCurrentUser().preferKeyboardInSpelling);

  // A recognised word turns it off as well, and goes to the judge as handwriting.
  setPreferKeyboard(true);
  board->callbacks.recognized("apple");
  test::iterateUntil([&] { return !storedPreferKeyboard(); }, 5s);
  EXPECT_FALSE(storedPreferKeyboard());
  ASSERT_TRUE(n.acceptedAnswer());
  EXPECT_NE(n.state().lastFsrsRatingReason.value_or("").find("手写输入"), std::string::npos)
      << n.state().lastFsrsRatingReason.value_or("");
}

TEST_F(ImmersiveInputTest, DictationShowsTheWordAndTheMeaningProgress) {
  // Has to be set before the session starts. With "ALL" both meanings of "苹果；苹果树" are required,
  // which gives the count of 2 below; the first footer shows that number.
  config.asrPassRule = "ALL";
  auto& n = sessionOn("apple", "苹果；苹果树", "En2Ch");
  ASSERT_TRUE(n.state().isChineseDictation);
  n.openChineseDictation();
  show(n);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->config.language, "zh-Hani");
  EXPECT_EQ(board->config.cellCount, 2);
  EXPECT_TRUE(board->config.chineseDictation);
  EXPECT_EQ(text("e2e_immersive_prompt"), "请写出中文释义：");
  EXPECT_EQ(text("e2e_immersive_subject"), "apple");
  EXPECT_EQ(std::string(field().get_placeholder_text()), "在此键入中文释义...");
  ASSERT_EQ(n.state().dictationRequiredCount, 2);
  EXPECT_EQ(text("e2e_immersive_footer"), "写对 2 个释义即可通过");

  n.setState(n.state().copyWith({.dictationMatchedCount = 1}));
  // One of two is matched, so the footer shows 1/2 and 2 - 1 = 1 still to go.
  EXPECT_EQ(text("e2e_immersive_footer"), "已答对 1/2 · 还差 1 个即可通过");
  n.setState(n.state().copyWith({.isAiEvaluating = true}));
  EXPECT_TRUE(board->config.busy) << "busy while the referee judges";

  // The two-cell preview goes into the answer without judging.
  board->callbacks.previewChanged("苹果");
  EXPECT_EQ(n.meaningController().text(), "苹果");
  ui.settle();
  ui.snapshot("immersive-dictation.png");

  ASSERT_TRUE(ui.tap("e2e_immersive_close"));
  EXPECT_FALSE(n.state().showHandwritingBoard);
  // The input's own close control gives "hw-close", while the board's close button gives
  // "hw-cancel" in the next test, so the reason tells the two paths apart.
  EXPECT_EQ(reasons, std::vector<std::string>{"hw-close"});
}

TEST_F(ImmersiveInputTest, ClosingAndAFailedRecognition) {
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  ASSERT_NE(board, nullptr);
  board->callbacks.recognitionFailed();
  EXPECT_EQ(uiToasts->texts(ToastType::error), std::vector<std::string>{"手写识别失败，请重写"});
  ASSERT_EQ(reporter->reports.size(), 1u);
  EXPECT_EQ(reporter->reports[0].details, "手写板识别失败或超时（可能是模型未就绪或原生识别通道异常）");
  EXPECT_EQ(reporter->reports[0].kind, "CLIENT_FEATURE_ERROR");
  EXPECT_EQ(reporter->reports[0].scene, "手写识别失败");
  EXPECT_TRUE(n.state().showHandwritingBoard) << "the board stays open for rewriting";

  // The field gets the focus first, so that the loss of it on closing can be seen.
  focus.requestFocus();
  board->callbacks.closePressed();
  EXPECT_FALSE(focus.hasFocus());
  EXPECT_FALSE(n.state().showHandwritingBoard);
  EXPECT_EQ(reasons, std::vector<std::string>{"hw-cancel"});
}

TEST_F(ImmersiveInputTest, ASuccessTurnsTheFieldGreenAndLocksTheBoard) {
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  n.updateMeaningTextWithoutCheck("apple");
  // The success is set on the state directly, so the look of the field is tested without the judge
  // and whatever follows an accepted answer.
  n.setState(n.state().copyWith({.isSpellingSuccess = true}));
  ui.settle();
  ui.snapshot("immersive-success.png");
  EXPECT_NE(ui.find("spelling_success_icon"), nullptr);
  EXPECT_EQ(ui.find("spelling_hint_btn"), nullptr);
  auto* blocker = ui.find("e2e_immersive_board_blocker");
  ASSERT_NE(blocker, nullptr) << "the board takes no input";
  // Equal heights show that the blocker covers the board from top to bottom, not just a part of
  // it.
  EXPECT_EQ(blocker->get_allocated_height(), ui.find("e2e_immersive_board_area")->get_allocated_height());
  auto colour = field().get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  // The expected colour is the hex value 10B981 as fractions of 255. The tolerance of 0.01 is
  // about two and a half of those steps.
  EXPECT_NEAR(colour.get_red(), 0x10 / 255.0, 0.01);
  EXPECT_NEAR(colour.get_green(), 0xB9 / 255.0, 0.01);
  EXPECT_NEAR(colour.get_blue(), 0x81 / 255.0, 0.01);
}

TEST_F(ImmersiveInputTest, WithoutABoardTypingStillWorks) {
  // Removes the factory that SetUp installed, before show() builds the region, so the region finds
  // no board to create.
  installHandwritingBoardFactory({});
  auto& n = sessionOn("apple", "苹果", "Ch2En");
  n.updateShowHandwritingBoard(true);
  show(n);
  EXPECT_EQ(board, nullptr);
  ASSERT_NE(ui.find("e2e_immersive_board_area"), nullptr);
  test::typeOver(ui.window, field(), "Apple");
  EXPECT_TRUE(n.acceptedAnswer());
  test::pressKey(ui.window, GDK_KEY_Return);  // the done key on an answered word changes nothing
  // The rating is still that of the typed answer, so Return did not submit it a second time.
  EXPECT_EQ(n.acceptedAnswer()->rating, FsrsRating::easy);
}

}  // namespace
}  // namespace vokra
