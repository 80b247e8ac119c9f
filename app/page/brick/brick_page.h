#pragma once
// The falling-brick screen ("/brick"): a view over BrickPageState. The play field is one GameSceneArea
// painted by the brick scene painter every frame; over it sit the top bar, at most one of the matching,
// private-room and readiness cards, the answer panel during a game and the result dialog. Each layer is
// rebuilt only when what it shows changes; the option cards and prop buttons change in place.

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/brick/brick_page_state.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class GameSceneArea;
class AppRouter;
struct User;

// The state's ports that only the screen can answer; the page fills them while it lives.
struct BrickScreenHooks {
  std::function<void(bool practice, bool won)> showResult;
  std::function<void(const std::string& text)> copyToClipboard;
};

class BrickPage : public Gtk::Overlay {
 public:
  // `keepAlive` (when given) owns the state; the state's result and clipboard ports reach the page
  // through `hooks`.
  BrickPage(BrickPageState& state, std::shared_ptr<BrickScreenHooks> hooks, std::shared_ptr<void> keepAlive = {});
  ~BrickPage() override;

  BrickPageState& state() { return _s; }
  GameSceneArea& scene() { return *_scene; }
  // Leaving the screen: the back arrow, "返回大厅" on the cards and the result dialog.
  void setCloseScreen(std::function<void()> close) { _closeScreen = std::move(close); }
  // The text the clipboard got from the last copy of the room number.
  const std::string& copiedText() const { return _copied; }
  // Layer keys, open to checks: what each layer was last built from ("" = absent).
  const std::map<std::string, std::string>& layerKeys() const { return _keys; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Result {
    bool practice, won;
  };

  void update();
  void layer(const std::string& name, const std::string& key, const std::function<Gtk::Widget*()>& build);
  void refreshPanel();
  void close();

  Gtk::Widget* buildSpinner();
  Gtk::Widget* buildTopBar();
  Gtk::Widget* buildMatchingCard();
  Gtk::Widget* buildPrivateRoomCard();
  Gtk::Widget* buildReadinessCard();
  Gtk::Widget* buildAnswerPanel();
  Gtk::Widget* buildResultDialog();
  Gtk::Box& card(const std::string& name);

  BrickPageState& _s;
  std::shared_ptr<BrickScreenHooks> _hooks;
  std::shared_ptr<void> _keepAlive;
  GameSceneArea* _scene = nullptr;
  std::map<std::string, Gtk::Widget*> _layers;
  std::map<std::string, std::string> _keys;
  std::map<std::string, Gtk::Box*> _slots;
  std::vector<Gtk::Button*> _optionCards;
  struct PropButton {
    Gtk::Button* button = nullptr;
    Gtk::Label* badge = nullptr;
  } _heal, _attack;
  std::optional<Result> _result;
  std::string _copied;
  std::function<void()> _closeScreen;
  engine::Lifetime _lifetime;
  engine::Subscription _sub;
};

// Its screens talk over `socket`: the app's client, or a test's aimed at a peer.
// `currentUser` names the learner a match is loaded for (null: nobody logged in).
void registerBrickPage(AppRouter& router, SocketIoClient& socket, std::function<std::shared_ptr<User>()> currentUser);

}  // namespace vokra
