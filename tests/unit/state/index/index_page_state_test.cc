// The home shell's state over preference lists in memory: which tabs and shortcuts the bar holds, the
// route argument honoured once per new request, tabs off the bar opened as their own screen, stale
// tabs refreshed once, the tab label of error reports and the bar's inks.
#include "app/state/index/index_page_state.h"

#include <gtest/gtest.h>

#include "tests/support/loop.h"

namespace vokra {
namespace {

using Keys = std::vector<std::string>;

// Each list is kept twice: a plain vector that the getter returns, and an observable holding its
// own shared copy. Assigning hidden or shortcuts directly changes what a new shell reads but tells
// no listener; the setters change both.
class ListNavPrefs : public NavBarPrefs {
 public:
  Keys hidden, shortcuts;
  engine::Observable<StringListRef> hiddenObs{std::make_shared<const Keys>()};
  engine::Observable<StringListRef> shortcutObs{std::make_shared<const Keys>()};
  Keys hiddenKeys() const override { return hidden; }
  Keys shortcutKeys() const override { return shortcuts; }
  // The plain list is assigned first, so a listener that calls hiddenKeys() during the
  // notification already reads the new keys. The parameter is copied there and moved from only
  // afterwards; swapping the two lines would store an emptied list.
  Task<bool> setHiddenKeys(Keys keys) override {
    hidden = keys;
    hiddenObs.set(std::make_shared<const Keys>(std::move(keys)));
    co_return true;
  }
  Task<bool> setShortcutKeys(Keys keys) override {
    shortcuts = keys;
    shortcutObs.set(std::make_shared<const Keys>(std::move(keys)));
    co_return true;
  }
  engine::Observable<StringListRef>& hiddenKeysNotifier() override { return hiddenObs; }
  engine::Observable<StringListRef>& shortcutKeysNotifier() override { return shortcutObs; }
};

// Refreshing clears the flag, as a real reload would, so a further refresh is counted only if the
// test sets dirty again or the shell refreshes without asking.
class CountingTab : public RefreshableTabState {
 public:
  bool dirty = false;
  int refreshes = 0;
  bool isDirty() const override { return dirty; }
  void refreshData() override {
    ++refreshes;
    dirty = false;
  }
};

class IndexShell : public testing::Test {
 protected:
  // The callbacks write into the fixture's members through this, so the shell must not outlive the
  // fixture. Tests hold it in a local pointer, which goes first. guest is read whenever the shell
  // asks, not fixed here.
  std::unique_ptr<IndexPageState> make() {
    return std::make_unique<IndexPageState>(IndexPageState::Deps{
        .prefs = prefs,
        .isGuest = [this] { return guest; },
        .wallpaperDark = &wallpaper,
        .liveTabs = live,
        .releaseMicrophone = [this] { ++micReleases; },
        .setHomeTabLabel = [this](std::optional<std::string> l) { label = std::move(l); },
        .pushAfterFrame = [this](std::string r) { pushed.push_back(std::move(r)); },
        .openShortcut = [this](NavBarShortcut s) { opened.push_back(std::string(s.key())); },
    });
  }
  // Copies the items' keys in bar order, so one comparison checks both membership and order and a
  // failure prints readable names.
  static Keys keys(const std::vector<NavBarItem>& items) {
    Keys out;
    for (const auto& i : items) out.emplace_back(i.key());
    return out;
  }

  ListNavPrefs prefs;
  bool guest = false;
  // Has three states: no value, which is how it starts, then dark (true) or light (false).
  engine::Observable<std::optional<bool>> wallpaper;
  LiveTabStates live;
  // Already 1 once a shell is built, because showing the first tab releases the microphone too.
  int micReleases = 0;
  std::optional<std::string> label;
  Keys pushed, opened;
};

// In the walkman case the five tabs lose word_lists and search, leaving study, game and me, and
// walkman goes in ahead of me. The guest has walkman stored and nothing hidden, yet gets neither
// walkman nor game. Unknown keys in the hidden list are passed over.
TEST_F(IndexShell, TheBarHoldsTheVisibleTabsWithTheShortcutsBeforeMe) {
  struct Case {
    const char* name;
    Keys hidden, shortcuts;
    bool guest;
    Keys bar;
  } cases[] = {
      {"nothing hidden", {}, {}, false, {"study", "word_lists", "search", "game", "me"}},
      {"word lists and search hidden", {"word_lists", "search"}, {}, false, {"study", "game", "me"}},
      {"with walkman", {"word_lists", "search"}, {"walkman"}, false, {"study", "game", "walkman", "me"}},
      {"guest ignores stored choices", {}, {"walkman"}, true, {"study", "word_lists", "search", "me"}},
      {"study and me cannot be hidden", {"study", "me", "unknown"}, {}, false,
       {"study", "word_lists", "search", "game", "me"}},
  };
  // The lists are assigned directly rather than through the setters because no shell is listening
  // yet; each round builds a new one that reads them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs.hidden = c.hidden;
    prefs.shortcuts = c.shortcuts;
    guest = c.guest;
    // The shell is a temporary that ends with this statement; keys() has copied the texts into
    // strings by then.
    EXPECT_EQ(keys(make()->barItems()), c.bar);
  }
}

TEST_F(IndexShell, AnOffBarTabRequestedByTheRouteOpensItsScreenOnceAndShowsMe) {
  prefs.hidden = {"word_lists"};
  auto shell = make();
  // A named object, because applyRouteArgument takes a pointer and the same request is passed a
  // second time below.
  const IndexPageArgs args{NavTabKey::wordLists};
  shell->applyRouteArgument(&args);
  // Comparing the whole list also catches a second push. The bar has no place for word_lists here,
  // so its screen goes on top and the me tab is selected beneath it.
  EXPECT_EQ(pushed, Keys{"/word_lists"});
  EXPECT_EQ(shell->currentTab(), NavTabKey::me);
  EXPECT_EQ(label, "我");

  // The learner moves on; the surroundings change and the same argument comes again.
  shell->tapTab(NavTabKey::study);
  shell->applyRouteArgument(&args);
  EXPECT_EQ(pushed, Keys{"/word_lists"});
  // The repeated argument must not pull the learner back to me: a handled request no longer
  // overrides a later tap.
  EXPECT_EQ(shell->currentTab(), NavTabKey::study);

  // Another request is honoured; no argument asks for study.
  const IndexPageArgs game{NavTabKey::game};
  shell->applyRouteArgument(&game);
  EXPECT_EQ(shell->currentTab(), NavTabKey::game);
  // Null after a handled request counts as a new request of its own, so it leaves game for study
  // instead of keeping the tab.
  shell->applyRouteArgument(nullptr);
  EXPECT_EQ(shell->currentTab(), NavTabKey::study);
}

TEST_F(IndexShell, ADirtyTabIsRefreshedOnceWhenShownAgain) {
  CountingTab hub, me;
  // The registration lasts as long as its handle, so both handles are kept in named variables;
  // resetting one takes the tab out of the live set.
  auto hubReg = live.registerLive(NavTabKey::wordLists, hub);
  auto meReg = live.registerLive(NavTabKey::me, me);
  auto shell = make();
  // Set after the shell is built, so the refresh counted below comes from the tap.
  hub.dirty = true;
  shell->tapTab(NavTabKey::wordLists);
  EXPECT_EQ(hub.refreshes, 1);
  shell->tapTab(NavTabKey::wordLists);  // the current tab: nothing
  shell->tapTab(NavTabKey::study);
  shell->tapTab(NavTabKey::wordLists);  // not dirty again
  EXPECT_EQ(hub.refreshes, 1);
  me.dirty = true;
  // A tab reached through the route argument is refreshed in the same way as one that was tapped.
  const IndexPageArgs args{NavTabKey::me};
  shell->applyRouteArgument(&args);
  EXPECT_EQ(me.refreshes, 1);
  // A page that went is no longer asked.
  hubReg.reset();
  hub.dirty = true;
  // The current tab is me by now, so this is a real change of tab. The hub object still exists and
  // is dirty, and the unchanged count shows that the shell no longer reaches it.
  shell->tapTab(NavTabKey::wordLists);
  EXPECT_EQ(hub.refreshes, 1);
}

// currentTab is the learner's choice and shownTab is what the bar can display. They part when the
// chosen tab is hidden: the choice stays search while study is shown in its place.
TEST_F(IndexShell, HidingTheCurrentTabShowsStudyButKeepsTheTab) {
  auto shell = make();
  int rebuilds = 0;
  auto sub = shell->listen([&] { ++rebuilds; });
  shell->tapTab(NavTabKey::search);
  // With nothing hidden the order is study 0, word_lists 1, search 2.
  EXPECT_EQ(shell->shownIndex(), 2);
  // This goes through the setter, not the field, because the live shell has to hear of the change
  // from the observable.
  test::runUntilComplete(prefs.setHiddenKeys({"search"}));
  // One rebuild for the tap and one for the hidden list; the lower bound leaves room for extra
  // notifications, which do no harm.
  EXPECT_GE(rebuilds, 2);
  EXPECT_EQ(shell->currentTab(), NavTabKey::search);
  EXPECT_EQ(shell->shownTab(), NavTabKey::study);
  EXPECT_EQ(shell->shownIndex(), 0);
}

TEST_F(IndexShell, TheTabLabelFollowsTheShownTabAndGoesWithThePage) {
  auto shell = make();
  EXPECT_EQ(label, "学习");
  EXPECT_EQ(micReleases, 1);
  shell->tapTab(NavTabKey::game);
  EXPECT_EQ(label, "比赛");
  EXPECT_EQ(micReleases, 2);
  shell->tapTab(NavTabKey::game);
  EXPECT_EQ(micReleases, 2) << "a tap on the current tab does nothing";
  // A shortcut is opened through its callback, and like a change of tab it releases the microphone
  // first or last, taking the count from 2 to 3.
  shell->tapShortcut(NavBarShortcut::walkman);
  EXPECT_EQ(opened, Keys{"walkman"});
  EXPECT_EQ(micReleases, 3);
  // Destroying the shell hands back an empty label, so error reports no longer name a tab of a
  // page that has gone.
  shell.reset();
  EXPECT_FALSE(label);
}

TEST_F(IndexShell, TheWallpaperDarknessReachesTheBarOnlyOnTheStudyTab) {
  auto shell = make();
  int rebuilds = 0;
  // Listening starts after construction, so the count leaves out whatever the shell announced
  // while being built.
  auto sub = shell->listen([&] { ++rebuilds; });
  EXPECT_EQ(shell->barWallpaperDark(), std::nullopt);
  wallpaper.set(true);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(shell->barWallpaperDark(), true);
  shell->tapTab(NavTabKey::me);
  // The wallpaper observable still holds true; the value disappears because the shown tab is no
  // longer study.
  EXPECT_EQ(shell->barWallpaperDark(), std::nullopt);
}

// Without a wallpaper value the inks come from the palette and icons have no shadow. With one, the
// same light palette is used for both checks, so the differences come from the wallpaper alone:
// primaryLight on dark, primaryDeep on light, each with its own shadow.
TEST(NavBarInks, ByWallpaperAndPalette) {
  const auto light = AppThemeConfig::of(AppThemeStyle::emerald);
  const auto dark = AppThemeConfig::of(AppThemeStyle::midnight);
  EXPECT_EQ(navBarInk(light, std::nullopt), (NavBarInk{light.primary, std::nullopt, Color(0xFF64748B)}));
  EXPECT_EQ(navBarInk(dark, std::nullopt).unselected, Color(0xFF94A3B8));
  const NavBarInk onDark = navBarInk(light, true);
  EXPECT_EQ(onDark.selected, light.primaryLight);
  EXPECT_EQ(onDark.unselected, Color(0x9EFFFFFF));
  EXPECT_EQ(onDark.iconShadow, (BoxShadow{Color(0x73000000), 0, 1, 5}));
  const NavBarInk onLight = navBarInk(light, false);
  EXPECT_EQ(onLight.selected, light.primaryDeep);
  EXPECT_EQ(onLight.unselected, Color(0x941E293B));
  EXPECT_EQ(onLight.iconShadow, (BoxShadow{Color(0xD9FFFFFF), 0, 1, 5}));

  // When the first argument is true the bar is transparent; when it is false the second one picks
  // the fill and the top line.
  EXPECT_TRUE(navBarLook(true, false).transparent);
  const NavBarLook tintedDark = navBarLook(false, true);
  EXPECT_FALSE(tintedDark.transparent);
  EXPECT_EQ(tintedDark.fill, Color(0x66101E1A));
  EXPECT_EQ(tintedDark.topLine, Color(0x14FFFFFF));
  const NavBarLook tintedLight = navBarLook(false, false);
  EXPECT_EQ(tintedLight.fill, Color(0x2EFFFFFF));
  EXPECT_EQ(tintedLight.topLine, Color(0x0D000000));
  EXPECT_EQ(tintedLight.blurSigma, 7);
}

}  // namespace
}  // namespace vokra
