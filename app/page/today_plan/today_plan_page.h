#pragma once
// The study tab's screen: the plan status row, the track editor's slot, the pet and the bottom
// island with the start button, over the page background; the sync overlay while the plan is not
// ready. A view over TodayPlanPageState: it rebuilds before the next frame whenever the state changes.

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>

#include "app/model/theme_style.h"
#include "app/state/today_plan/today_plan_page_state.h"

namespace Gtk {
class Box;
class Widget;
}  // namespace Gtk

namespace vokra {

class AppLifecycle;

class TodayPlanPage : public Gtk::Overlay {
 public:
  // What other screens put into this one; each is left out while not given.
  struct Slots {
    // The study-track editor over the state (the track area), in the page's colours.
    std::function<Gtk::Widget*(TodayPlanPageState& state, bool hasWallpaper, bool darkTheme, bool wallpaperDark,
                               int width)>
        trackEditor;
    // The advanced settings dialog, the words-per-day sheet and the batch-size sheet.
    std::function<void(TodayPlanPageState& state)> openSettings, openWordsPerDay, openBatchSize;
  };
  struct Options {
    double bottomInset = 50;  // the view's bottom inset plus the home bar
    std::shared_ptr<TodayPlanSource> source;  // default: the app's
    std::shared_ptr<TodayPlanHost> host;      // default: toasts, the router and this page's dialogs
    Scheduler* scheduler = nullptr;
    std::string assetsDir;  // default: the bundle's
    AppLifecycle* lifecycle = nullptr;  // when given, a resume of the app reloads the plan
    Slots slots;
  };

  // The page as the home shell hosts it (a managed widget).
  static TodayPlanPage* create(Options options);
  static TodayPlanPage* create();
  explicit TodayPlanPage(Options options);
  ~TodayPlanPage() override;

  TodayPlanPageState& state() { return *_state; }
  // App resume, as the shell hears it from the lifecycle.
  void onAppResumed() { _state->onAppResumed(); }
  // Reloads the plan (the plan quick settings and the track editor's count cards call it).
  void reload(bool forceSupplement = false, bool isReturnFromStudy = false);

  // The slots of pages whose options name none; by default the track area and the quick settings.
  static void installSlots(Slots slots);
  static Slots defaultSlots();

  struct Impl;

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;

 private:
  struct Look;
  // The whole page from the state: the background, then the sync overlay or the content over it.
  void rebuild();
  // The wallpaper in force, else the theme background; kept while neither changed.
  void showBackground(const std::string& path, AppThemeStyle style);
  // The parts of the content, top to bottom.
  Gtk::Widget& buildHeader(const Look& look);
  Gtk::Widget& buildTrackSlot(const Look& look, int trackWidth);
  Gtk::Widget& buildPet(const Look& look);
  Gtk::Widget& buildIsland(const Look& look);
  Gtk::Widget& buildIslandCard(const Look& look, const std::string& name, const std::string& caption, bool busy,
                               std::function<void()> onTap);
  Gtk::Widget& buildSupplementNotice(const Look& look);
  void buildBookTooSmall(const Look& look, Gtk::Box& island);
  // One rebuild before the next frame, however many changes come in the loop's turn meanwhile.
  void rebuildBeforeNextFrame();
  void putLayer(Gtk::Widget& layer);  // the new layer over the background
  std::unique_ptr<Impl> _impl;
  std::shared_ptr<TodayPlanPageState> _state;
};

}  // namespace vokra
