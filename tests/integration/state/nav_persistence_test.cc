// Hiding a tab through the customisation sheet's state stashes it, and the choice survives a restart
// of the preference store over the same file.
#include <gtest/gtest.h>

#include "app/services/prefs.h"
#include "app/state/nav/nav_customization.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

// Goes through the real app-wide preferences: the sheet's state writes the choices, and the
// functions that build the bottom bar and the stashed menu read them back. The home member
// supplies the preference store's file, and restart() stands for a new run of the app, so whatever
// is read after it has to come from that file. The test hides a tab, restarts, shows it again and
// restarts once more, which checks both directions of the write.
class NavPersistence : public testing::Test {
 protected:
  test::PrefsHome home;
  static void restart() { test::PrefsHome::restart(); }
};

std::vector<std::string> labels(const std::vector<NavBarItem>& items) {
  std::vector<std::string> out;
  for (auto& i : items) out.emplace_back(i.label());
  return out;
}

TEST_F(NavPersistence, HiddenTabAndShortcutSurviveARestart) {
  NavBarPrefs& prefs = NavBarPrefs::app();
  std::vector<std::vector<std::string>> published;
  auto sub = prefs.hiddenKeysNotifier().listen([&](const StringListRef& v) { published.push_back(*v); });
  {
    NavBarCustomizationState sheet(prefs, false);
    test::runUntilComplete(sheet.toggleTab(NavTabKey::search, false));
    test::runUntilComplete(sheet.toggleShortcut(NavBarShortcut::walkman, true));
  }
  // A single entry also shows that listening delivers no initial list and that the shortcut toggle
  // does not publish the hidden keys again.
  EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"search"}})) << "the bar hears of it at once";
  EXPECT_EQ(labels(bottomBarItems(prefs.hiddenKeys(), prefs.shortcutKeys(), false)),
            (std::vector<std::string>{"学习", "词表", "比赛", "随身听", "我"}));

  restart();
  const StashedMenuContent menu = stashedMenuContent(prefs, false);
  ASSERT_EQ(menu.stashed.size(), 1u);
  EXPECT_EQ(menu.stashed[0], NavTabKey::search);
  EXPECT_FALSE(menu.offerWalkman) << "the walkman stayed on the bar";
  EXPECT_EQ(*prefs.hiddenKeysNotifier().get(), (std::vector<std::string>{"search"}));

  NavBarCustomizationState reopened(prefs, false);
  test::runUntilComplete(reopened.toggleTab(NavTabKey::search, true));
  restart();
  EXPECT_TRUE(stashedMenuContent(prefs, false).stashed.empty());
  EXPECT_TRUE(prefs.hiddenKeys().empty());
}

}  // namespace
}  // namespace vokra
