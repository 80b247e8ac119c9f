// The stash menu, the customisation sheet and the Me card in a test window over the real preference
// store: hiding a tab moves it to the stash, and the choice survives a restart of the store. Also
// the bar icons drawn from their SVG assets.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/global.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/bottom_nav/modal_layer.h"
#include "app/page/index/nav_stash_widgets.h"
#include "app/widget/bottom_nav/nav_tab_icon.h"
#include "app/widget/frame/app_scaffold.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Drives the stash menu, the customisation sheet and the Me card by synthetic input in one window,
// and finds widgets by name, so a null lookup also proves that a menu or sheet has closed. The
// fixture installs a navigator and a toast presenter that record calls instead of acting on them.
// Menu, sheet and page share one overlay, while the hidden tabs live in the preference store,
// which a test can restart between two builds of the page. The dimming and icon tests read pixels
// instead, and rely on a finished draw before they do.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name) {
  if (root.get_name() == name) return &root;
  auto* container = dynamic_cast<Gtk::Container*>(&root);
  if (!container) return nullptr;
  Gtk::Widget* found = nullptr;
  // forall also visits a container's internal children, which foreach would skip. It can't be
  // stopped early, so the guard keeps the first match in depth-first order.
  container->forall([&](Gtk::Widget& child) {
    if (!found) found = findByName(child, name);
  });
  return found;
}

// Stores each pushed location and stays on the page, so a test can go on clicking there after a
// push. The count starts at 1 for the page already open, and pop leaves it as it is.
class RecordingNavigator : public PageNavigator {
 public:
  std::vector<std::string> pushed;
  engine::Signal<> changed;
  size_t pageCount() const override { return 1 + pushed.size(); }
  engine::Subscription listen(std::function<void()> fn) override { return changed.listen(std::move(fn)); }
  void push(const std::string& location) override { pushed.push_back(location); }
  void pop() override {}
};

// Keeps the text of each toast in order, so a test can compare the whole list and catch a toast
// too many.
class RecordingToasts : public ToastPresenter {
 public:
  std::vector<std::string> texts;
  void show(const Toast& t) override { texts.push_back(t.text); }
};

class BottomNav : public testing::Test {
 protected:
  // Runs once before the suite's first test, so the asset directory is set before an icon is
  // built. Turning off GTK's animations doesn't stop the menu's own fade, which the first test
  // waits for.
  static void SetUpTestSuite() {
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    NavTabIcon::setAssetsDir(std::string(VOKRA_BUNDLE_DIR) + "/assets");
  }
  void SetUp() override {
    home = std::make_unique<test::PrefsHome>();
    Global::currentUserId = "u1";
    PageNavigator::install(navigator);
    ToastUtil::install(toasts);
    window.set_default_size(420, 860);
    window.add(host);
  }
  void TearDown() override {
    // Taken first, while the widgets and the store are still as the failing test left them.
    if (HasFailure())
      test::saveSnapshot(window, std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                     "-failed.png");
    // The navigator, the toasts and the user id are global, so they're cleared here or the next
    // test would start with this one's.
    PageNavigator::install(nullptr);
    ToastUtil::install(nullptr);
    Global::currentUserId.reset();
    home.reset();
  }
  // A page with the Me card, in the window's overlay.
  StashedFeaturesCard& showMePage() {
    // The old scaffold goes first: the overlay takes one main child, and the page has to be free
    // before a new scaffold can hold it.
    scaffold.reset();
    card = std::make_unique<StashedFeaturesCard>(context());
    page.pack_start(*card, false, false);
    page.set_margin_top(24);
    page.set_margin_start(16);
    page.set_margin_end(16);
    scaffold = std::make_unique<AppScaffold>(AppScaffoldParts{.body = &page});
    host.add(*scaffold);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    return *card;
  }
  // Passes the address of isGuest rather than a value, so a change of user after this call can
  // still be seen.
  NavStashContext context() { return NavStashContext{.host = host, .isGuest = &Global::isGuest}; }
  Gtk::Widget* find(const std::string& name) { return findByName(window, name); }
  void click(const std::string& name) {
    // A missing widget and one that isn't a button both end up null here. The assertion leaves
    // just this helper, so the calling test runs on after a failure.
    auto* button = dynamic_cast<Gtk::Button*>(find(name));
    ASSERT_NE(button, nullptr) << name;
    test::clickOn(window, *button);
    test::settleWithin(30ms);
  }
  void settle() {
    // Lets the loop handle pending work first, then waits for the draw, so sizes and pixels read
    // afterwards reflect it.
    test::settleWithin(50ms);
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  static void restartStore() { test::PrefsHome::restart(); }

  std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  // Members are destroyed in reverse order, so the card and the scaffold go before the page, the
  // overlay and the window that hold them.
  Gtk::Window window;
  Gtk::Overlay host;
  Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<AppScaffold> scaffold;
  std::unique_ptr<StashedFeaturesCard> card;
  std::unique_ptr<test::PrefsHome> home;
};

TEST_F(BottomNav, HidingATabStashesItAndTheChoiceSurvivesARestart) {
  StashedFeaturesCard& me = showMePage();
  EXPECT_FALSE(me.get_visible()) << "nothing stashed: the card shows nothing";

  // Not awaited, because the test has to act while the menu is still open.
  engine::detach(StashedNavMenuDialog::show(context()));
  test::iterateUntil([&] { return find("e2e_stash_menu") != nullptr; }, 1s);
  // Read as soon as the menu is in the tree; after settling, the fade could already be further on.
  EXPECT_LT(find("e2e_stash_menu")->get_opacity(), 1.0) << "fading in";
  settle();
  test::saveSnapshot(window, "nav-menu-empty.png");
  ASSERT_NE(find("dismiss_stashed_nav_menu"), nullptr);
  Gtk::Widget* menu = find("e2e_stash_menu");
  ASSERT_NE(menu, nullptr);
  test::iterateUntil([&] { return menu->get_opacity() == 1.0; }, 2s);  // the 200 ms fade-in ends
  EXPECT_NE(find("e2e_stash_action_walkman"), nullptr) << "the walkman is not on the bar";
  // Search is still on the bar, so the stash has no entry for it yet.
  EXPECT_EQ(find("e2e_stash_action_search"), nullptr);
  click("e2e_stash_customize");
  settle();
  EXPECT_EQ(find("dismiss_stashed_nav_menu"), nullptr) << "the menu closed";
  ASSERT_NE(find("e2e_nav_sheet"), nullptr);
  EXPECT_EQ(find("e2e_nav_switch_walkman") != nullptr, true);

  auto* search = dynamic_cast<Gtk::Switch*>(find("e2e_nav_switch_search"));
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->get_active());
  test::clickOn(window, *search);
  // The observable list is published once the write is on disk.
  test::iterateUntil([] { return *Prefs::hiddenBottomNavKeysNotifier().get() == std::vector<std::string>{"search"}; },
                     5s);
  settle();
  test::saveSnapshot(window, "nav-sheet.png");
  // This is the card built before the switch was touched, so it has followed the change without a
  // rebuild.
  EXPECT_TRUE(me.get_visible()) << "the card follows the stored list at once";
  auto* count = dynamic_cast<Gtk::Label*>(find("e2e_stashed_count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->get_text(), "(1项已移出底栏)");

  // The core tabs stay: their switches are fixed and explain why.
  auto* study = dynamic_cast<Gtk::Switch*>(find("e2e_nav_switch_study"));
  ASSERT_NE(study, nullptr);
  EXPECT_TRUE(study->get_active());
  EXPECT_FALSE(study->get_sensitive());
  // The fixed switch is insensitive and takes no clicks, so a separate widget has to receive the
  // press that explains why.
  auto* locked = find("e2e_nav_locked_study");
  ASSERT_NE(locked, nullptr);
  // The event goes straight to the widget, so its position can stay 0; the type, the button and
  // the window are what it carries.
  GdkEventButton press{};
  press.type = GDK_BUTTON_PRESS;
  press.button = 1;
  press.window = locked->get_window()->gobj();
  locked->event(reinterpret_cast<GdkEvent*>(&press));
  // Comparing the whole list also shows that one press gives one toast.
  EXPECT_EQ(toasts->texts, (std::vector<std::string>{"「学习」为核心功能，固定在底栏常驻"}));

  click("e2e_nav_sheet_close");
  EXPECT_EQ(find("e2e_nav_sheet"), nullptr);

  // After a restart the stash still holds the tab: in the menu and on the Me card.
  card.reset();
  restartStore();
  showMePage();
  settle();
  EXPECT_TRUE(card->get_visible());
  engine::detach(StashedNavMenuDialog::show(context()));
  settle();
  test::saveSnapshot(window, "nav-menu-stashed.png");
  click("e2e_stash_action_search");
  EXPECT_EQ(navigator->pushed, (std::vector<std::string>{"/search"})) << "opened as its own page";
  EXPECT_EQ(find("dismiss_stashed_nav_menu"), nullptr);
  // The same tab opened from the card; the menu has to be gone first, or its layer would lie over
  // the row.
  click("e2e_stashed_row_search");
  EXPECT_EQ(navigator->pushed.size(), 2u);
}

TEST_F(BottomNav, GuestSheetHasNoGameAndNoWalkman) {
  // Set after SetUp and before the sheet is built, so the sheet is laid out for a guest.
  Global::currentUserId = "guest";
  showMePage();
  engine::detach(NavBarCustomizationSheet::show(context()));
  settle();
  EXPECT_EQ(find("e2e_nav_switch_game"), nullptr);
  EXPECT_EQ(find("e2e_nav_switch_walkman"), nullptr);
  // Shows that the sheet did open; without it, the two null lookups above would also pass on an
  // empty window.
  EXPECT_NE(find("e2e_nav_switch_word_lists"), nullptr);
  // A tap on the barrier outside the sheet closes it.
  auto* barrier = find("dismiss_nav_sheet");
  ASSERT_NE(barrier, nullptr);
  // Unlike the press on the locked tab, this one needs a position, a corner of the barrier that
  // the sheet doesn't cover.
  GdkEventButton press{};
  press.type = GDK_BUTTON_PRESS;
  press.button = 1;
  press.x = 5;
  press.y = 5;
  press.window = barrier->get_window()->gobj();
  barrier->event(reinterpret_cast<GdkEvent*>(&press));
  test::settleWithin(30ms);
  EXPECT_EQ(find("dismiss_nav_sheet"), nullptr);
}

TEST_F(BottomNav, TheMenuAndTheSheetDimThePageBehindThem) {
  showMePage();
  settle();
  const int x = 6, y = 6;  // a corner that neither card covers
  // Sampled before anything opens, as the base for both cases. This local hides the fixture's
  // `page` box.
  const unsigned page = test::pixelAt(window, x, y);
  // On a dark page the dimming would vanish in the tolerance: 128 × 0.18 is a drop of 23, but 10 ×
  // 0.18 is less than 2.
  ASSERT_GT(page & 0xFF, 0x80u) << "a light page to dim";
  struct Case {
    const char* barrier;
    std::function<void()> open;
    // 0x8A / 255 is 0.541, so a channel of 250 falls to about 115 behind the sheet, and to 205
    // behind the menu at 0.18.
    double dim;  // the barrier's black opacity on a light theme
  } cases[] = {
      {"dismiss_stashed_nav_menu", [this] { engine::detach(StashedNavMenuDialog::show(context())); }, 0.18},
      {"dismiss_nav_sheet", [this] { engine::detach(NavBarCustomizationSheet::show(context())); }, 0x8A / 255.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.barrier);
    c.open();
    test::iterateUntil([&] { return find(c.barrier) != nullptr; }, 1s);
    settle();
    test::saveSnapshot(window, std::string("nav-dimmed-") + c.barrier + ".png");
    const unsigned dimmed = test::pixelAt(window, x, y);
    for (int shift : {16, 8, 0}) {
      const double expected = ((page >> shift) & 0xFF) * (1 - c.dim);
      EXPECT_NEAR((dimmed >> shift) & 0xFF, expected, 2.5) << "the page shows through, dimmed";
    }
    // The widget with the barrier's name is the layer itself. It's closed before the next case, or
    // the two dimmings would add up.
    auto* layer = dynamic_cast<ModalLayer*>(find(c.barrier));
    ASSERT_NE(layer, nullptr);
    layer->close();
    settle();
  }
}

TEST_F(BottomNav, IconsAreTintedSvgs) {
  Gtk::Box row;
  std::vector<NavTabIcon*> icons;
  std::vector<std::string> assets;
  for (NavTabKey t : NavTabKey::values()) assets.emplace_back(t.iconAsset());
  assets.emplace_back(NavBarShortcut(NavBarShortcut::walkman).iconAsset());
  for (const auto& a : assets) {
    icons.push_back(Gtk::make_managed<NavTabIcon>(a, Color(0xFFE11D48), 48));
    row.pack_start(*icons.back(), false, false, 8);
  }
  auto* shadowed = Gtk::make_managed<NavTabIcon>(assets[0], Color(0xFFE11D48), 48,
                                                 NavIconShadow{Color(0xFF0000FF), 0, 6, 3});
  row.pack_start(*shadowed, false, false, 8);
  // The tint sums below assume pure white behind the icons, so this rule is given a priority above
  // the application's own styles.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("window { background: #ffffff; }");
  window.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 10);
  // A window holds one child, so the overlay from SetUp has to leave before the row goes in.
  window.remove();
  window.add(row);
  window.show_all();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  test::saveSnapshot(window, "nav-icons.png");
  // The whole window is drawn into this surface, so coordinates translated to the window index its
  // pixels directly.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window.get_allocated_width(),
                                             window.get_allocated_height());
  gtk_widget_draw(GTK_WIDGET(window.gobj()), Cairo::Context::create(surface)->cobj());
  surface->flush();
  auto px = [&](int x, int y) {
    // The mask drops alpha and leaves 0xRRGGBB, which makes plain white 0xFFFFFF.
    return *reinterpret_cast<const uint32_t*>(surface->get_data() + y * surface->get_stride() + x * 4) & 0xFFFFFF;
  };
  for (size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(assets[i]);
    EXPECT_TRUE(icons[i]->loaded());
    int x0 = 0, y0 = 0;
    icons[i]->translate_coordinates(window, 0, 0, x0, y0);
    int inked = 0;
    for (int y = y0; y < y0 + 48; ++y)
      for (int x = x0; x < x0 + 48; ++x) {
        const uint32_t p = px(x, y);
        if (p == 0xFFFFFF) continue;
        ++inked;
        // The tint over white: every painted pixel lies between white and the tint.
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        // Green has the widest span, 255 to 29, so it gives the finest estimate of the ink. A
        // green of 142 means t = 0.5, and then red must be near 240 and blue near 163.5.
        const double t = (255 - g) / double(255 - 0x1D);
        ASSERT_NEAR(r, 255 - t * (255 - 0xE1), 3) << x << "," << y;
        ASSERT_NEAR(b, 255 - t * (255 - 0x48), 3) << x << "," << y;
      }
    // 2304 / 20 is 115 in whole numbers, so at least 116 pixels must be painted.
    EXPECT_GT(inked, 48 * 48 / 20) << "the icon draws something";
  }
  // The shadow's blue shows below the icon, outside its box.
  int x0 = 0, y0 = 0;
  shadowed->translate_coordinates(window, 0, 0, x0, y0);
  bool blue = false;
  // Looks at the 8 rows just under the 48-pixel box, where the icon itself doesn't reach.
  for (int y = y0 + 48; y < y0 + 56 && !blue; ++y)
    for (int x = x0; x < x0 + 48 && !blue; ++x) {
      const uint32_t p = px(x, y);
      // White has equal channels and the tint has more red than blue, so neither can pass for the
      // shadow.
      blue = (p & 0xFF) > ((p >> 16) & 0xFF) + 10;
    }
  EXPECT_TRUE(blue);
  // An absent file must still give a usable object that reports itself as not loaded.
  NavTabIcon missing("assets/images/nav/none.svg", Color(0xFF000000), 24);
  EXPECT_FALSE(missing.loaded());
}

}  // namespace
}  // namespace vokra
