#pragma once
// The bridge-guard game area: steps BridgeGuardSim on every displayed frame and shows, over the painted
// scene, the game's overlays in this order: the words on the walls, the question panel with its
// countdown, the "move on" pill, the answer line, the joystick, the start hint and the game-over layer.
// Each overlay changes in place when what it shows changes.

#include <gdkmm/pixbuf.h>
#include <gtkmm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/state/monster/bridge_guard_sim.h"

namespace vokra {

class GameJoystick;

// The scene's pictures under "assets/images/bridge/": the sprites and the background.
inline constexpr std::array<const char*, 17> kBridgeSpriteNames{
    "front_stand",  "front_leg_r_mid",     "front_leg_r_high",     "front_leg_l_mid", "front_leg_l_high",
    "back_stand_a", "back_stand_b",        "back_leg_mid",         "back_leg_high",   "back_leg_mid_mirror",
    "back_leg_high_mirror", "pout",        "cry",                  "ally_stand",      "ally_windup",
    "ally_throw",   "bg_bridge"};

// The pictures loaded once per assets folder; a missing one is logged and stays empty.
struct BridgeSpriteImages {
  std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> byName;
  static const BridgeSpriteImages& preload(const std::string& assetsDir);
  Glib::RefPtr<Gdk::Pixbuf> find(const std::string& name) const;
};

// The joystick's radius for an area `height` high.
double monsterJoystickRadius(double height);

class MonsterSprite : public Gtk::Overlay {
 public:
  struct Options {
    std::function<std::int64_t()> clockMs;  // the frame clock's time when empty
    std::function<bool()> wordOnRight;      // a fresh random choice when empty
    std::function<void(SfxKind, double)> play;
    std::function<void()> precache;  // run once, when the game is first shown
    // Paints the scene under the overlays; a plain background when empty.
    std::function<void(const Cairo::RefPtr<Cairo::Context>&, const BridgeGuardSim&, const BridgeScreenMap&)> paint;
  };

  explicit MonsterSprite(Options options);
  ~MonsterSprite() override;

  BridgeGuardSim& sim() { return _sim; }
  const BridgeScreenMap& screenMap() const { return _map; }
  GameJoystick& joystick() { return *_joystick; }
  // Frames stepped so far (those that advanced nothing included).
  int frames() const { return _frames; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_map() override;

 private:
  static gboolean onFrame(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  void step(std::int64_t frameMs);
  void refresh();
  void placeWords();
  void installJoystick(double radius);
  bool paintScene(const Cairo::RefPtr<Cairo::Context>& cr);
  bool paintCountdown(const Cairo::RefPtr<Cairo::Context>& cr);

  Options _o;
  std::int64_t _frameMs = 0;
  BridgeGuardSim _sim;
  BridgeScreenMap _map;
  Gtk::DrawingArea _scene;
  std::array<Gtk::Label*, 2> _words{};
  Gtk::Box* _question = nullptr;
  Gtk::Label* _meaning = nullptr;
  Gtk::DrawingArea* _countdown = nullptr;
  Gtk::Label* _moveOn = nullptr;
  Gtk::Label* _message = nullptr;
  GameJoystick* _joystick = nullptr;
  Gtk::Label* _hint = nullptr;
  Gtk::Box* _gameOver = nullptr;
  guint _tickId = 0;
  int _frames = 0;
  bool _precached = false;
  sigc::connection _relayout;
};

}  // namespace vokra
