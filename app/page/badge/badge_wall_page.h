#pragma once
// "荣耀勋章墙": every earnable badge, locked or lit, under a card that counts the lit ones, filtered by
// category chips, in a two-column grid; a tile opens the badge's detail sheet, where the learner wears
// it on the home page (and an administrator deletes it). The wall loads (and so repairs the badges)
// after its first frame, and again on a pull at its top or after a change; it updates in place.

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state/badge/badge_wall_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;
class BadgeWallGrid;
class BadgeWallTile;
class GeneralDialog;

class BadgeWallPage : public Gtk::Box {
 public:
  explicit BadgeWallPage(std::shared_ptr<BadgeWallState> state, DarkMode& holder = DarkMode::instance());
  ~BadgeWallPage() override;

  BadgeWallState& state() { return *_state; }
  // The detail sheet while it is open.
  std::shared_ptr<GeneralDialog> detailSheet() const { return _sheet; }
  // How often a tile was drawn anew, over all tiles: a reload redraws only the tiles that changed.
  int tileBuilds() const;
  // Loads started by a pull at the top of the wall.
  int pullRefreshes() const { return _pullRefreshes; }

  void showBadgeDetail(const UserBadgeVo& badge);

 private:
  void update();
  void restyle();
  void pullRefresh();
  bool onScroll(GdkEventScroll* event);

  std::shared_ptr<BadgeWallState> _state;
  DarkMode& _holder;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box* _summary = nullptr;
  Gtk::Label* _unlocked = nullptr;
  Gtk::Label* _total = nullptr;
  Gtk::ProgressBar* _bar = nullptr;
  std::vector<std::pair<std::string, Gtk::Label*>> _chips;
  BadgeWallGrid* _grid = nullptr;
  std::map<std::string, BadgeWallTile*> _tiles;
  std::shared_ptr<GeneralDialog> _sheet;
  double _overscroll = 0;
  bool _pulling = false;
  int _pullRefreshes = 0;
  engine::Subscription _stateSub;
  engine::Subscription _holderSub;
  sigc::connection _firstFrame;
  engine::Lifetime _lifetime;
};

// Pushes the wall over the router's pages as a page without a route; `onClosed` runs once it has
// left the stack (the Me page reloads then).
void pushBadgeWallPage(AppRouter& router, std::function<void()> onClosed = {});

}  // namespace vokra
