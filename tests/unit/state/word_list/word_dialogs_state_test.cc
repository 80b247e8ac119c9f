// The add-word and edit-meaning dialogs' logic over an in-memory list and word domain: the two
// stages of adding, the spelling rule and meaning folding, the editors built from a word, the
// difference from the default meanings, saving with respelling, and restoring.

#include <gtest/gtest.h>

#include <regex>

#include "app/state/word_list/add_word_state.h"
#include "app/state/word_list/edit_meaning_state.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/word_dialog_fakes.h"

namespace vokra {
namespace {

using test::meaningVo;
using test::runUntilComplete;

// Both dialogs are built over the same modifier, domain, toasts and events. The fakes' accept
// flags decide whether the list takes a change, and events keeps the order in which the dialogs
// call back.
class WordDialogsTest : public testing::Test {
 protected:
  // The toast sink is global to the process, so it is set for each test and taken out again in
  // TearDown; otherwise later tests would report into this test's recorder.
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override { ToastUtil::install(nullptr); }

  // The added callback writes down whether the dialog is still shown at that moment, which is how
  // the tests tell closing before adding from closing after it.
  std::shared_ptr<AddWordState> addDialog() {
    auto s = std::make_shared<AddWordState>(
        modifier, domain.deps(),
        [this]() -> Task<void> {
          events.push_back(std::string("added, shown=") + (adder && adder->isShown() ? "1" : "0"));
          co_return;
        },
        [this] { events.push_back("closed"); });
    // A plain pointer, because the callback is made before the dialog exists and an owning one
    // would make the dialog keep itself alive. The test holds the dialog, and each new call points
    // this at the newest one.
    adder = s.get();
    return s;
  }
  std::shared_ptr<EditMeaningState> editDialog(std::shared_ptr<WordVo> w) {
    auto s = std::make_shared<EditMeaningState>(
        std::move(w), modifier, domain.deps(), [this] { events.push_back("saved"); },
        [this] { events.push_back("closed"); });
    // The editors are built by load, so it is run to its end before a test touches them.
    runUntilComplete(s->load());
    return s;
  }
  static std::shared_ptr<WordVo> word(std::string id, std::string spell, std::vector<MeaningItemVo> meanings) {
    auto w = std::make_shared<WordVo>();
    w->id = std::move(id);
    w->spell = std::move(spell);
    w->meaningItems = std::move(meanings);
    return w;
  }
  // Returns all error toasts recorded so far, oldest first. Tests that cause several errors look
  // at back() or clear the recorder between steps.
  std::vector<std::string> errors() const { return toasts->texts(ToastType::error); }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  test::RecordingModifier modifier;
  test::FakeWordDomain domain;
  std::vector<std::string> events;
  AddWordState* adder = nullptr;
};

TEST_F(WordDialogsTest, AKnownWordWithSurroundingBlanksIsAddedAtOnceAndTheDialogClosesFirst) {
  domain.known["apple"] = "w_apple";
  auto s = addDialog();
  // The blanks and the tab must be gone before the lookup, since the domain knows the word only as
  // "apple".
  s->spelling = "  apple \t";
  runUntilComplete(s->submit());
  EXPECT_EQ(modifier.added, std::vector<std::string>{"w_apple"});
  EXPECT_FALSE(s->needsMeaning());
  EXPECT_EQ(events, (std::vector<std::string>{"closed", "added, shown=0"}));
  EXPECT_FALSE(s->working());
}

TEST_F(WordDialogsTest, AKnownWordTheSourceRefusesKeepsTheDialogOpen) {
  domain.known["apple"] = "w_apple";
  // A refusal by the list gives an error toast and nothing else: no callback runs, and the label
  // stays that of the first stage because the word is known and needs no meaning.
  modifier.acceptWord = false;
  auto s = addDialog();
  s->spelling = "apple";
  runUntilComplete(s->submit());
  EXPECT_TRUE(s->isShown());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(errors(), std::vector<std::string>{"单词已在词典中"});
  EXPECT_EQ(s->submitLabel(), "添加");
}

// Takes two submits. The first finds the word unknown, reveals the meaning fields and imports
// nothing; the second creates the word from both fields.
TEST_F(WordDialogsTest, AnUnknownWordFirstRevealsTheMeaningFieldsThenIsCreatedWithOneSpace) {
  auto s = addDialog();
  s->spelling = "ice   cream";
  EXPECT_EQ(s->submitLabel(), "添加");
  runUntilComplete(s->submit());
  EXPECT_TRUE(s->needsMeaning());
  EXPECT_EQ(s->submitLabel(), "加入词表");
  EXPECT_TRUE(modifier.imported.empty());
  EXPECT_TRUE(s->isShown());

  // Line breaks and full-width semicolons both separate meanings, and empty parts vanish. The
  // doubled semicolon and the trailing line break therefore add nothing, leaving three parts
  // joined by plain semicolons.
  s->meaning = " 冰淇淋\n雪糕；；冷饮\r\n";
  runUntilComplete(s->submit());
  ASSERT_EQ(modifier.imported.size(), 1u);
  const auto& item = modifier.imported[0];
  // The word is unknown to the domain, so the dialog makes up the id itself: exactly 32 lower-case
  // hex digits, as regex_match has to cover the whole string.
  EXPECT_TRUE(std::regex_match(item.wordId, std::regex("[0-9a-f]{32}"))) << item.wordId;
  EXPECT_EQ(item.spell, std::optional<std::string>("ice cream"));
  EXPECT_EQ(item.meaning, "冰淇淋;雪糕;冷饮");
  // The test never sets a part of speech, so this is the default.
  EXPECT_EQ(item.ciXing, "n.");
  EXPECT_EQ(item.unit, 0);
  EXPECT_EQ(modifier.importUpdates, std::vector<bool>{false});
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"已新建「ice cream」并加入词表"});
  EXPECT_EQ(events, (std::vector<std::string>{"closed", "added, shown=0"}));
}

TEST_F(WordDialogsTest, TheSpellingRuleIsOnlyCheckedForUnknownWords) {
  struct Case {
    const char* spelling;
    bool passes;
  };
  // Position matters for the punctuation: an apostrophe or hyphen at the start fails, while the
  // same signs inside a word pass, and a period may end it. Digits, a plus sign and accented
  // letters fail anywhere in these cases.
  for (const Case& c : {Case{"a+b", false}, Case{"abc1", false}, Case{"café", false}, Case{"'clock", false},
                        Case{"-up", false}, Case{"o'clock", true}, Case{"well-known", true}, Case{"U.S.", true}}) {
    // The recorder outlives each pass of the loop, so an error from an earlier spelling would
    // otherwise count against the next one.
    toasts->shown.clear();
    auto s = addDialog();
    s->spelling = c.spelling;
    runUntilComplete(s->submit());
    EXPECT_EQ(s->needsMeaning(), c.passes) << c.spelling;
    EXPECT_EQ(errors().empty(), c.passes) << c.spelling;
    if (!c.passes) EXPECT_EQ(errors(), std::vector<std::string>{"单词只能是英文字母，可含空格、撇号、连字符或句点"});
    EXPECT_FALSE(s->working());
  }
  // The same spelling failed in the loop above. Once the domain knows it, the lookup succeeds
  // first and the rule is not applied.
  domain.known["café"] = "w_cafe";
  auto s = addDialog();
  s->spelling = "café";
  runUntilComplete(s->submit());
  EXPECT_EQ(modifier.added, std::vector<std::string>{"w_cafe"});
}

TEST_F(WordDialogsTest, TheMeaningStageRefusesEmptyInputAndTakesNoPartOfSpeech) {
  auto s = addDialog();
  s->spelling = "";
  runUntilComplete(s->submit());
  EXPECT_EQ(errors(), std::vector<std::string>{"请输入单词拼写"});
  s->spelling = "zorb";
  runUntilComplete(s->submit());
  // Blanks and line breaks alone fold to nothing, so this is refused like an empty field and no
  // import is tried.
  s->meaning = " \n \r\n ";
  runUntilComplete(s->submit());
  EXPECT_EQ(errors().back(), "请填写释义后再加入词表");
  EXPECT_TRUE(modifier.imported.empty());

  s->meaning = "球";
  // The choice "无" stands for no part of speech and must be stored as an empty string, not as the
  // character itself.
  s->partOfSpeech = "无";
  modifier.acceptImport = false;
  runUntilComplete(s->submit());
  EXPECT_TRUE(s->isShown());  // nothing went in
  modifier.acceptImport = true;
  runUntilComplete(s->submit());
  // The fake records the refused attempt as well, so there are two entries and the accepted one is
  // at index 1. The dialog kept its input after the refusal, which is why the second submit needs
  // nothing retyped.
  ASSERT_EQ(modifier.imported.size(), 2u);
  EXPECT_EQ(modifier.imported[1].ciXing, "");
  EXPECT_FALSE(s->isShown());

  // Once shown, the meaning stage stays: a known spelling now goes straight in.
  auto again = addDialog();
  again->spelling = "zorb";
  runUntilComplete(again->submit());
  domain.known["apple"] = "w_apple";
  again->spelling = "apple";
  runUntilComplete(again->submit());
  EXPECT_EQ(modifier.added, std::vector<std::string>{"w_apple"});
}

TEST_F(WordDialogsTest, FoldingHelpers) {
  // Tabs and line breaks count as blanks here, so a mixed run becomes one space and the ends are
  // trimmed.
  EXPECT_EQ(foldBlankRuns("  a \t b\n\nc  "), "a b c");
  // An empty line and a doubled semicolon each give an empty part, which is skipped: the result is
  // four parts without a double separator.
  EXPECT_EQ(joinTypedMeanings("甲\r\n\r\n乙；丙；；丁"), "甲;乙;丙;丁");
  EXPECT_EQ(joinTypedMeanings("甲;乙"), "甲;乙");
}

// ---- edit

TEST_F(WordDialogsTest, EditorsGroupByPartOfSpeechAndKeepAnUnlistedOneInTheFreeField) {
  // Five meanings become three editors. The two filled "n." entries share one, the empty m5 adds
  // nothing to it, "interjection" is not among the choices and so goes to the free field, and m4
  // gets a free field left blank.
  auto s = editDialog(word("w1", "hello", {meaningVo("m1", "n.", "你好"), meaningVo("0123456789ab", "interjection", "喂"),
                                           meaningVo("m3", "n.", "招呼"), meaningVo("m4", "", "哈"),
                                           meaningVo("m5", "n.", "")}));
  const auto& e = s->editors();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].pos, "n.");
  EXPECT_EQ(e[0].posText, "n.");
  EXPECT_EQ(e[0].meaning, "你好；招呼");
  EXPECT_FALSE(e[0].isCustom);
  EXPECT_EQ(e[1].pos, "无");
  EXPECT_EQ(e[1].posText, "interjection");
  EXPECT_TRUE(e[1].isCustom);
  EXPECT_EQ(e[2].pos, "无");
  EXPECT_EQ(e[2].posText, "");
  EXPECT_EQ(s->title(), "编辑释义: hello");

  // Another editor changes; the unlisted part of speech is saved with its meaning.
  s->setMeaning(0, "你好\n招呼");
  runUntilComplete(s->save());
  ASSERT_EQ(modifier.updates.size(), 1u);
  const auto& items = modifier.updates[0].second;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].ciXing, "n.");
  // The line break typed into the editor is saved as a full-width semicolon, the form in which the
  // editor first showed the two meanings.
  EXPECT_EQ(items[0].meanings, "你好；招呼");
  EXPECT_EQ(items[1].ciXing, "interjection");
  EXPECT_EQ(items[2].ciXing, "");
}

TEST_F(WordDialogsTest, PartOfSpeechChoicesAndNewEditors) {
  auto s = editDialog(word("w1", "run", {meaningVo("m1", "n.", "跑"), meaningVo("m2", "vt.", "经营")}));
  // An editor is offered its own part of speech but not those held by the others. With 15 choices
  // in all and "n." held by editor 0, 14 remain for editor 1.
  auto choices = s->posChoices(1);
  EXPECT_EQ(std::count(choices.begin(), choices.end(), "n."), 0);
  EXPECT_EQ(std::count(choices.begin(), choices.end(), "vt."), 1);
  EXPECT_EQ(choices.size(), 14u);
  s->addEditor();
  // "n." and "vt." are taken, so the new editor gets a free one. At 15 editors each choice is used
  // once, the last being "无", and the next editor has to repeat one.
  EXPECT_EQ(s->editors().back().pos, "v.");
  while (s->editors().size() < 15) s->addEditor();
  EXPECT_EQ(s->editors().back().pos, "无");
  EXPECT_EQ(s->editors().back().posText, "");
  s->addEditor();
  EXPECT_EQ(s->editors().back().pos, "n.");  // all used

  auto one = editDialog(word("w2", "x", {}));
  // A word without meanings still opens with one "n." editor, and the last editor cannot be
  // removed, so the list is never empty here.
  ASSERT_EQ(one->editors().size(), 1u);
  EXPECT_EQ(one->editors()[0].pos, "n.");
  one->removeEditor(0);
  EXPECT_EQ(one->editors().size(), 1u);
  EXPECT_EQ(errors(), std::vector<std::string>{"至少需要保留一个释义"});
  one->setPos(0, "无");
  EXPECT_EQ(one->editors()[0].posText, "");
}

TEST_F(WordDialogsTest, SaveRefusesLongPartsOfSpeechAndEmptyMeaningsAndMergesFreeOnes) {
  auto s = editDialog(word("w1", "run", {meaningVo("m1", "n.", "跑")}));
  // Blanks alone are no meaning, and with no other editor filled in the save stops before it
  // reaches the modifier.
  s->setMeaning(0, "  ");
  runUntilComplete(s->save());
  EXPECT_EQ(errors(), std::vector<std::string>{"至少需要一个释义"});

  s->setMeaning(0, "跑");
  s->addEditor();
  s->setPos(1, "无");
  // 21 characters, one over the limit, so this checks the boundary. The message quotes both the
  // count and the text.
  const std::string pos21 = "abcdefghijklmnopqrstu";
  s->setPosText(1, pos21);
  s->setMeaning(1, "奔");
  runUntilComplete(s->save());
  EXPECT_EQ(errors().back(), "词性最多 20 个字符，当前 21 个：" + pos21);
  EXPECT_TRUE(modifier.updates.empty());

  s->setPosText(1, " n. ");  // a free part of speech equal to another editor's merges with it
  runUntilComplete(s->save());
  ASSERT_EQ(modifier.updates.size(), 1u);
  ASSERT_EQ(modifier.updates[0].second.size(), 1u);
  // The blanks around "n." are trimmed before comparing. The two editors then give one item, with
  // the meanings in editor order.
  EXPECT_EQ(modifier.updates[0].second[0].meanings, "跑；奔");
}

TEST_F(WordDialogsTest, ASaveUpdatesTheRowInPlaceClosesAndPlaysTheSound) {
  auto w = word("w1", "run", {meaningVo("m1", "n.", "跑")});
  auto s = editDialog(w);
  // The new editor gets "v." by default, which is where the second half of the short description
  // below comes from.
  s->addEditor();
  s->setMeaning(1, "经营");
  // A refused update must leave the dialog open and play nothing, so that the same edits can be
  // saved again, as the second save does.
  modifier.acceptUpdate = false;
  runUntilComplete(s->save());
  EXPECT_TRUE(s->isShown());
  EXPECT_EQ(domain.sounds, 0);
  modifier.acceptUpdate = true;
  runUntilComplete(s->save());
  EXPECT_EQ(events, (std::vector<std::string>{"closed", "saved"}));
  EXPECT_EQ(domain.sounds, 1);
  // The dialog shares this word object with its caller, so the list's row shows the new meanings
  // without a reload.
  EXPECT_EQ(w->shortDesc, std::optional<std::string>("n. 跑; v. 经营"));
  ASSERT_EQ(w->meaningItems->size(), 2u);
  // A meaning typed in the dialog has no id yet, so the row gets this placeholder for it.
  EXPECT_EQ((*w->meaningItems)[1].id, std::optional<std::string>("custom_meaning_placeholder"));
  EXPECT_EQ((*w->meaningItems)[1].meaning, std::optional<std::string>("经营"));
}

TEST_F(WordDialogsTest, RespellingACustomWordIntoACommonOneSavesUnderTheCommonId) {
  domain.customWords = {"c1"};
  const std::string merged = "已替换为通用词典里的「apple」，学习进度与错题记录已保留";
  // The scripted success carries a message and the id of the common word. The failure below
  // carries only a message, which the dialog shows as an error before any meanings are saved.
  domain.respell["apple"] = Result<std::string>("0", merged, true, std::string("w_apple"));
  domain.respell["b@d"] = Result<std::string>("1", std::string("单词只能是英文字母，可含空格、撇号、连字符或句点"), false);
  auto w = word("c1", "appel", {meaningVo("0123456789abcdef", "n.", "苹果")});
  auto s = editDialog(w);
  EXPECT_TRUE(s->isCustomWord());
  EXPECT_EQ(s->title(), "编辑单词: appel");
  s->spelling = "b@d";
  runUntilComplete(s->save());
  EXPECT_EQ(errors().back(), "单词只能是英文字母，可含空格、撇号、连字符或句点");
  EXPECT_TRUE(modifier.updates.empty());

  s->spelling = " apple ";
  // Trimmed before the respelling is asked for; the scripted answer exists only under "apple".
  runUntilComplete(s->save());
  ASSERT_EQ(modifier.updates.size(), 1u);
  // Respelling has to come before the meanings are saved: the id it returns is the one the update
  // goes to, and the shared word takes over that id too.
  EXPECT_EQ(modifier.updates[0].first, "w_apple");
  EXPECT_EQ(w->id, std::optional<std::string>("w_apple"));
  EXPECT_EQ(w->spell, "apple");
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{merged});

  // A word that is not the learner's own is never respelled.
  auto common = editDialog(word("w9", "pear", {meaningVo("m", "n.", "梨")}));
  common->spelling = "peach";
  runUntilComplete(common->save());
  // The two calls are the earlier "b@d" and "apple". The third save adds none, although its
  // spelling was changed, and goes out under the word's own id.
  EXPECT_EQ(domain.respelled.size(), 2u);
  EXPECT_EQ(modifier.updates.back().first, "w9");
}

TEST_F(WordDialogsTest, RestoreDefaultShowsOnlyWhileTheEditorsDifferFromTheCommonMeanings) {
  auto plain = editDialog(word("w0", "x", {meaningVo("m", "n.", "叉")}));
  plain->setMeaning(0, "别的");
  EXPECT_FALSE(plain->differsFromDefault());  // no common meanings: never offered

  domain.common["w1"] = {meaningVo("d1", "n.", "跑"), meaningVo("d2", "", "奔"), meaningVo("d3", "n.", "跑步")};
  // The word lists its meanings in another order than the common ones, with d3 before d2. Grouped
  // by part of speech both give 跑 and 跑步 under "n." and 奔 without one, so there is no difference.
  auto s = editDialog(word("w1", "run", {meaningVo("d1", "n.", "跑"), meaningVo("d3", "n.", "跑步"),
                                         meaningVo("d2", "", "奔")}));
  EXPECT_FALSE(s->differsFromDefault());
  s->setMeaning(0, "跑");
  EXPECT_TRUE(s->differsFromDefault());
  // Typing the old text back removes the difference, so it is worked out from the editors' content
  // and is not a flag set by the first edit.
  s->setMeaning(0, "跑；跑步");
  EXPECT_FALSE(s->differsFromDefault());
  s->setPos(0, "v.");
  EXPECT_TRUE(s->differsFromDefault());

  // The answer to the reload after the custom meanings are deleted. It lacks 跑步, which the common
  // list set above has, yet no difference is reported afterwards: the reloaded meanings then count
  // as the default.
  domain.reloaded["w1"] = {meaningVo("0123456789abcdef", "n.", "跑"), meaningVo("d2", "", "奔")};
  runUntilComplete(s->restoreDefault());
  EXPECT_EQ(modifier.deleted, std::vector<std::string>{"w1"});
  EXPECT_FALSE(s->differsFromDefault());
  ASSERT_EQ(s->editors().size(), 2u);
  EXPECT_FALSE(s->editors()[0].isCustom);  // rebuilt without the custom mark
  EXPECT_EQ(s->editors()[0].meaning, "跑");
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"已恢复默认释义"});
  EXPECT_TRUE(s->isShown());
  // Restoring neither closes the dialog nor reports a save, so the learner can go on editing.
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace vokra
