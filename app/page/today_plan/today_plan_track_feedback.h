#pragma once
// What follows the pointer while a track step is dragged: the step scaled by 1.18 and, in a slot 40
// high above it, the red bubble with the current block reason. Painted by hand in a layer over the
// window's content that takes no input, so that a move redraws only the rectangles it leaves and
// enters and no second window has to keep up with the pointer; it listens only to the drag's pointer
// x and hint.

#include <gtkmm/drawingarea.h>
#include <pangomm/layout.h>

#include <optional>
#include <string>
#include <utility>

#include "app/state/today_plan/today_plan_page_state.h"
#include "app/theme/app_theme.h"

namespace Gtk {
class Overlay;
}

namespace vokra {

class TrackDragFeedback : public Gtk::DrawingArea {
 public:
  static constexpr double kScale = 1.18;
  static constexpr int kBubbleSlot = 40;

  // Shows itself over `host` (the window's outermost overlay) until it is destroyed.
  TrackDragFeedback(Gtk::Overlay& host, TodayPlanPageState& state, const std::string& label, Color ink,
                    bool darkWallpaper);
  ~TrackDragFeedback() override;

  // The pointer's y in root coordinates; its x comes from the drag state.
  void setPointerY(double rootY) {
    if (rootY == _pointerY) return;
    _pointerY = rootY;
    place();
  }
  std::string bubbleText() const { return _hint; }
  bool bubbleShown() const { return !_hint.empty(); }
  int placements() const { return _placements; }
  // Where the copy's top-left (the bubble's slot) stands, in root coordinates.
  int placedX() const { return _x; }
  int placedY() const { return _y; }
  int copyWidth() const;
  int copyHeight() const { return kBubbleSlot + nodeHeight(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  static int nodeHeight();
  // The copy's top-left for the pointer and the copy's width as they stand.
  std::optional<std::pair<int, int>> wantedPlace() const;
  void place();
  void redrawCopy();
  // The host's top-left in root coordinates.
  std::pair<int, int> hostOrigin() const;

  Gtk::Overlay& _host;
  TodayPlanPageState& _state;
  engine::Subscription _pointerSub, _hintSub;
  Glib::RefPtr<Pango::Layout> _text, _bubble;
  Color _ink, _fill;
  std::string _hint;
  double _pointerY = 0;
  mutable std::optional<std::pair<int, int>> _hostOrigin;
  int _placements = 0, _x = 0, _y = 0;
  bool _placed = false;
};

}  // namespace vokra
