/*
 * Puts a KivoPage into a test window, drives it and reads back what it shows. The page takes its
 * hooks when openPage builds it, and the hooks for closing and routing only record their calls.
 * Waiting alternates turns of the main loop with steps of the clock scheduler, so that work
 * depending on either can go on. The helpers that take a name look the widget up anew on each
 * call.
 */
#include "tests/support/ui/kivo_ui_fixture.h"

#include <chrono>

#include "tests/support/ui/snapshot.h"

namespace vokra::test {

void KivoUiFixture::SetUp() {
  KivoFixture::SetUp();
  ui.window.resize(600, 820);
  hooks.levelService = &levels;
  hooks.closePage = [this] { closes.push_back("close"); };
  hooks.pushRoute = [this](const std::string& location) { pushed.push_back(location); };
}

void KivoUiFixture::TearDown() {
  // Taken before closePage, while the page is still in the window.
  if (HasFailure()) snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
  closePage();
  // The theme sits in a shared instance, so a test's choice would otherwise carry over to the next
  // test.
  DarkMode::instance().setThemeStyle(AppThemeStyle::emerald);
  KivoFixture::TearDown();
}

KivoPage& KivoUiFixture::openPage(bool waitLoaded) {
  if (!provider) open();
  page = Gtk::make_managed<KivoPage>(*provider, regions, hooks);
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  if (waitLoaded) {
    // Loaded data is not enough: the fetch of the next word must have ended too.
    const bool loaded = pumpUntil([this] { return notifier->state().dataLoaded && !notifier->state().isGettingNextWord; });
    EXPECT_TRUE(loaded) << "the first load did not end";
  }
  settle();
  return *page;
}

void KivoUiFixture::closePage() {
  // TearDown calls this as well, so a test may close the page itself first.
  if (!page) return;
  ui.discard(*page);
  page = nullptr;
  settleWithin(std::chrono::milliseconds(20));
}

// The bound is real time, whatever the scheduler's clock says. A condition that already holds
// returns true without running the loop.
bool KivoUiFixture::pumpUntil(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    settleWithin(std::chrono::milliseconds(5));
    clockScheduler->advance(5);
  }
  return true;
}

// The scheduler moves 10 * 5 = 50 in small steps, with the loop running before each one.
void KivoUiFixture::settle() {
  for (int i = 0; i < 10; ++i) {
    settleWithin(std::chrono::milliseconds(10));
    clockScheduler->advance(5);
  }
  ui.settle();  // the layout switch's fade and the idle rebuilds
}

void KivoUiFixture::show(const KivoStatePatch& patch) {
  notifier->setState(notifier->state().copyWith(patch));
  settle();
}

std::string KivoUiFixture::textOf(const std::string& name) {
  Gtk::Widget* w = find(name);
  // A missing widget gives the same empty string as one without text.
  if (!w) return "";
  std::vector<std::string> parts;
  DialogTestWindow::texts(*w, parts);
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

bool KivoUiFixture::click(const std::string& name) {
  auto* button = dynamic_cast<Gtk::Button*>(find(name));
  if (!button || !button->is_sensitive()) return false;
  ui.tapAt(*button, button->get_allocated_width() / 2, button->get_allocated_height() / 2);
  settle();
  return true;
}

unsigned KivoUiFixture::accentOf(const std::string& buttonName) {
  Gtk::Widget* button = find(buttonName);
  if (!button) return 0;
  // The button's column holds the label and, under it, the drawn accent bar.
  Gtk::DrawingArea* bar = nullptr;
  // Walks the whole subtree; the last drawing area met wins.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* d = dynamic_cast<Gtk::DrawingArea*>(&w)) bar = d;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(*button);
  if (!bar) return 0;
  int x = 0, y = 0;
  // The bar is drawn 5 px in from the area's top left corner (room for its shadow), 3.2 px high.
  bar->translate_coordinates(ui.window, 5 + 6, 5 + 1, x, y);
  return pixelAt(ui.window, x, y);
}

}  // namespace vokra::test
