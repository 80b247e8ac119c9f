// The rows' handlers of the word-list screen over fake sources and a recording audio: revealing the
// answer of the row left in each mode (bracketed meaning parts, the case of a typed spelling), the
// bookmark saved with the order in force, the sounds of a press, hints, and a typed spelling that
// moves on.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/logger.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/test_capabilities.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;
using Mode = WordListStudyMode;
using Strings = std::vector<std::string>;

// Runs what is ready on the main loop, without waiting for anything timed.
void drainLoop() {
  // The cap keeps a source that keeps re-arming itself from hanging the test, and FALSE makes each
  // turn return at once instead of sleeping when nothing is ready.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// Each test opens a list, sets `studyMode` on the state directly, drives the rows' handlers and
// reads back `played`, `asr` and `bookMarks`. A test that opens more than once disposes the state
// first, because TearDown sees just the last one. That last one may then be disposed twice, so
// dispose() has to bear a second call.
class WordListActionsTest : public testing::Test {
 protected:
  void TearDown() override {
    // Dispose comes before the drain, so whatever is still queued runs while the members captured
    // through `this` are alive.
    if (state) state->dispose();
    drainLoop();
  }

  // The reference returned belongs to `state`, which the next open() replaces, so don't use it
  // after that.
  WordListPageState& open(Strings spells, Kind kind = Kind::learning) {
    source = std::make_shared<FakeWordsSource>(kind, std::move(spells));
    WordListPageDeps deps;
    deps.scheduler = &scheduler;
    deps.go = [](const std::string&, std::any) {};
    deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    deps.stopAudioSession = []() -> Task<void> { co_return; };
    // The "~" tells this sound from `playWord` in the shared list: "~apple" came through here,
    // "apple" through the call below.
    deps.playWordSound = [this](const WordVo& w) { played.push_back("~" + w.spell); };
    deps.playWord = [this](const WordVo& w) -> Task<void> {
      played.push_back(w.spell);
      co_return;
    };
    deps.playSentence = [this](std::string s) -> Task<void> {
      played.push_back("sentence " + s);
      co_return;
    };
    deps.pauseRecognition = []() -> Task<void> { co_return; };
    // The three recognition calls write to one list, so a test can check their order as well as
    // their presence.
    deps.stopAsr = [this]() -> Task<void> {
      asr.push_back("stop");
      co_return;
    };
    deps.updateAsrLanguage = [this](AsrLanguage l) -> Task<void> {
      asr.push_back(std::string("lang ") + asrLanguageCode(l));
      co_return;
    };
    deps.startAsr = [this](AsrLanguage l, std::vector<std::string>) -> Task<void> {
      asr.push_back(std::string("start ") + asrLanguageCode(l));
      co_return;
    };
    deps.recognizesSpeech = [] { return true; };
    deps.controller.prefetchSounds = [](Strings) {};
    state = WordListPageState::create(std::move(deps));
    // `extra` is a local passed by address; that works because runUntilComplete doesn't return
    // before the load has ended.
    std::any extra = WordListPageArgs{.wordsProvider = source,
                                      .wordProgressProvider = progressProviderFor(kind),
                                      .bookMarkProvider = bookMarks};
    runUntilComplete(state->initAndLoadData(&extra, view));
    view->frame();
    return *state;
  }
  // Waits for the handler's own task only. The bookmark's save can finish later, which is why
  // tests that read it wait with iterateUntil.
  void press(int index, bool play = true) {
    runUntilComplete(state->onWordPressed(state->words()[index], index, play));
  }
  WordRow row(int index) { return state->words()[index]; }

  ManualScheduler scheduler;
  ScopedSpeechRecognition speech;
  std::shared_ptr<FakeWordsSource> source;
  // Belongs to the fixture and not to open(), so a second open() finds what the first one saved,
  // and a test can put in another provider beforehand.
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListPageState> state;
  Strings played, asr;
};

TEST_F(WordListActionsTest, LeavingASpeakChineseRowRevealsTheUnmatchedPartsButNotABracketedOne) {
  auto& s = open({"apple", "pear"});
  s.studyMode = Mode::speakChinese;
  press(0);
  auto& w = *row(0);
  // A part's address is {item, part}, both from 0. The first item is split at a half-width
  // semicolon and the second at a full-width one, so both separators are covered.
  w.word->meaningItems = std::vector<MeaningItemVo>{{.ciXing = "n.", .meaning = "苹果;苹果树"},
                                                    {.ciXing = "v.", .meaning = "采摘；（口语用法）"},
                                                    {.ciXing = "adj.", .meaning = "苹果色的"}};
  // Marks 苹果 {0, 0} and 苹果色的 {2, 0} as already said, which leaves 苹果树 {0, 1}, 采摘 {1, 0} and the
  // bracketed {1, 1}.
  w.matchedMeaningParts = {{0, 0}, {2, 0}};
  press(1);
  // {1, 1} is absent because the whole part stands in brackets; the matched parts aren't listed as
  // revealed either.
  EXPECT_EQ(w.revealedMeaningParts, (std::vector<MeaningPartAddress>{{0, 1}, {1, 0}}));
  EXPECT_TRUE(w.meaningsRevealed);
  // Recognition restarts in Chinese after each press.
  EXPECT_EQ(asr.back(), "start zh-CN");
  // Counting back from the final start, the stop is two entries earlier, with one call between
  // them.
  EXPECT_EQ(asr[asr.size() - 3], "stop");
}

TEST_F(WordListActionsTest, LeavingADictationRowKeepsARightSpellingInAnyCaseAndWritesAWrongOne) {
  struct Case {
    const char* name;
    const char* typed;
    const char* after;
    bool revealed;
  };
  // "APPLE" equals the word when case is ignored, so it stays as typed and nothing is revealed.
  // "aple" and the empty text both count as wrong and are overwritten with "apple".
  for (const Case& c : {Case{"other case", "APPLE", "APPLE", false}, Case{"misspelt", "aple", "apple", true},
                        Case{"empty", "", "apple", true}}) {
    SCOPED_TRACE(c.name);
    auto& s = open({"apple", "pear", "plum"});
    s.studyMode = Mode::dictation;
    press(0);
    row(0)->spellController().setText(c.typed);
    press(1);
    EXPECT_EQ(row(0)->spellController().text(), c.after);
    EXPECT_EQ(row(0)->answerRevealed, c.revealed);
    // The pressed row starts afresh and takes the focus after the frame.
    EXPECT_EQ(row(1)->spellController().text(), "");
    bool focused = false;
    // Subscribed before frame(), because the focus is asked for during it and a later listener
    // would miss the request.
    auto sub = row(1)->focusNode().onRequest([&] { focused = true; });
    view->frame();
    EXPECT_TRUE(focused);
    state->dispose();
  }
}

TEST_F(WordListActionsTest, AHintStopsAtTheSpellingsLengthOnlyWhereTheSpellingIsTheAnswer) {
  // Seven hints are asked for on a five-letter word: 5 shows the cap, 7 shows there is none, and 0
  // shows a mode that ignores hints. Only the first entry names std::pair; the others take their
  // type from it.
  for (auto [mode, expected] : {std::pair{Mode::dictation, 5}, {Mode::dictationHandwriting, 5},
                                {Mode::speakEnglish, 5}, {Mode::speakChinese, 7}, {Mode::list, 0},
                                {Mode::hideEnglish, 0}}) {
    SCOPED_TRACE(nameOf(mode));
    auto& s = open({"apple"});
    s.studyMode = mode;
    for (int i = 0; i < 7; ++i) s.giveALittleHint(row(0));
    EXPECT_EQ(row(0)->hintLetterCount, expected);
    s.clearHint(row(0));
    EXPECT_EQ(row(0)->hintLetterCount, 0);
    state->dispose();
  }
}

TEST_F(WordListActionsTest, APressSavesTheBookmarkWithTheOrderInForceAndTheListReopensInIt) {
  auto& s = open({"apple", "banana", "cherry"});
  s.currentSortAlg = WordSortAlg::alphabetical;
  press(2);
  // The save isn't part of what press() waits for, so the loop has to turn until it arrives.
  iterateUntil([&] { return !bookMarks->saves.empty(); }, std::chrono::seconds(2));
  ASSERT_FALSE(bookMarks->saves.empty());
  const auto& saved = bookMarks->saves.back();
  EXPECT_EQ(saved.position, 2);
  EXPECT_EQ(saved.spell, "cherry");
  // The order is stored as text, not as the enum's value.
  EXPECT_EQ(saved.sortAlg, "ALPHABETICAL");
  EXPECT_EQ(s.getBookMarkUiPosition(), 2);
  state->dispose();

  // No order is set this time, so the alphabetical one can only come from the saved bookmark.
  auto& reopened = open({"apple", "banana", "cherry"});
  EXPECT_EQ(reopened.currentSortAlg, WordSortAlg::alphabetical);
  EXPECT_EQ(reopened.getBookMarkUiPosition(), 2);
}

TEST_F(WordListActionsTest, ARefusedSaveIsLoggedAndTheBookmarkStaysMoved) {
  struct Refusing : MemoryBookMarks {
    Task<bool> saveBookMark(BookMarkVo) override { co_return false; }
  };
  // Must come before open(), which hands the pointer to the page.
  bookMarks = std::make_shared<Refusing>();
  auto& s = open({"apple", "pear"});
  std::vector<std::string> lines;
  auto sink = appLogger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::error) lines.push_back(e.message);
  });
  press(1);
  iterateUntil([&] { return !lines.empty(); }, std::chrono::seconds(2));
  // Searches the lines instead of comparing the whole list, so another error logged meanwhile
  // doesn't fail the test.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "书签保存失败: pear, position: 1"), lines.end());
  // A refused save doesn't roll the row back: the screen stays on 1 although nothing was stored.
  EXPECT_EQ(s.getBookMarkUiPosition(), 1);
}

TEST_F(WordListActionsTest, TheSoundsOfAPressFollowTheMode) {
  struct Case {
    Mode mode;
    Strings secondTap;  // on the current row
    Strings leaving;    // moving to row 1 with the current row unanswered
  };
  // In list and hideChinese the row arrived at is spoken ("pear"), while speakEnglish and
  // dictation speak the row left unanswered ("apple"). hideEnglish stays silent, since the sound
  // would give the answer away.
  for (const Case& c : {Case{Mode::list, {"apple"}, {"pear"}}, Case{Mode::hideEnglish, {}, {}},
                        Case{Mode::hideChinese, {"apple"}, {"pear"}}, Case{Mode::speakEnglish, {}, {"apple"}},
                        Case{Mode::dictation, {}, {"apple"}}}) {
    SCOPED_TRACE(nameOf(c.mode));
    auto& s = open({"apple", "pear"});
    s.studyMode = c.mode;
    press(0);
    played.clear();
    s.handleWordTap(row(0), 0);
    drainLoop();
    EXPECT_EQ(played, c.secondTap);
    played.clear();
    s.handleWordTap(row(1), 1);
    // Waits on the bookmark and not on `played`, which rightly stays empty in hideEnglish.
    iterateUntil([&] { return s.getBookMarkUiPosition() == 1; }, std::chrono::seconds(1));
    EXPECT_EQ(played, c.leaving);
    state->dispose();
  }
}

TEST_F(WordListActionsTest, TheRightSpellingMovesOnAfterTheFrameAndTheLastRowReplaysItsWord) {
  auto& s = open({"apple", "pear"});
  s.studyMode = Mode::dictation;
  // Pressed without sound; the frame after it uses up the press's own after-frame work, so the
  // next frame() belongs to the spelling alone.
  press(0, false);
  view->frame();
  s.onSpellChanged(row(0), 0, "Apple");
  EXPECT_EQ(s.getBookMarkUiPosition(), 0) << "moves only after the frame";
  view->frame();
  iterateUntil([&] { return s.getBookMarkUiPosition() == 1; }, std::chrono::seconds(1));
  EXPECT_EQ(s.getBookMarkUiPosition(), 1);
  played.clear();
  // Row 1 is the last, so there is nowhere to move: the bookmark stays and the word is replayed
  // through `playWordSound`.
  s.onSpellChanged(row(1), 1, "pear");
  view->frame();
  drainLoop();
  EXPECT_EQ(s.getBookMarkUiPosition(), 1);
  EXPECT_EQ(played, Strings{"~pear"});
}

TEST_F(WordListActionsTest, TheHideModesToggleTheirAnswerAndHideEnglishSpeaksWhenShown) {
  auto& s = open({"apple", "pear"});
  s.studyMode = Mode::hideEnglish;
  press(0);
  played.clear();
  s.onToggleAnswer(row(0), 0);
  EXPECT_TRUE(row(0)->answerVisible);
  // Only showing the answer speaks; `played` was cleared after the press, so this one entry comes
  // from the toggle.
  EXPECT_EQ(played, Strings{"~apple"});
  s.onToggleAnswer(row(0), 0);
  EXPECT_FALSE(row(0)->answerVisible);
  // On another row the toggle also makes it current.
  s.onToggleAnswer(row(1), 1);
  iterateUntil([&] { return s.getBookMarkUiPosition() == 1; }, std::chrono::seconds(1));
  EXPECT_TRUE(row(1)->answerVisible);
  EXPECT_EQ(s.getBookMarkUiPosition(), 1);
}

}  // namespace
}  // namespace vokra::test
