// The translate-sentence rows of the word-list screen over fake sources, reached through the menu with
// the speech switch on and driven by real clicks: the sentence with its marked word (upper-case tags
// too), the open box's prompt and score badge by score and core keywords, showing and hiding the answer,
// the AI referee's badge, a word without sentences, and which taps on an answer box do anything.

#include <gtest/gtest.h>

#include <map>

#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_list_page.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/loop.h"
#include "tests/support/test_capabilities.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/quiet_page_deps.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A list whose words carry a meaning text ("" for none).
class MeaningTextList : public test::FakeWordsSource {
 public:
  // `words` is read twice, first for the base class's spellings and then for the map, so it is not
  // moved from in between.
  explicit MeaningTextList(std::vector<std::pair<std::string, std::string>> words)
      : FakeWordsSource(WordListSourceKind::learning, spellsOf(words)), _meanings(words.begin(), words.end()) {}
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    auto page = co_await FakeWordsSource::getAPageOfWords(from, count);
    // Looking up a spelling that the map lacks adds an empty meaning instead of failing.
    for (auto& row : page.rows) row->word->meaningStr = _meanings[row->word->spell];
    co_return page;
  }

 private:
  static Strings spellsOf(const std::vector<std::pair<std::string, std::string>>& words) {
    Strings out;
    for (const auto& [spell, _] : words) out.push_back(spell);
    return out;
  }
  std::map<std::string, std::string> _meanings;
};

class TranslateRowScreen : public testing::Test {
 protected:
  // The keyword check reads the answer's pinyin.
  static void SetUpTestSuite() { test::useBundledPinyinReadings(); }
  void SetUp() override {
    ui.window.resize(560, 860);
    // Only "apple" and "plum" get sentences. "pear" and "kiwi" are left out on purpose by the
    // lookup in `open`, which then yields an empty list for them.
    sentences["apple"] = {SentenceVo{.english = "I like <B>apples</B>.", .chinese = "我喜欢吃<b>苹果</b>。"}};
    sentences["plum"] = {SentenceVo{.english = "A <b>plum</b> tree.", .chinese = "一棵<b>李子</b>树。"}};
  }
  void TearDown() override {
    // The picture has to be taken while the page is still in the window, so this comes before the
    // page is discarded.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    // Runs the main loop until nothing is pending, for two seconds at most, so that work queued by
    // this page does not spill into the next test.
    test::iterateUntil([] { return !g_main_context_pending(nullptr); }, 2s);
  }
  void open() {
    // The page receives the address of `extra`, so the arguments live in the fixture and not in
    // this function. TearDown deletes the page before the fixture's members go.
    extra = WordListPageArgs{.appBarTitle = "测试词表",
                             .wordsProvider = std::make_shared<MeaningTextList>(std::vector<std::pair<std::string, std::string>>{
                                 {"apple", "苹果"}, {"pear", "梨"}, {"plum", "李子"}, {"kiwi", ""}}),
                             .wordProgressProvider = progressProviderFor(WordListSourceKind::learning),
                             .bookMarkProvider = bookMarks};
    WordListPageOptions options;
    auto& d = options.deps;
    // The quiet defaults go in first, so that the recording and sentence functions assigned below
    // are the ones that stand.
    test::quietPageDeps(d);
    d.playWord = [this](const WordVo& w) -> Task<void> {
      played.push_back(w.spell);
      co_return;
    };
    d.playSentence = [this](std::string s) -> Task<void> {
      played.push_back(s);
      co_return;
    };
    // `operator[]` returns an empty vector for a word without an entry, which is how rows 1 and 3
    // come to have no sentences.
    d.loadSentences = [this](WordVo& w) -> Task<std::vector<SentenceVo>> { co_return sentences[w.spell]; };
    // Always picking index 0 makes the chosen sentence predictable.
    d.randomIndex = [](int) { return 0; };
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    // The words must be loaded before the menu choice, since the wait further down indexes
    // `words()[0]`.
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    test::runUntilComplete(page->state().handleMenuSelected("翻译例句"));
    screen.settle();
    // The menu task ending is not taken as proof that the first row has its sentence, so that is
    // awaited separately, and the screen settles once more to draw it.
    test::iterateUntil([&] { return page->state().words()[0]->practiceSentence.has_value(); }, 5s);
    screen.settle();
  }
  WordListRow& row(int index) {
    auto* r = dynamic_cast<WordListRow*>(page->listView().rowWidget(index));
    EXPECT_TRUE(r) << index;
    return *r;
  }
  Gtk::Widget* part(int index, const std::string& name) { return test::findWidget(row(index), name); }
  void click(int index, const std::string& name) {
    auto* target = part(index, name);
    // A failed ASSERT leaves this helper but not the calling test, so the message names the part
    // and the row.
    ASSERT_TRUE(target) << name << " of row " << index;
    screen.click(*target);
  }
  // Sets what the recogniser and the referee left on a row, as the judging does, and redraws.
  void attempt(int index, const std::string& said, int score, bool byAi = false) {
    // The fields are written straight into the row's state, so nothing is redrawn until `notify`.
    // `aiJudging` is not touched here; a test that needs it sets it before calling.
    auto& w = *page->state().words()[index];
    w.recognizedText = said;
    w.asrMatchScore = score;
    w.passedByAi = byAi;
    page->state().notify();
    screen.settle();
  }

  test::ScopedSpeechRecognition speech;
  test::DialogTestWindow ui;
  // The resting condition reads `page`, so the driver can settle only after `open` has created the
  // page.
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::map<std::string, std::vector<SentenceVo>> sentences;
  std::any extra;
  WordListPage* page = nullptr;
  Strings played;
};

TEST_F(TranslateRowScreen, TheSentenceEmphasisesItsMarkedWordAndOnlyTheCurrentRowHasAnAnswerBox) {
  open();
  ASSERT_EQ(page->state().getBookMarkUiPosition(), 0);
  auto* sentence = dynamic_cast<Gtk::Label*>(part(0, "e2e_translate_sentence"));
  ASSERT_TRUE(sentence);
  EXPECT_EQ(std::string(sentence->get_text()), "I like apples.");
  // `get_text` gives the plain sentence and `get_label` the markup behind it, so the emphasis can
  // be checked only in the latter.
  EXPECT_NE(std::string(sentence->get_label()).find("weight=\"ultrabold\""), std::string::npos)
      << "upper-case B tags still mark the word: " << sentence->get_label();
  EXPECT_EQ(test::labelText(row(0), "e2e_translate_spell"), "apple");
  EXPECT_TRUE(part(0, "e2e_word_audio_level_bar")) << "the live level under the current sentence";
  EXPECT_EQ(test::labelText(row(0), "e2e_translate_prompt"), "请说出例句翻译");
  EXPECT_TRUE(part(0, "e2e_translate_show_answer"));
  EXPECT_FALSE(part(0, "e2e_translate_score_green"));
  EXPECT_FALSE(part(0, "e2e_translate_score_orange"));
  // Another unanswered row: the sentence only, loaded for it.
  test::iterateUntil([&] { return part(2, "e2e_translate_sentence") != nullptr; }, 5s);
  EXPECT_EQ(test::labelText(row(2), "e2e_translate_sentence"), "A plum tree.");
  EXPECT_FALSE(part(2, "e2e_translate_open_box"));
  EXPECT_FALSE(part(2, "e2e_word_audio_level_bar"));
  // `open` does not clear `played`, so this list covers everything since the page was created: one
  // sound, for row 0.
  EXPECT_EQ(played, Strings{"apple"}) << "a sentence without a sound text plays the word";
  ui.snapshot("translate-row-open.png");
}

TEST_F(TranslateRowScreen, TheOpenBoxsScoreIsGreenOnlyAt60WithTheCoreKeywords) {
  open();
  // The first two answers both contain "苹果" and differ only in the score, 59 against 60, which
  // pins the limit. The third scores 90 without "苹果", so the score alone does not earn green.
  struct Case {
    const char* said;
    int score;
    const char* badge;
  } cases[] = {
      {"我吃苹果", 59, "e2e_translate_score_orange"},
      {"我吃苹果", 60, "e2e_translate_score_green"},
      {"我喜欢吃东西", 90, "e2e_translate_score_orange"},  // high, but the keyword is missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.score) + " " + c.said);
    attempt(0, c.said, c.score);
    EXPECT_EQ(test::labelText(row(0), "e2e_translate_utterance"), c.said);
    auto* badge = part(0, c.badge);
    ASSERT_TRUE(badge);
    EXPECT_EQ(test::labelText(*badge, "e2e_translate_score_text"), std::to_string(c.score));
  }
  // Set before `attempt`, whose `notify` draws both changes together. A 70 with "苹果" would be
  // green by the cases above, so the missing green badge shows that the judging badge took its
  // place.
  page->state().words()[0]->aiJudging = true;
  attempt(0, "我吃苹果", 70);
  EXPECT_TRUE(part(0, "e2e_word_ai_judging")) << "the referee's badge replaces the score";
  EXPECT_FALSE(part(0, "e2e_translate_score_green"));
}

TEST_F(TranslateRowScreen, ShowingTheAnswerGivesTheGreenReferenceAndHidingItDrillsTheSentenceAfresh) {
  open();
  // A 59 is orange in an open box, which makes the green badge after the click the effect of
  // passing and not of the score.
  attempt(0, "我吃苹果", 59);
  click(0, "e2e_translate_show_answer");
  EXPECT_TRUE(page->state().words()[0]->sentencePassed);
  ASSERT_TRUE(part(0, "e2e_translate_passed_box"));
  EXPECT_EQ(test::labelText(row(0), "e2e_translate_reference"), "我喜欢吃苹果。");
  EXPECT_TRUE(part(0, "e2e_translate_score_green")) << "any score is green once passed";
  ui.snapshot("translate-row-passed.png");
  // The same answer and score again, now with `passedByAi` set, so the badge is the one thing that
  // changes.
  attempt(0, "我吃苹果", 59, true);
  EXPECT_EQ(test::labelText(row(0), "e2e_translate_ai_text"), "AI判定");
  EXPECT_FALSE(part(0, "e2e_translate_score_green")) << "the AI badge stands instead of the score";
  // Opening the page has already played "apple". Without clearing, the wait below would end at
  // once on that old entry.
  played.clear();
  click(0, "e2e_translate_hide_answer");
  test::iterateUntil([&] { return !played.empty(); }, 5s);
  EXPECT_FALSE(page->state().words()[0]->sentencePassed);
  // Hiding the answer drops the recognised text as well as the passed flag, which is why the
  // prompt is back in the box.
  EXPECT_FALSE(page->state().words()[0]->recognizedText);
  EXPECT_TRUE(part(0, "e2e_translate_prompt"));
  EXPECT_EQ(played, Strings{"apple"}) << "pressed again with its sound";
}

TEST_F(TranslateRowScreen, AWordWithoutSentencesSaysSoAndItsPassedBoxShowsTheMeaningOrPassed) {
  open();
  test::iterateUntil([&] { return part(1, "e2e_translate_no_sentence") != nullptr; }, 5s);
  EXPECT_EQ(test::labelText(row(1), "e2e_translate_no_sentence"), "（暂无例句）");
  // The show-answer button sits in the current row's open box, so the row has to be made current
  // by a tap on its sentence pane first.
  click(1, "e2e_translate_sentence_pane");
  ASSERT_EQ(page->state().getBookMarkUiPosition(), 1);
  click(1, "e2e_translate_show_answer");
  // "pear" has no sentence but has a meaning, which stands in as the reference. "kiwi" has
  // neither, so row 3 below falls back to a fixed text.
  EXPECT_EQ(test::labelText(row(1), "e2e_translate_reference"), "梨");
  click(3, "e2e_translate_sentence_pane");
  ASSERT_EQ(page->state().getBookMarkUiPosition(), 3);
  click(3, "e2e_translate_show_answer");
  EXPECT_EQ(test::labelText(row(3), "e2e_translate_reference"), "已通过") << "no meaning text either";
}

TEST_F(TranslateRowScreen, ATapOnTheCurrentRowsAnswerBoxDoesNothingButOnAnotherAnsweredRowItMakesItCurrent) {
  open();
  // Drops the sound from opening the page, so that an empty list below means the tap itself played
  // nothing.
  played.clear();
  ASSERT_TRUE(part(0, "e2e_translate_prompt"));
  click(0, "e2e_translate_answer_pane");
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 0);
  EXPECT_TRUE(played.empty());
  // Row 0's answer shown, then another row made current: row 0 keeps its passed box.
  click(0, "e2e_translate_show_answer");
  // Moves the current position to row 2. The answered row 0 is then no longer current, which is
  // the second situation to be tested.
  click(2, "e2e_translate_sentence_pane");
  ASSERT_EQ(page->state().getBookMarkUiPosition(), 2);
  ASSERT_TRUE(part(0, "e2e_translate_passed_box"));
  ASSERT_TRUE(part(0, "e2e_translate_reference"));
  // The same pane as in the first click of this test. Then the position stayed at 0; now it goes
  // from 2 back to 0, so what counts is whether the row is current.
  click(0, "e2e_translate_answer_pane");
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 0);
}

}  // namespace
}  // namespace vokra
