#pragma once
// The game hall ("/game" and the home shell's game tab): a view over GamePageState. A guest sees only
// the login prompt; others see the header, the game cards, the selected game's showcase, the training
// card and the server's hall groups with their rows. The room-number dialog and the book selector
// are layers over the page. Each section is rebuilt only when what it shows changes.

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/game/game_page_state.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AppRouter;
class LookFollower;
class TurningArrow;

class GamePage : public Gtk::Overlay {
 public:
  struct Options {
    bool showBack = false;  // pushed as "/game": the back arrow
    std::function<void()> goLogin;
  };
  GamePage(std::shared_ptr<GamePageState> state, Options options);
  ~GamePage() override;

  GamePageState& state() { return *_s; }

 private:
  void update();
  void section(const std::string& name, const std::string& key, const std::function<Gtk::Widget*()>& build);
  Gtk::Widget* buildGuest();
  Gtk::Widget* buildHeader();
  Gtk::Widget* buildTabs();
  Gtk::Widget* buildShowcase();
  Gtk::Widget* buildTrainingCard();
  Gtk::Widget* buildHallArea();
  Gtk::Widget* buildHallRow(const GameHallVo& hall);
  // A group card's parts that change in place when the group flips.
  struct GroupParts {
    std::string name;
    std::vector<GameHallVo> halls;
    TurningArrow* arrow;
    Gtk::Box* rows;
  };
  void fillGroupRows(GroupParts& group);
  Gtk::Widget* buildRoomDialog();
  Gtk::Widget* buildSelectorSheet();
  void openRoomDialog(const GameHallVo& hall);
  void openSelectorSheet();
  void openLayer(const std::function<Gtk::Widget*()>& build);
  void closeLayer();

  std::shared_ptr<GamePageState> _s;
  Options _o;
  Gtk::Box* _column = nullptr;
  std::map<std::string, Gtk::Box*> _slots;
  std::map<std::string, std::string> _keys;
  Gtk::Widget* _layer = nullptr;  // the open room dialog or selector sheet
  std::optional<GameHallVo> _roomHall;
  Gtk::Entry* _roomEntry = nullptr;
  std::map<std::string, Gtk::Button*> _tabButtons;
  std::vector<GroupParts> _groups;
  engine::Lifetime _lifetime;
  engine::Subscription _sub;
  std::unique_ptr<LookFollower> _look;
  sigc::connection _unmapped;
};

// "/game" and the home shell's game tab.
void registerGamePage(AppRouter& router);

}  // namespace vokra
