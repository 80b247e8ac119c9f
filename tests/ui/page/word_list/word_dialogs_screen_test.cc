// The add-word and edit-meaning dialogs on screen, driven by typed keys and clicks: an unknown word
// reveals the meaning fields and is created with its two-line meaning, a known word goes straight in,
// and the meaning editor takes typed text, offers "恢复默认" while it differs, and closes on saving.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/word_list/word_dialogs.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/word_dialog_fakes.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::meaningVo;

// Runs the real dialogs in a test window over a fake word domain and a recording modifier. The
// tests type and click, then read what reached the modifier. `added` counts the runs of the
// callback that the add-word dialog gets, and serves as the signal that a submission has finished.
class WordDialogsScreen : public testing::Test {
 protected:
  void SetUp() override {
    // The toast receiver is shared by the whole process, so it is installed for each test and
    // taken out again in TearDown.
    ToastUtil::install(toasts);
    // Typed keys go to the window with the focus, so it is given the focus before a dialog opens.
    test::focusWindow(w.window);
  }
  bool focused(const std::string& name) { return test::holdsFocus(w.window, screen.named(name)); }
  void TearDown() override {
    if (HasFailure()) w.snapshot(std::string("word_dialogs_") + name() + ".png");
    ToastUtil::install(nullptr);
  }
  // Used in the picture's file name, so failures of different tests do not overwrite each other.
  static std::string name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  test::DialogTestWindow w;
  test::ScreenDriver screen{w.window};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  test::RecordingModifier modifier;
  test::FakeWordDomain domain;
  int added = 0;
};

TEST_F(WordDialogsScreen, AnUnknownWordIsTypedGivenAMeaningAndCreated) {
  auto state = AddWordDialog::open(modifier, [this]() -> Task<void> {
    ++added;
    co_return;
  }, domain.deps());
  ASSERT_NE(state, nullptr);
  w.settle();
  ASSERT_NE(w.find("e2e_add_word_dialog"), nullptr);
  EXPECT_EQ(w.find("add_word_meaning_fields"), nullptr);
  EXPECT_TRUE(focused("add_word_spell"));

  // The spelling is typed with spaces at both ends and three in the middle. It is imported as "ice
  // cream": the ends trimmed and the inner run reduced to one space.
  test::typeKeys(w.window, " ice   cream ");
  test::pressKey(w.window, GDK_KEY_Return);
  // The word is not in `domain.known`, so the first Enter does not add it but brings up the
  // meaning fields once the lookup is over.
  ASSERT_TRUE(test::waitFor([&] { return w.find("add_word_meaning_fields") != nullptr; }));
  w.settle();
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("add_word_submit")).get_label(), "加入词表");
  // The focus has moved to the meaning field by itself, and the typing below relies on that, as no
  // click comes before it.
  EXPECT_TRUE(focused("add_word_meaning"));
  EXPECT_EQ(dynamic_cast<Gtk::ComboBoxText&>(screen.named("add_word_pos")).get_active_text(), "n.");

  test::typeKeys(w.window, "冰淇淋");
  // In the meaning field Enter starts a new line and does not submit. The two lines are imported
  // as one meaning joined by ";".
  test::pressKey(w.window, GDK_KEY_Return);
  test::typeKeys(w.window, "雪糕");
  w.settle();
  w.snapshot("add_word_dialog_meaning.png");
  test::clickOn(w.window, screen.named("add_word_submit"));
  // The callback runs after the import, so a count of 1 means the recorded items can be read.
  ASSERT_TRUE(test::waitFor([&] { return added == 1; }));
  w.settle();
  EXPECT_EQ(w.find("e2e_add_word_dialog"), nullptr);
  ASSERT_EQ(modifier.imported.size(), 1u);
  EXPECT_EQ(modifier.imported[0].spell, std::optional<std::string>("ice cream"));
  EXPECT_EQ(modifier.imported[0].meaning, "冰淇淋;雪糕");
  EXPECT_EQ(modifier.imported[0].ciXing, "n.");
}

TEST_F(WordDialogsScreen, AKnownWordGoesInOnEnterAndNoPartOfSpeechCanBeChosen) {
  // Maps the spelling to a word id. The known word is added by that id, "w_apple", and not by its
  // spelling.
  domain.known["apple"] = "w_apple";
  AddWordDialog::open(modifier, [this]() -> Task<void> {
    ++added;
    co_return;
  }, domain.deps());
  w.settle();
  test::typeKeys(w.window, "apple");
  test::pressKey(w.window, GDK_KEY_Return);
  ASSERT_TRUE(test::waitFor([&] { return added == 1; }));
  w.settle();
  EXPECT_EQ(w.find("e2e_add_word_dialog"), nullptr);
  EXPECT_EQ(modifier.added, std::vector<std::string>{"w_apple"});

  // The second dialog shares the modifier and the counter with the first, so `added` goes on to 2.
  // `imported` holds one item, because the known word went into `modifier.added`.
  AddWordDialog::open(modifier, [this]() -> Task<void> {
    ++added;
    co_return;
  }, domain.deps());
  w.settle();
  test::typeKeys(w.window, "zorb");
  // Submits with the button this time; the first look-up in this test was started with Enter.
  test::clickOn(w.window, screen.named("add_word_submit"));
  ASSERT_TRUE(test::waitFor([&] { return w.find("add_word_meaning_fields") != nullptr; }));
  test::typeKeys(w.window, "球");
  screen.named("add_word_pos").grab_focus();
  test::pressKey(w.window, GDK_KEY_End);  // the last entry, "无"
  EXPECT_EQ(dynamic_cast<Gtk::ComboBoxText&>(screen.named("add_word_pos")).get_active_text(), "无");
  test::clickOn(w.window, screen.named("add_word_submit"));
  ASSERT_TRUE(test::waitFor([&] { return added == 2; }));
  ASSERT_EQ(modifier.imported.size(), 1u);
  // "无" is only the label of the choice. What gets stored is an empty part of speech.
  EXPECT_EQ(modifier.imported[0].ciXing, "");
  EXPECT_EQ(modifier.imported[0].meaning, "球");
}

TEST_F(WordDialogsScreen, TheMeaningEditorTakesTypedTextRestoresAndSaves) {
  // The word below carries two meanings, while the domain's entry for "w1" has just "跑". They
  // differ, so the restore button is there from the start.
  domain.common["w1"] = {meaningVo("d1", "n.", "跑")};
  domain.reloaded["w1"] = {meaningVo("d1", "n.", "跑")};
  auto word = std::make_shared<WordVo>();
  word->id = "w1";
  word->spell = "run";
  word->meaningItems = std::vector<MeaningItemVo>{meaningVo("0123456789abcdef", "n.", "跑步"),
                                                  meaningVo("0123456789abcdeg", "interjection", "喂")};
  int saved = 0;
  auto state = EditMeaningDialog::open(word, modifier, [&] { ++saved; }, domain.deps());
  ASSERT_NE(state, nullptr);
  w.settle();
  ASSERT_NE(w.find("e2e_edit_meaning_dialog"), nullptr);
  EXPECT_TRUE(w.showsText("编辑释义: run"));
  EXPECT_EQ(w.find("edit_meaning_spell"), nullptr);  // not the learner's own word
  // "interjection" is shown in a free text entry on the second card, with the word's own text kept
  // as it is.
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("edit_meaning_free_1")).get_text(), "interjection");
  EXPECT_NE(w.find("edit_meaning_restore"), nullptr);
  w.snapshot("edit_meaning_dialog.png");

  test::clickOn(w.window, screen.named("edit_meaning_restore"));
  // Restoring runs asynchronously, and its toast is the sign that it has finished.
  ASSERT_TRUE(test::waitFor([&] { return !toasts->texts(ToastType::info).empty(); }));
  w.settle();
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"已恢复默认释义"});
  EXPECT_NE(w.find("e2e_edit_meaning_dialog"), nullptr);
  // The meanings now equal the default ones, so there is nothing to restore and the button is
  // gone. The second card went too, since the default has one meaning.
  EXPECT_EQ(w.find("edit_meaning_restore"), nullptr);
  EXPECT_EQ(w.find("edit_meaning_card_1"), nullptr);

  auto& text = dynamic_cast<Gtk::TextView&>(screen.named("edit_meaning_text_0"));
  test::clickOn(w.window, text);
  // Moves the cursor behind "跑" wherever the click put it, so that Enter adds a line after the
  // word and does not split it.
  test::pressKey(w.window, GDK_KEY_End);
  test::pressKey(w.window, GDK_KEY_Return);
  test::typeKeys(w.window, "奔跑");
  // The text differs from the default again, and the button comes back without a save.
  ASSERT_TRUE(test::waitFor([&] { return w.find("edit_meaning_restore") != nullptr; }));
  test::clickOn(w.window, screen.named("edit_meaning_add"));
  w.settle();
  ASSERT_NE(w.find("edit_meaning_card_1"), nullptr);
  test::clickOn(w.window, screen.named("edit_meaning_text_1"));
  test::typeKeys(w.window, "经营");
  w.settle();
  w.snapshot("edit_meaning_dialog_typed.png");
  test::clickOn(w.window, screen.named("edit_meaning_save"));
  ASSERT_TRUE(test::waitFor([&] { return saved == 1; }));
  w.settle();
  EXPECT_EQ(w.find("e2e_edit_meaning_dialog"), nullptr);
  ASSERT_EQ(modifier.updates.size(), 1u);
  const auto& items = modifier.updates[0].second;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ciXing, "n.");
  // The two lines of the first card are joined by the full-width "；", unlike the ";" that the
  // add-word dialog puts between lines.
  EXPECT_EQ(items[0].meanings, "跑；奔跑");
  // No part of speech was chosen for the added card; "v." is what it starts with here, next to a
  // card that has "n.".
  EXPECT_EQ(items[1].ciXing, "v.");
  EXPECT_EQ(items[1].meanings, "经营");
  EXPECT_EQ(domain.sounds, 1);
  // The word object passed in is updated as well. Its short text puts "; " between the cards,
  // while "；" stays inside a card.
  EXPECT_EQ(word->shortDesc, std::optional<std::string>("n. 跑；奔跑; v. 经营"));
}

}  // namespace
}  // namespace vokra
