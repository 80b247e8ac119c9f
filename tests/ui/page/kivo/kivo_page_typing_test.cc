// Typing on the study page with the parts the app installs, through key presses and clicks sent to
// the window: what a learner types stays in the field while the page rebuilds around it (a focus
// change rebuilds it after the frame), the full-screen field adds each key to what was typed, and the
// full-screen writing of each word step opens the board of its task.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/kivo_page_parts.h"
#include "app/services/study/study_config.h"
#include "tests/support/meaning_items.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

class KivoPageTypingTest : public test::KivoUiFixture {
 protected:
  void SetUp() override {
    KivoUiFixture::SetUp();
    installKivoPageParts();
    regions.answer = kivoPageRegions().answer;
    regions.immersive = kivoPageRegions().immersive;
  }
  // The page on "apple" (n. 苹果) at `step`, answered by writing, with the window's keyboard focus.
  void openOn(const std::string& step) {
    stepOverride = ThreeGroupConfig{.check = step, .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto r = wordResult("apple", 0, true, {"pear", "plum"});
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", "苹果")};
    source.script.push_back(ok(std::move(r)));
    open();  // a session of its own for each page
    openPage();
    ASSERT_EQ(notifier->state().answerMode, AnswerMode::write);
    test::focusWindow(ui.window);
    settle();
  }
  Gtk::Entry* entry(const std::string& name) { return dynamic_cast<Gtk::Entry*>(find(name)); }
  void type(const std::string& text) {
    test::typeKeys(ui.window, text);
    settle();  // the rebuilds the keys caused
  }
  void click(Gtk::Widget& target) {
    test::clickOn(ui.window, target);
    settle();
  }
};

TEST_F(KivoPageTypingTest, TypedKeysStayInTheWritePageFieldWhileThePageRebuilds) {
  for (const char* step : {"En2Ch", "Ch2En"}) {
    SCOPED_TRACE(step);
    closePage();
    ASSERT_NO_FATAL_FAILURE(openOn(step));
    Gtk::Entry* field = entry("kivo_typing_input");
    ASSERT_NE(field, nullptr);
    const bool focusedBefore = test::holdsFocus(ui.window, *field);  // the field of a learner who last typed takes it itself
    ASSERT_NO_FATAL_FAILURE(click(*field));
    ASSERT_TRUE(test::holdsFocus(ui.window, *field)) << "the click gives the field the focus";
    ASSERT_NO_FATAL_FAILURE(type("ap"));
    if (!focusedBefore) EXPECT_EQ(page->state().lastRebuildTrigger(), "focus-change") << "the focus change rebuilt the page";
    page->state().updateUI({}, "test");
    settle();
    ASSERT_NO_FATAL_FAILURE(type("pl"));
    EXPECT_EQ(entry("kivo_typing_input"), field) << "the rebuilds keep the field itself";
    EXPECT_TRUE(test::holdsFocus(ui.window, *field));
    EXPECT_EQ(field->get_text(), "appl") << "no key was lost to a rebuild and none replaced a selection";
    EXPECT_EQ(notifier->meaningController().text(), "appl");
    EXPECT_FALSE(notifier->state().hasFinishedAnswering);
  }
  // The last letter of the spelling answers the Ch2En step.
  ASSERT_NO_FATAL_FAILURE(type("e"));
  EXPECT_TRUE(pumpUntil([&] { return notifier->state().hasFinishedAnswering && notifier->state().isScorePassed; }));
}

TEST_F(KivoPageTypingTest, TheFullScreenFieldAddsEachKeyToWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(openOn("Ch2En"));
  ASSERT_NO_FATAL_FAILURE(click(*find("e2e_study_write_fullscreen")));
  ASSERT_TRUE(pumpUntil([&] { return page->state().currentLayout() == "immersive_mode"; }));
  settle();
  Gtk::Entry* field = entry("e2e_immersive_field");
  ASSERT_NE(field, nullptr);
  ASSERT_NO_FATAL_FAILURE(click(*field));
  ASSERT_TRUE(test::holdsFocus(ui.window, *field));
  EXPECT_TRUE(StudyConfig::fromCurrentUser().preferKeyboardInSpelling) << "the next fields take the focus by themselves";
  for (const char* key : {"a", "p", "p", "l"}) ASSERT_NO_FATAL_FAILURE(type(key));
  page->state().updateUI({}, "test");
  settle();
  EXPECT_EQ(field->get_text(), "appl") << "each key adds to the text instead of replacing a selection of it";
  EXPECT_TRUE(test::holdsFocus(ui.window, *field));
  ASSERT_NO_FATAL_FAILURE(type("e"));
  EXPECT_TRUE(pumpUntil([&] { return notifier->state().hasFinishedAnswering && notifier->state().isScorePassed; }))
      << "the typed spelling answers the step";
}

TEST_F(KivoPageTypingTest, FullScreenWritingOpensTheBoardOfTheStepsTask) {
  struct Case {
    const char* step;
    bool dictation;
    const char* prompt;
    const char* subject;  // the meaning of En2Ch never shows: it is the answer
  };
  for (const Case& c : {Case{"En2Ch", true, "请写出中文释义：", "apple"}, Case{"Ch2En", false, "请拼写单词：", "n. 苹果；"}}) {
    SCOPED_TRACE(c.step);
    closePage();
    ASSERT_NO_FATAL_FAILURE(openOn(c.step));
    ASSERT_NO_FATAL_FAILURE(click(*find("e2e_study_write_fullscreen")));
    ASSERT_TRUE(pumpUntil([&] { return page->state().currentLayout() == "immersive_mode"; }));
    settle();
    EXPECT_TRUE(notifier->state().showHandwritingBoard);
    EXPECT_EQ(notifier->state().isChineseDictation, c.dictation);
    EXPECT_EQ(textOf("e2e_immersive_prompt"), c.prompt);
    EXPECT_EQ(textOf("e2e_immersive_subject"), c.subject);
    snapshot(std::string("kivo_page_fullscreen_") + c.step + ".png");
  }
}

}  // namespace
}  // namespace vokra
