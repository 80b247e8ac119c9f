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

#include "app/state/monster/bridge_scene.h"

namespace vokra {

class GameJoystick;

// The scene's pictures, loaded once per assets folder and keyed by name ("bg_bridge" for the
// background); a missing one is logged and stays empty. Main loop only.
struct BridgeSpriteImages {
  std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> byName;
  // The same as cairo images, made with the decode so that the first frame need not convert them.
  std::map<std::string, Cairo::RefPtr<Cairo::ImageSurface>> imageByName;
  // Decodes them now, or waits for a decode already under way.
  static const BridgeSpriteImages& preload(const std::string& assetsDir);
  // The pictures once decoded, else nullptr: the first call starts decoding them on a worker thread,
  // so that a screen showing the game never waits on the files.
  static const BridgeSpriteImages* whenLoaded(const std::string& assetsDir);
  Glib::RefPtr<Gdk::Pixbuf> find(const std::string& name) const;
  Cairo::RefPtr<Cairo::ImageSurface> image(const std::string& name) const;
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
    // Paints the scene under the overlays over the area's width and height; a plain ground when empty.
    std::function<void(const Cairo::RefPtr<Cairo::Context>&, int, int, const BridgeGuardSim&, const BridgeScreenMap&)>
        paint;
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
