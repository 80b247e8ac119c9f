#pragma once
// The home screen ("/index"): every visible tab's page kept built in one stack (the shown one at once,
// the others over the frames after it), a thin progress line
// over them while server requests are in flight, and the bottom bar of tabs and shortcuts (a long
// press opens the menu of what was moved off it). The state is IndexPageState.

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/model/index_page_args.h"
#include "app/state/index/index_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;
class NavTabIcon;

struct IndexPageServices {
  NavBarPrefs& prefs;
  std::function<bool()> isGuest;
  LiveTabStates& liveTabs;
  DarkMode& holder;
  engine::Observable<int>& requestsInFlight;
  std::function<void(const std::string& route)> push;
  std::function<void()> openWalkman;
  std::function<void()> releaseMicrophone;
  std::function<void(std::optional<std::string>)> setHomeTabLabel;

  // The app's, pushing on `router`; `isGuest` asks the session.
  static IndexPageServices forApp(AppRouter& router, std::function<bool()> isGuest);
};

class IndexPage : public Gtk::Overlay {
 public:
  static constexpr int kBarHeight = 50;

  IndexPage(std::optional<IndexPageArgs> args, IndexPageServices services);
  ~IndexPage() override;

  IndexPageState& state() { return *_state; }
  Gtk::Widget* pageOf(NavTabKey tab) const;
  bool requestLineShown() const;

  struct Bar;
  class RequestLine;

 protected:
  void on_map() override;

 private:
  void rebuild();
  Gtk::Widget& buildPage(NavTabKey tab);
  void buildHiddenPagesAfterFrames();
  void rebuildBar(NavTabKey shown);
  void openStashMenu();

  std::optional<IndexPageArgs> _args;
  IndexPageServices _services;
  std::unique_ptr<IndexPageState> _state;
  Gtk::Stack _stack;
  std::map<NavTabKey::Value, Gtk::Widget*> _pages;
  RequestLine* _line = nullptr;
  Bar* _bar = nullptr;
  // The bar's buttons as built: kept while the same items show, so that a tap whose press came before
  // a change of selection or colours (the wallpaper under the bar) still ends on its button.
  struct BarButton {
    std::optional<NavTabKey> tab;
    Gtk::Button* button;
    NavTabIcon* icon;
  };
  std::vector<BarButton> _barButtons;
  std::optional<std::vector<std::string>> _barItemKeys;
  bool _buildingHidden = false;
  engine::Lifetime _lifetime;
  engine::Subscription _stateSub, _holderSub, _requestSub;
};

// Puts the home screen's builder into the screen registry for "/index"; `isGuest` asks the session.
void registerIndexPage(AppRouter& router, std::function<bool()> isGuest);

}  // namespace vokra
