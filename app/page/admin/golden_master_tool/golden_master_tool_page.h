#pragma once
// "制作黄金母版数据库": the explanation and "立即开始制作", the spinner with the step's text during a
// run, and once done the summary card with "关闭 App" in place of the back arrow. Widgets change in
// place as the state moves; the summary card is built once, when the run is done.

#include <gtkmm/box.h>

#include <memory>

#include "app/state/admin/golden_master/golden_master_tool_state.h"
#include "engine/lifetime.h"

namespace Gtk {
class Button;
class Label;
class Spinner;
}  // namespace Gtk

namespace vokra {

class GoldenMasterToolPage : public Gtk::Box {
 public:
  // Fills the state's confirmation with the admin kit's dialog when it has none.
  explicit GoldenMasterToolPage(std::shared_ptr<GoldenMasterToolState> state);
  ~GoldenMasterToolPage() override;

  GoldenMasterToolState& state() { return *_state; }

 private:
  void update();
  Gtk::Widget& buildSummaryCard();

  std::shared_ptr<GoldenMasterToolState> _state;
  Gtk::Box* _backSlot = nullptr;
  Gtk::Box* _iconSlot = nullptr;
  Gtk::Box* _column = nullptr;
  Gtk::Widget* _explanation = nullptr;
  Gtk::Widget* _summaryCard = nullptr;
  Gtk::Box* _busy = nullptr;
  Gtk::Spinner* _spinner = nullptr;
  Gtk::Label* _status = nullptr;
  Gtk::Button* _start = nullptr;
  Gtk::Button* _close = nullptr;
  bool _iconShowsDone = false;
  bool _iconDrawn = false;
  engine::Subscription _sub;
  engine::Lifetime _lifetime;
};

// The route "/golden_master", for admins only.
void registerGoldenMasterToolScreen();

}  // namespace vokra
