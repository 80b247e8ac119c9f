#pragma once
// What follows the pointer while a track step is dragged: the step scaled by 1.18 and, in a slot 40
// high above it, the red bubble with the current block reason. A borderless popup window shaped to
// its visible parts, so that moving it redraws nothing else; it listens only to the drag's pointer x
// and hint.

#include <gtkmm/window.h>

#include <string>

#include "app/state/today_plan/today_plan_page_state.h"
#include "app/theme/app_theme.h"

namespace Gtk {
class Box;
class Label;
}  // namespace Gtk

namespace vokra {

class TrackDragFeedback : public Gtk::Window {
 public:
  static constexpr double kScale = 1.18;
  static constexpr int kBubbleSlot = 40;

  TrackDragFeedback(TodayPlanPageState& state, const std::string& label, Color ink, bool darkWallpaper);
  ~TrackDragFeedback() override;

  // The pointer's y in root coordinates; its x comes from the drag state.
  void setPointerY(double rootY) {
    if (rootY == _pointerY) return;
    _pointerY = rootY;
    place();
  }
  std::string bubbleText() const;
  bool bubbleShown() const;
  int placements() const { return _placements; }
  // Where the window's top-left was put, in root coordinates.
  int placedX() const { return _x; }
  int placedY() const { return _y; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void place();
  void reshape();

  TodayPlanPageState& _state;
  engine::Subscription _pointerSub, _hintSub;
  Gtk::Label* _bubble = nullptr;
  Gtk::Widget* _node = nullptr;
  double _pointerY = 0;
  FeedbackRightAligned _layout;
  int _placements = 0, _x = 0, _y = 0;
};

}  // namespace vokra
