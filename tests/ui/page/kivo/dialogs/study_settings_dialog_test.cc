// The study settings dialog over a real database file and a running session.

#include "app/page/kivo/dialogs/study_settings_dialog.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <nlohmann/json.hpp>

#include "app/db/dao/users_dao.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// The seed holds values the tests need side by side: a rule "SOME" that matches no option of the
// rule menu, keys such as batchSize and walkman that the dialog has no entry for but must carry
// through a confirm, and no enableWordImage key, so that its default can be seen.
const char* kStored = R"({"autoPlayWord": true, "autoPlaySentence": false, "asrPassRule": "SOME", "batchSize": 7,
  "minNewWordsPerDay": 5, "meaningDisplayLimit": 3, "preferKeyboardInSpelling": true, "walkman": {"speed": 1.5},
  "mixWithOthersForIos": true, "distractorStrategy": "ShapeSimilar"})";

// Each test runs the dialog against one row, users 'u1', and one session that reads its settings
// from the logged-in user. open() starts the dialog, tapRow() edits its working copy, and
// waitClosed() must see it gone before the test compares the row, the change log and the session
// with what they were.
class StudySettingsDialog : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    toastsSeen = std::make_shared<test::RecordingToasts>();
    ToastUtil::install(toastsSeen);
    // The settings are stored before the session is created and built, so whatever it reads at the
    // start is already kStored.
    storeConfig(kStored);
    // The session re-reads the stored settings, as the app's does.
    auto c = collaborators();
    c.studyConfig = [] { return StudyConfig::fromCurrentUser(); };
    session = std::make_shared<KivoNotifier>(c);
    session->build();
  }
  void TearDown() override {
    // The picture has to be taken first, while the window still shows what failed.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    ToastUtil::install(nullptr);
    // The session is disposed before the base fixture tears down, because it works on the
    // collaborators that fixture supplies. It is null if setup stopped before creating it.
    if (session) session->dispose();
    session.reset();
    // The accent lives in Prefs and not in the users row, so a choice of "uk" would otherwise
    // carry over into the next test, which expects the default subtitle.
    test::runUntilComplete(Prefs::remove(Prefs::kPronunciationAccent));
    KivoFixture::TearDown();
  }
  // Writes the column with plain SQL, so it leaves no entry in the change log;
  // CancelDropsTheWorkingCopy depends on that when it expects an empty log after setup. It also
  // serves as the "somebody else changed the settings" step in the middle of a test.
  void storeConfig(const std::string& json) {
    SQLite::Statement st(*c, "UPDATE users SET study_config = ? WHERE id = 'u1'");
    st.bind(1, json);
    st.exec();
    // The logged-in user is replaced by a fresh read of the row, so that
    // StudyConfig::fromCurrentUser() and the database agree. The row 'u1' has to exist, since the
    // result is dereferenced.
    Global::loggedInUser = std::make_shared<User>(*test::runUntilComplete(db->dao<UsersDao>().getUserById("u1")));
  }
  std::string storedText() { return scalar("SELECT study_config FROM users WHERE id = 'u1'"); }
  // Parses the row anew on each call, so it shows what reached the database and not what the
  // logged-in user holds in memory.
  Json stored() { return Json::parse(storedText()); }
  void putWordOnScreen() {
    // The result is queued before loadData() runs, so the fetch finds "apple" waiting for it.
    source.script.push_back(ok(wordResult("apple")));
    drive(session->loadData());
    ASSERT_TRUE(session->state().word);
  }

  // The outcome of one opening, shared by the dialog's task and the test. confirmed is written
  // before done, so once done is true the answer can be read.
  struct Shown {
    bool done = false;
    bool confirmed = false;
  };
  // Hooks are taken by value: the host is filled in on the copy, and a test can pass the same
  // hooks to a second opening.
  std::shared_ptr<Shown> open(StudySettingsDialogHooks hooks = {}) {
    hooks.host = &ui.overlay;
    auto out = std::make_shared<Shown>();
    // The coroutine gets its task and its result as parameters and captures nothing, because the
    // lambda object is a temporary that is gone by the time the coroutine resumes.
    engine::startTask([](Task<bool> t, std::shared_ptr<Shown> o) -> Task<void> {
      o->confirmed = co_await std::move(t);
      o->done = true;
    }(showSettingDlg(*session, std::move(hooks)), out), [](std::exception_ptr e) {
      // A null pointer stands for a normal end; an exception from the dialog becomes a test
      // failure instead of a wait that just runs out.
      if (e) ADD_FAILURE() << engine::describeError(e);
    });
    ui.settle();
    EXPECT_NE(ui.find("e2e_study_settings_dialog"), nullptr);
    return out;
  }
  // Waits for the task first and then settles, so the widget lookup comes after the removal has
  // been worked off. If the three seconds pass, the check on done reports it.
  void waitClosed(const std::shared_ptr<Shown>& shown) {
    test::iterateUntil([&] { return shown->done; }, 3s);
    ui.settle();
    EXPECT_TRUE(shown->done);
    EXPECT_EQ(ui.find("e2e_study_settings_dialog"), nullptr);
  }
  // A missing switch also returns false, but it records a failure as well, so it cannot pass for a
  // switch that is off.
  bool switchOn(const std::string& key) {
    auto* sw = dynamic_cast<Gtk::Switch*>(ui.find("e2e_setting_" + key + "_switch"));
    EXPECT_NE(sw, nullptr) << key;
    return sw && sw->get_active();
  }
  void tapRow(const std::string& key) {
    ASSERT_TRUE(ui.tap("e2e_setting_" + key)) << key;
    ui.settle();
  }

  test::DialogTestWindow ui;
  std::shared_ptr<KivoNotifier> session;
  std::shared_ptr<test::RecordingToasts> toastsSeen;
};

TEST_F(StudySettingsDialog, ShowsTheSixteenEntriesInOrderWithTheStoredValues) {
  // The window is far wider than 540 pixels, so the width check below tests the panel's own limit
  // and not the size of the window.
  ui.window.resize(1000, 800);
  auto shown = open();
  ui.snapshot("study-settings-dialog.png");
  const Strings titles{"外观主题", "学习引导", "发音口音", "语音识别通过规则", "混淆词取词策略", "自动播放单词发音", "自动播放例句",
                       "直接显示备选答案", "备选答案含[都不对]选项", "显示单词配图", "答对后显示单词详情", "极速模式", "汉译英",
                       "英译汉", "例句汉译英", "例句英译汉"};
  std::vector<std::string> texts;
  test::DialogTestWindow::texts(*ui.find("e2e_study_settings_list"), texts);
  // Walks the texts with one cursor that moves only on the next expected title, so subtitles in
  // between are skipped. A swapped pair is caught: with 学习引导 before 外观主题 the cursor reaches 1 and
  // then waits for a title that has already gone by.
  std::size_t at = 0;
  for (const auto& t : texts)
    if (at < titles.size() && t == titles[at]) ++at;
  EXPECT_EQ(at, titles.size()) << "the entries in order";
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_theme_subtitle"), "青碧湖蓝");
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_guide_subtitle"), "再看一遍：你说，我来听");
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_accent_subtitle"), "美音(默认)");
  // The fallback is for display alone; the stored "SOME" stays as it is, which
  // AnUnknownRuleIsStoredBackUnchangedWhenTheMenuIsLeftAlone checks.
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_asrPassRule_subtitle"), "说出一个意思即可") << "an unknown rule";
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_distractorStrategy_subtitle"), "形近词");
  EXPECT_TRUE(ui.showsText("答对后直接进入下一词"));
  EXPECT_TRUE(switchOn("autoPlayWord"));
  EXPECT_FALSE(switchOn("autoPlaySentence"));
  EXPECT_TRUE(switchOn("enableWordImage")) << "an absent key takes its default";
  // The panel keeps to 540 pixels and the list to half the height.
  EXPECT_LE(ui.find("e2e_study_settings_dialog")->get_allocated_width(), 540);
  // The half is an integer division, and four pixels of slack are allowed on top of it.
  EXPECT_LE(ui.find("e2e_study_settings_list")->get_allocated_height(), ui.overlay.get_allocated_height() / 2 + 4);
  // A tap on the barrier does not close it.
  ui.tapAt(*ui.find("study_settings_barrier"), 5, 5);
  ui.settle();
  EXPECT_FALSE(shown->done);
  // Closing the dialog here lets its task end while the session it was given still exists.
  ASSERT_TRUE(ui.tapButton("取消"));
  waitClosed(shown);
}

TEST_F(StudySettingsDialog, CancelDropsTheWorkingCopy) {
  putWordOnScreen();
  // The baselines are taken after the word is loaded, so nothing the load itself does to the
  // session or the recogniser counts as an effect of the dialog.
  const std::string before = storedText();
  const auto stateBefore = session->state();
  const auto inits = recognizer.inits;
  auto shown = open();
  tapRow("autoPlayWord");
  tapRow("autoJumpAfterCorrectCh2En");
  EXPECT_FALSE(switchOn("autoPlayWord")) << "a row tap toggles";
  EXPECT_TRUE(switchOn("autoJumpAfterCorrectCh2En"));
  ASSERT_NE(dynamic_cast<Gtk::Switch*>(ui.find("e2e_setting_enableAllWrong_switch")), nullptr);
  // A tap on the switch must count once. If the row behind it toggled too, the two would cancel
  // out and the switch would stay as it was.
  ASSERT_TRUE(ui.tap("e2e_setting_enableAllWrong_switch"));  // the switch itself
  ui.settle();
  EXPECT_TRUE(switchOn("enableAllWrong"));
  ASSERT_TRUE(ui.tapButton("取消"));
  waitClosed(shown);
  EXPECT_FALSE(shown->confirmed);
  EXPECT_EQ(storedText(), before);
  EXPECT_TRUE(changeLog().empty());
  EXPECT_EQ(session->state().autoJumpAfterCorrectCh2En, stateBefore.autoJumpAfterCorrectCh2En);
  EXPECT_EQ(recognizer.inits, inits) << "no refresh after a cancel";
}

TEST_F(StudySettingsDialog, ConfirmMergesIntoTheSettingsStoredAtThatMomentAndAppliesThemToTheSession) {
  putWordOnScreen();
  const auto inits = recognizer.inits;
  auto shown = open();
  tapRow("autoPlaySentence");
  tapRow("autoJumpAfterCorrectEn2Ch");
  // The menu of the unknown stored rule checks nothing; choosing "说出全部意思" sets it.
  tapRow("asrPassRule");
  ASSERT_NE(ui.find("e2e_setting_menu"), nullptr);
  ui.snapshot("study-settings-menu.png");
  EXPECT_EQ(test::DialogTestWindow::find(*ui.find("e2e_setting_menu"), "check_selected"), nullptr);
  EXPECT_EQ(ui.find("e2e_setting_option_ONE")->get_allocated_height(), 48);
  ASSERT_TRUE(ui.tap("e2e_setting_option_ALL"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_setting_menu"), nullptr);
  // The subtitle follows the working copy, ahead of 确定.
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_asrPassRule_subtitle"), "说出全部意思");
  tapRow("asrPassRule");
  EXPECT_NE(test::DialogTestWindow::find(*ui.find("e2e_setting_option_ALL"), "check_selected"), nullptr);
  ui.tapAt(*ui.find("e2e_setting_menu_layer"), 3, 3);  // outside the menu: it closes, nothing changes
  ui.settle();
  EXPECT_EQ(ui.find("e2e_setting_menu"), nullptr);

  // Meanwhile the walkman and the plan settings change what is stored.
  Json meanwhile = Json::parse(kStored);
  // The dialog was opened on batchSize 7 and speed 1.5. If it wrote back its whole opening copy,
  // those would replace the 12 and the 2 stored here; the confirm has to put its own changes on
  // top of the newer text.
  meanwhile["batchSize"] = 12;
  meanwhile["walkman"] = {{"speed", 2}};
  storeConfig(meanwhile.dump());
  // Counted after the direct store, so the one extra entry expected below belongs to the confirm.
  const auto logsBefore = changeLog().size();

  ASSERT_TRUE(ui.tapButton("确定"));
  waitClosed(shown);
  EXPECT_TRUE(shown->confirmed);
  const Json now = stored();
  EXPECT_EQ(now["autoPlaySentence"], true);
  EXPECT_EQ(now["autoJumpAfterCorrectEn2Ch"], true);
  EXPECT_EQ(now["asrPassRule"], "ALL");
  EXPECT_EQ(now["distractorStrategy"], "ShapeSimilar");
  EXPECT_EQ(now["mixWithOthersForIos"], true);
  EXPECT_EQ(now["batchSize"], 12);
  EXPECT_EQ(now["walkman"], Json({{"speed", 2}}));
  EXPECT_EQ(now["minNewWordsPerDay"], 5);
  EXPECT_EQ(now["meaningDisplayLimit"], 3);
  EXPECT_EQ(now["preferKeyboardInSpelling"], true);
  const auto log = changeLog();
  // Three settings changed, yet the confirm is one write and one log entry.
  ASSERT_EQ(log.size(), logsBefore + 1);
  EXPECT_EQ(log.back(), "UPDATE users u1 u1");
  // The word on screen takes the new rule and flag at once; the session then re-reads and re-inits.
  EXPECT_EQ(session->state().asrPassRuleCache, "ALL");
  EXPECT_TRUE(session->state().autoJumpAfterCorrectEn2Ch);
  // Exactly one more init: the refresh runs once per confirm, not once per changed setting.
  EXPECT_EQ(recognizer.inits, inits + 1);
  EXPECT_EQ(StudyConfig::fromCurrentUser().asrPassRule, "ALL");
}

TEST_F(StudySettingsDialog, AnUnknownRuleIsStoredBackUnchangedWhenTheMenuIsLeftAlone) {
  auto shown = open();
  // Another setting is changed so that the confirm has something to write. If the dialog stored
  // the rule its subtitle falls back to, "SOME" would be lost here.
  tapRow("showWordDetailAfterCorrect");
  ASSERT_TRUE(ui.tapButton("确定"));
  waitClosed(shown);
  EXPECT_EQ(stored()["asrPassRule"], "SOME");
  EXPECT_EQ(stored()["showWordDetailAfterCorrect"], true);
  EXPECT_TRUE(session->state().showWordDetailAfterCorrect);
}

TEST_F(StudySettingsDialog, TheThemeAndGuideEntriesCloseFirstAndDropTheToggles) {
  // The guide needs a word on screen; without one the entry ends in a toast, as
  // WithoutAWordTheGuideEntryOnlyToasts shows.
  putWordOnScreen();
  const std::string before = storedText();
  int themes = 0, guides = 0;
  StudySettingsDialogHooks hooks;
  hooks.openThemeDialog = [&]() -> Task<void> {
    ++themes;
    co_return;
  };
  hooks.showStudyGuide = [&] { ++guides; };

  auto shown = open(hooks);
  tapRow("autoPlayWord");
  tapRow("theme");
  waitClosed(shown);
  EXPECT_FALSE(shown->confirmed);
  EXPECT_EQ(themes, 1);
  EXPECT_EQ(storedText(), before);

  shown = open(hooks);
  tapRow("enableAllWrong");
  tapRow("guide");
  waitClosed(shown);
  EXPECT_EQ(guides, 1);
  EXPECT_EQ(storedText(), before);
  EXPECT_TRUE(toastsSeen->shown.empty());
}

TEST_F(StudySettingsDialog, WithoutAWordTheGuideEntryOnlyToasts) {
  int guides = 0;
  StudySettingsDialogHooks hooks;
  hooks.showStudyGuide = [&] { ++guides; };
  auto shown = open(hooks);
  tapRow("guide");
  // The dialog closes even though the guide cannot be shown, so the toast is what tells the
  // learner why.
  waitClosed(shown);
  EXPECT_EQ(guides, 0);
  EXPECT_EQ(toastsSeen->texts(ToastType::info), Strings{"当前没有在学的单词，无法展示引导"});
}

TEST_F(StudySettingsDialog, ANewAccentPlaysTheWordAndOutlivesCancel) {
  putWordOnScreen();
  Strings played, rebuilds;
  StudySettingsDialogHooks hooks;
  hooks.playWordSound = [&](const WordVo& w) -> Task<void> {
    played.push_back(w.spell);
    co_return;
  };
  hooks.updateUI = [&](const std::string& reason) { rebuilds.push_back(reason); };
  auto shown = open(hooks);
  tapRow("accent");
  ASSERT_NE(ui.find("e2e_pronunciation_accent_dialog"), nullptr) << "the accent picker opens over the dialog";
  ASSERT_TRUE(ui.tap("e2e_accent_uk"));
  // The sound is played from a task some time after the tap, so the test waits for the hook before
  // it looks at the results.
  test::iterateUntil([&] { return !played.empty(); }, 3s);
  ui.settle();
  EXPECT_EQ(played, Strings{"apple"});
  EXPECT_EQ(rebuilds, Strings{"pronunciation-accent-setting"});
  EXPECT_EQ(test::labelText(ui.window, "e2e_setting_accent_subtitle"), "英音");
  ASSERT_TRUE(ui.tapButton("取消"));
  waitClosed(shown);
  // Cancel drops the working copy of the study settings, but the accent was already written to
  // Prefs when it was picked.
  EXPECT_EQ(Prefs::pronunciationAccent(), "uk");
}

}  // namespace
}  // namespace vokra
