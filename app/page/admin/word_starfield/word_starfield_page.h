#pragma once
// "3D 词汇语义星空": the starfield's canvas filling the screen under a translucent top bar (back,
// title, the reconstruction console's rocket with its warning dot, the render settings), the loading
// card, and the selected word's detail card at the bottom. A drag turns the cloud, the wheel zooms it,
// a click (a press without a drag) selects the word under the pointer; the canvas repaints on every displayed frame while the
// cloud turns by itself.

#include <gtkmm/overlay.h>

#include <memory>

#include "engine/lifetime.h"
#include "app/page/admin/word_starfield/starfield_painter.h"
#include "app/state/admin/word_starfield/word_starfield_state.h"

namespace Gtk {
class Box;
class DrawingArea;
class Label;
class Spinner;
class Widget;
}  // namespace Gtk

namespace vokra {

class GeneralDialog;

class WordStarfieldPage : public Gtk::Overlay {
 public:
  // Runs the admin check.
  explicit WordStarfieldPage(std::shared_ptr<WordStarfieldState> state);
  ~WordStarfieldPage() override;

  WordStarfieldState& state() { return *_state; }
  const StarfieldPainter& painter() const { return _painter; }

 private:
  Gtk::Widget& buildTopBar();
  void update();
  void updateDetail();
  void showSettingsDialog();
  void showReconstructDialog();
  void fillConsole();
  bool onDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

  std::shared_ptr<WordStarfieldState> _state;
  StarfieldPainter _painter;
  Gtk::DrawingArea* _canvas = nullptr;
  Gtk::Widget* _gate = nullptr;
  Gtk::Widget* _topBar = nullptr;
  Gtk::Widget* _warningDot = nullptr;
  Gtk::Widget* _loadingCard = nullptr;
  Gtk::Box* _detail = nullptr;
  bool _firstFrame = false;
  bool _dragging = false, _pressed = false;
  double _pressX = 0, _pressY = 0, _lastX = 0, _lastY = 0;
  // What the detail card and the console show, to rebuild them only when it changed.
  std::string _detailShown = "-";
  std::string _consoleShown;
  std::shared_ptr<GeneralDialog> _console;
  std::weak_ptr<GeneralDialog> _settings;
  // Dialog close handlers may run after the page has gone.
  engine::Lifetime _lifetime;
  Gtk::Box* _consoleBody = nullptr;
  engine::Subscription _sub;
};

// The console's card "3D 词星空".
void registerWordStarfieldScreen();

}  // namespace vokra
