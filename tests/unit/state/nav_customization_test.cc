// The customisation sheet, the stash menu and the Me card's count over recorded preference lists.
#include "app/state/nav/nav_customization.h"

#include <gtest/gtest.h>

#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Lists in memory; writes stay pending until the test releases them.
class RecordingNavPrefs : public NavBarPrefs {
 public:
  // The tests assign these two lists directly, as a change made elsewhere would. Such an
  // assignment reaches neither the write logs nor the observables, which only store() touches.
  std::vector<std::string> hidden, shortcuts;
  std::vector<std::vector<std::string>> hiddenWrites, shortcutWrites;
  // Both observables start with an empty list rather than a null pointer, so a wait may read
  // get()->size() before anything was published.
  engine::Observable<StringListRef> hiddenObs{std::make_shared<const std::vector<std::string>>()};
  engine::Observable<StringListRef> shortcutObs{std::make_shared<const std::vector<std::string>>()};

  std::vector<std::string> hiddenKeys() const override { return hidden; }
  std::vector<std::string> shortcutKeys() const override { return shortcuts; }
  Task<bool> setHiddenKeys(std::vector<std::string> keys) override {
    return store(hidden, hiddenWrites, hiddenObs, std::move(keys));
  }
  Task<bool> setShortcutKeys(std::vector<std::string> keys) override {
    return store(shortcuts, shortcutWrites, shortcutObs, std::move(keys));
  }
  engine::Observable<StringListRef>& hiddenKeysNotifier() override { return hiddenObs; }
  engine::Observable<StringListRef>& shortcutKeysNotifier() override { return shortcutObs; }

 private:
  // The list changes at once; its observable value only once the loop has run (a pending write).
  static Task<bool> store(std::vector<std::string>& list, std::vector<std::vector<std::string>>& writes,
                          engine::Observable<StringListRef>& published, std::vector<std::string> keys) {
    // The order matters: the log and the list take copies, and only the last use moves keys away.
    // The coroutine owns keys but holds the other three by reference, so the preferences object
    // must outlive every write still waiting for the loop.
    writes.push_back(keys);
    list = keys;
    co_await engine::yieldToLoop();
    published.set(std::make_shared<const std::vector<std::string>>(std::move(keys)));
    co_return true;
  }
};

using Keys = std::vector<std::string>;

// Packs a row into its label, then + or - for the switch, then L when it is locked. One vector
// comparison thus checks the order, the switches and the locks together, as in 查词- for a hidden
// tab that may be switched.
std::vector<std::string> rowText(const NavBarCustomizationState& s) {
  std::vector<std::string> out;
  for (auto& r : s.rows())
    out.push_back(std::string(r.item.label()) + (r.on ? "+" : "-") + (r.locked ? "L" : ""));
  return out;
}

// The two lists have opposite senses: a key in hidden turns its row off, while a key in shortcuts
// turns its row on. A guest gets neither the 比赛 row nor the 随身听 row, even with walkman among the
// stored shortcuts.
TEST(NavCustomization, RowsForLearnerAndGuest) {
  RecordingNavPrefs prefs;
  prefs.hidden = {"search"};
  prefs.shortcuts = {"walkman"};
  EXPECT_EQ(rowText(NavBarCustomizationState(prefs, false)),
            (Keys{"学习+L", "词表+", "查词-", "比赛+", "随身听+", "我+L"}));
  EXPECT_EQ(rowText(NavBarCustomizationState(prefs, true)), (Keys{"学习+L", "词表+", "查词-", "我+L"}));
}

TEST(NavCustomization, SwitchesEditTheWorkingCopyFirstThenWriteThrough) {
  RecordingNavPrefs prefs;
  NavBarCustomizationState sheet(prefs, false);
  int changes = 0;
  auto sub = sheet.listen([&] { ++changes; });
  // Two switch changes before either write finishes: the second starts from the first's list.
  auto first = sheet.toggleTab(NavTabKey::game, false);
  auto second = sheet.toggleTab(NavTabKey::search, false);
  // Once both tasks are detached, the sheet's own list must already hold both keys and the
  // listener must have run twice, although the loop has not turned and nothing is published yet.
  engine::detach(std::move(first));
  engine::detach(std::move(second));
  EXPECT_EQ(sheet.hiddenKeys(), (Keys{"game", "search"}));
  EXPECT_EQ(changes, 2);
  // The first write publishes one key and the second two, so a size of 2 means that both have
  // finished.
  test::iterateUntil([&] { return prefs.hiddenObs.get()->size() == 2; }, std::chrono::seconds(1));
  EXPECT_EQ(prefs.hiddenWrites, (std::vector<Keys>{{"game"}, {"game", "search"}}));

  // Hiding a hidden tab leaves the list as it was but still writes it. With the two writes above
  // and the one that shows game again, that makes the four counted below.
  test::runUntilComplete(sheet.toggleTab(NavTabKey::game, false));  // already hidden: not added twice
  test::runUntilComplete(sheet.toggleTab(NavTabKey::game, true));
  EXPECT_EQ(prefs.hidden, (Keys{"search"}));
  test::runUntilComplete(sheet.toggleTab(NavTabKey::study, false));  // locked
  test::runUntilComplete(sheet.toggleTab(NavTabKey::me, false));
  EXPECT_EQ(prefs.hidden, (Keys{"search"}));
  EXPECT_EQ(prefs.hiddenWrites.size(), 4u) << "locked tabs write nothing";

  // A doubled key can only come from the stored list, since switching on adds nothing when the key
  // is present. The second sheet is needed because the first took its copy of the lists before
  // this assignment.
  prefs.shortcuts = {"walkman", "walkman"};
  NavBarCustomizationState again(prefs, false);
  test::runUntilComplete(again.toggleShortcut(NavBarShortcut::walkman, true));
  EXPECT_EQ(prefs.shortcuts, (Keys{"walkman", "walkman"})) << "present: not added";
  // One switch-off removes one entry, so of two walkman entries one is left and the shortcut still
  // counts as chosen.
  test::runUntilComplete(again.toggleShortcut(NavBarShortcut::walkman, false));
  EXPECT_EQ(prefs.shortcuts, (Keys{"walkman"})) << "the first occurrence goes";
}

// The sheet copies the lists when it is built and each save stores its whole copy. Here the copy
// is empty, so hiding game stores just game, and the word_lists entry set in between is replaced,
// not merged.
TEST(NavCustomization, SheetIgnoresChangesMadeElsewhereWhileOpen) {
  RecordingNavPrefs prefs;
  NavBarCustomizationState sheet(prefs, false);
  prefs.hidden = {"word_lists"};
  EXPECT_TRUE(sheet.hiddenKeys().empty());
  test::runUntilComplete(sheet.toggleTab(NavTabKey::game, false));
  EXPECT_EQ(prefs.hidden, (Keys{"game"}));
}

TEST(NavCustomization, MenuContentAndTexts) {
  struct Case {
    const char* name;
    // The lists are stored keys, while stashed is the number of entries the menu should show. They
    // can differ: the guest case hides game and still expects 0.
    Keys hidden, shortcuts;
    bool guest;
    bool offerWalkman;
    size_t stashed;
  };
  // In the second case the shortcut on the bar takes the walkman action out of the menu. In the
  // last case the same shortcut does not count, because a guest's bar has no walkman, so the
  // action is offered again.
  const Case cases[] = {
      {"nothing chosen: walkman and the entry only", {}, {}, false, true, 0},
      {"walkman on the bar: no walkman action", {}, {"walkman"}, false, false, 0},
      {"three stashed", {"game", "search", "word_lists"}, {}, false, true, 3},
      {"guest: game neither shown nor stashed, walkman offered", {"game"}, {"walkman"}, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own preferences, so no list carries over from the case before.
    RecordingNavPrefs prefs;
    prefs.hidden = c.hidden;
    prefs.shortcuts = c.shortcuts;
    const StashedMenuContent menu = stashedMenuContent(prefs, c.guest);
    EXPECT_EQ(menu.offerWalkman, c.offerWalkman);
    EXPECT_EQ(menu.stashed.size(), c.stashed);
  }
  EXPECT_EQ(stashedCountText(3), "(3项已移出底栏)");
  EXPECT_EQ(lockedTabMessage(NavTabKey::study), "「学习」为核心功能，固定在底栏常驻");
  EXPECT_EQ(lockedTabMessage(NavTabKey::me), "「我」为核心功能，固定在底栏常驻");
}

}  // namespace
}  // namespace vokra
