#pragma once
// The study page in a test window over the real session engine (a database file, a manual clock and
// the recording fakes of the engine's tests): open the page, drive the main loop and the session's
// clock together, put states on screen and read the page by its widget names.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/page/kivo/kivo_page.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra::test {

// Records the level service's calls.
class RecordingLevelService final : public KivoLevelService {
 public:
  void enterStudy() override { calls.push_back("enter"); }
  void leaveStudy() override { calls.push_back("leave"); }
  std::vector<std::string> calls;
};

class KivoUiFixture : public KivoFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the page with `regions` and `hooks` (closePage and pushRoute record, the level service is
  // `levels`); unless told not to, waits until the first load has ended.
  KivoPage& openPage(bool waitLoaded = true);
  // Removes the page from the window (the screen goes away).
  void closePage();
  // Runs the loop and the session's clock until `done`, at most `seconds` of loop time.
  bool pumpUntil(const std::function<bool()>& done, int seconds = 10);
  // Lets queued rebuilds and frames happen.
  void settle();
  // Puts a state on screen.
  void show(const KivoStatePatch& patch);

  Gtk::Widget* find(const std::string& name) { return DialogTestWindow::find(ui.window, name); }
  // The label texts under the named widget, joined.
  std::string textOf(const std::string& name);
  bool showsText(const std::string& text) { return ui.showsText(text); }
  // Clicks the named button through the X server (false when it is missing or not sensitive).
  bool click(const std::string& name);
  void snapshot(const std::string& name) { ui.snapshot(name); }
  // The colour drawn at the middle of a MinimalFlowButton's accent bar.
  unsigned accentOf(const std::string& buttonName);

  DialogTestWindow ui;
  KivoPageRegions regions;
  KivoPageHooks hooks;
  RecordingLevelService levels;
  std::vector<std::string> closes;
  std::vector<std::string> pushed;
  KivoPage* page = nullptr;
};

}  // namespace vokra::test
