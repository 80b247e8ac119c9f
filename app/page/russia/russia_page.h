#pragma once
// The undersea duel screen ("/russia"): a view over RussiaPageState. The playing field is one
// GameSceneArea painted by the scene painter every frame; on top sit the top bar, the VS bar, the
// banners, the waiting cards, the bottom bar, the intro, the edge glows and the result panel, each
// present only while its condition holds and rebuilt only when what it shows changes.

#include <gtkmm.h>

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "app/state/russia/russia_page_state.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class GameSceneArea;
class AppRouter;
struct User;

// The ports that only the screen can answer; the state's ports forward to them.
struct RussiaScreenHooks {
  std::function<void(const LeaveDialogTexts&, std::function<void(bool)>)> confirmLeave;
};

class RussiaPage : public Gtk::Overlay {
 public:
  // `state` is opened and loaded by its owner; `keepAlive` (when given) owns it. When `hooks` is
  // given the page answers its leave dialog.
  RussiaPage(RussiaPageState& state, std::shared_ptr<void> keepAlive = {}, std::shared_ptr<RussiaScreenHooks> hooks = {});
  ~RussiaPage() override;

  RussiaPageState& state() { return _s; }
  GameSceneArea& scene() { return *_scene; }
  // The text the clipboard got from the last copy of the room number.
  const std::string& copiedText() const { return _copied; }
  // Leaving without the state's question (the private room's back, the result's leave).
  void setCloseScreen(std::function<void()> close) { _closeScreen = std::move(close); }

  // Layer keys, open to checks: what each overlay was last built from ("" = absent).
  const std::map<std::string, std::string>& layerKeys() const { return _keys; }
  // What the live duel screen shows, for the program's driver: the game's phase, both sides and the
  // bubbles in screen coordinates. Null while no duel screen is up.
  static nlohmann::json driverData();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void update();
  void layer(const std::string& name, const std::string& key, const std::function<Gtk::Widget*()>& build,
             bool passThrough = false);
  void paintScene(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h);
  void copyRoomId();
  void showLeaveDialog(const LeaveDialogTexts& texts, std::function<void(bool)> answer);

  Gtk::Widget* buildTopBar();
  Gtk::Widget* buildVsStatusBar();
  Gtk::Widget* buildOfflineBanner();
  Gtk::Widget* buildJoinedBanner();
  Gtk::Widget* buildWaitingOverlay();
  Gtk::Widget* buildPrivateRoomWaitingOverlay();
  Gtk::Widget* buildBottomBar();
  Gtk::Widget* buildIntroOverlay();
  Gtk::Widget* buildResultDialog();
  Gtk::Widget* buildLeaveDialog();
  Gtk::Widget& propButton(bool mine);

  RussiaPageState& _s;
  std::shared_ptr<void> _keepAlive;
  std::shared_ptr<RussiaScreenHooks> _hooks;
  GameSceneArea* _scene = nullptr;
  Gtk::Widget* _vsPaint = nullptr;
  
  
  Gtk::Widget* _mineButton = nullptr;
  Gtk::Widget* _starfishButton = nullptr;
  std::map<std::string, Gtk::Widget*> _layers;
  std::map<std::string, std::string> _keys;
  Glib::RefPtr<Gtk::CssProvider> _css;
  std::string _copied;
  std::function<void()> _closeScreen;
  std::optional<LeaveDialogTexts> _leaveTexts;
  std::function<void(bool)> _leaveAnswer;
  int _leaveSerial = 0;
  Gtk::Overlay* _inner = nullptr;
  std::map<std::string, Gtk::Box*> _slots;
  // The HP fills as drawn, easing towards the state's values over 300 ms.
  struct HpFill {
    double from = 1, to = 1, startedAt = 0;
  } _myFill, _opFill;
  double _clock = 0;
  engine::Lifetime _lifetime;
  engine::Subscription _sub;
  sigc::connection _keyConnection;
};

// Its screens talk over `socket`: the app's client, or a test's aimed at a peer.
// `currentUser` names the learner a match is loaded for (null: nobody logged in).
void registerRussiaPage(AppRouter& router, SocketIoClient& socket, std::function<std::shared_ptr<User>()> currentUser);

}  // namespace vokra
