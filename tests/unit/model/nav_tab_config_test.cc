/*
 * Checks how the navigation bar is put together from the user's choices. Hidden keys and the guest
 * flag give the visible tabs, shortcut keys give the enabled shortcuts, and NavBarItem::ordered
 * merges the two into one bar, while hidden tabs go to a separate stash. The tests compare labels,
 * so one expected list covers both tabs and shortcuts.
 */
#include "app/model/nav_tab_config.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

std::vector<std::string> labels(const std::vector<NavTabKey>& tabs) {
  std::vector<std::string> out;
  for (auto t : tabs) out.emplace_back(t.label());
  return out;
}

std::vector<std::string> labels(const std::vector<NavBarItem>& items) {
  std::vector<std::string> out;
  for (auto& i : items) out.emplace_back(i.label());
  return out;
}

using Labels = std::vector<std::string>;

TEST(NavTabConfig, TableValues) {
  const NavTabKey wordLists = NavTabKey::wordLists;
  EXPECT_EQ(wordLists.key(), "word_lists");
  EXPECT_EQ(wordLists.route(), "/word_lists");
  EXPECT_EQ(wordLists.iconAsset(), "assets/images/nav/library-big.svg");
  EXPECT_EQ(wordLists.toString(), "NavTabKey.wordLists");
  EXPECT_EQ(NavTabKey(NavTabKey::me).route(), "/index");
  EXPECT_EQ(NavTabKey(NavTabKey::game).description(), "排位对战与消除竞技");
  EXPECT_EQ(labels(NavTabKey::values()), (Labels{"学习", "词表", "查词", "比赛", "我"}));
  // The first and last tabs are the core of the bar and can't be hidden.
  for (auto t : NavTabKey::values()) EXPECT_EQ(t.hideable(), t != NavTabKey::study && t != NavTabKey::me);
  const NavBarShortcut walkman = NavBarShortcut::walkman;
  EXPECT_EQ(walkman.key(), "walkman");
  EXPECT_EQ(walkman.toString(), "NavBarShortcut.walkman");
  EXPECT_EQ(walkman.iconAsset(), "assets/images/nav/headphones.svg");
  EXPECT_EQ(NavBarItem(walkman).description(), "不用看屏幕，随时接着听");
  EXPECT_FALSE(NavBarItem(walkman).isTab());
}

TEST(NavTabConfig, BarAndStashForChoices) {
  struct Case {
    const char* name;
    std::vector<std::string> hidden, shortcuts;
    bool guest;
    Labels bar, stashed;
  };
  // Keys that are unknown or belong to a core tab have no effect. Stashed tabs come back in the
  // order of the tab table, not of the hidden list: game, search, word_lists is stashed as
  // word_lists, search, game. For a guest the game tab is left out altogether, so hiding it leaves
  // the stash empty.
  const Case cases[] = {
      {"nothing chosen", {}, {}, false, {"学习", "词表", "查词", "比赛", "我"}, {}},
      {"walkman on the bar sits before me", {}, {"walkman"}, false, {"学习", "词表", "查词", "比赛", "随身听", "我"}, {}},
      {"three hidden, in hiding order", {"game", "search", "word_lists"}, {}, false, {"学习", "我"},
       {"词表", "查词", "比赛"}},
      {"core and unknown keys ignored", {"study", "me", "nope", "search"}, {"radio"}, false,
       {"学习", "词表", "比赛", "我"}, {"查词"}},
      {"guest: no game, no walkman", {"game"}, {"walkman"}, true, {"学习", "词表", "查词", "我"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tabs = NavTabKey::getVisibleTabs(c.hidden, c.guest);
    EXPECT_EQ(labels(NavBarItem::ordered(NavBarShortcut::getEnabled(c.shortcuts, c.guest), tabs)), c.bar);
    EXPECT_EQ(labels(NavTabKey::getStashedTabs(c.hidden, c.guest)), c.stashed);
  }
  EXPECT_EQ(labels(NavTabKey::getCustomizable(true)), (Labels{"学习", "词表", "查词", "我"}));
  EXPECT_TRUE(NavBarShortcut::getSelectable(true).empty());
}

TEST(NavTabConfig, OrderedPutsStudyFirstMeLastAndDropsShortcutsWithoutMe) {
  // getVisibleTabs repairs lists that lack the core tabs.
  EXPECT_EQ(labels(NavTabKey::getVisibleTabs({"word_lists", "search", "game"}, true)), (Labels{"学习", "我"}));
  const std::vector<NavBarShortcut> walkman{NavBarShortcut::walkman};
  // A shortcut is placed right before the me tab, so without that tab it has no place and is
  // dropped. With me alone, on the next line, it comes first.
  EXPECT_EQ(labels(NavBarItem::ordered(walkman, {NavTabKey::study, NavTabKey::search})), (Labels{"学习", "查词"}));
  EXPECT_EQ(labels(NavBarItem::ordered(walkman, {NavTabKey::me})), (Labels{"随身听", "我"}));
}

}  // namespace
}  // namespace vokra
