#pragma once
// The study-track area of the study tab: today's two counts as cards (collapsed), or both scopes'
// tracks in one frosted card (expanded), where edit mode drags steps from the tray into the branches,
// between them and back to the tray. A view over TodayPlanPageState's track side: it redraws itself on
// the state's track changes, while pointer moves and hints reach only the floating feedback.
//
// Drags: a long press of 220 ms on a step of a branch or on a tray chip. The area then holds the
// pointer (a seat grab on the toplevel's window, routed to the area by GTK's grab), which lasts while
// its content is redrawn, and hit-tests the drop zones and the tray by position. The release, Esc, a
// broken grab or the window losing the focus ends the drag and lets the pointer go.

#include <gtkmm/eventbox.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/today_plan/today_plan_page_state.h"
#include "app/util/scheduler.h"

namespace Gtk {
class Box;
class Label;
class ScrolledWindow;
class Widget;
}  // namespace Gtk

namespace vokra {

class FrostedGlassCard;
class TrackDragFeedback;
class TrackDropZone;

class TodayPlanTrackArea : public Gtk::EventBox {
 public:
  struct Look {
    bool hasWallpaper = false;
    bool darkTheme = false;
    bool wallpaperDark = false;
    int widthHint = 0;  // the width the area will get, when known
  };
  static constexpr int kLongPressMs = 220;
  static constexpr int kHeightChangeMs = 220;

  TodayPlanTrackArea(TodayPlanPageState& state, Look look, Scheduler& scheduler = Scheduler::mainLoop());
  ~TodayPlanTrackArea() override;

  // The pointer in root coordinates, as the event handlers pass it (the benchmark drives them directly).
  void pointerPressed(double rootX, double rootY);
  void pointerMoved(double rootX, double rootY);
  void pointerReleased(double rootX, double rootY);

  // The floating feedback while a drag lasts; null otherwise.
  TrackDragFeedback* feedback() const { return _feedback.get(); }
  // Redraws the content (what a track change does).
  void redraw();
  // How often the content was built.
  int builds() const { return _builds; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_unrealize() override;

 private:
  struct DragSource {
    Gtk::Widget* widget;
    TrackDragPayload payload;
  };
  struct Zone {
    TrackDropZone* widget;
    std::string scope, group;
    int position;
  };

  Gtk::Widget& buildCollapsed();
  Gtk::Widget& buildExpanded();
  Gtk::Widget& buildExpandedContent();
  Gtk::Widget& buildColumn(const std::string& scope);
  Gtk::Widget& buildBranch(const std::string& scope, const std::string& group);
  Gtk::Widget& buildTray();
  Gtk::Widget& buildEditBar();
  Gtk::Widget& buildToggle();
  Gtk::Widget& buildCountCard(const std::string& scope, double width, double scale);
  Gtk::Widget& buildCountBlock(const std::string& scope, double scale);
  Gtk::Widget& trackNode(const std::string& step, double fontSize, bool check, double opacity);
  TrackDropZone& dropZone(const std::string& scope, const std::string& group, int position);
  double countScale() const;
  void animateHeight();
  void setClipHeight(int h);

  // The toplevel's top-left on the screen: asked of the X server, so once per pointer event.
  std::optional<std::pair<int, int>> windowOrigin() const;
  bool contains(Gtk::Widget& w, std::pair<int, int> origin, double rootX, double rootY) const;
  void startDrag(const TrackDragPayload& payload, double rootX, double rootY);
  void endDrag();
  void cancelDrag();
  void grabPointer();
  void releasePointer();
  void setHoverZone(const Zone* zone);
  void setTrayHover(bool hover);

  TodayPlanPageState& _state;
  Look _look;
  Scheduler& _scheduler;
  engine::Subscription _trackSub;
  int _width = 0;
  Gtk::Box* _content = nullptr;
  Gtk::ScrolledWindow* _clip = nullptr;  // the expanded card's animated height
  FrostedGlassCard* _card = nullptr;      // inside _clip; kept while the area stays expanded
  int _builds = 0;

  std::vector<DragSource> _sources;
  std::vector<Zone> _zones;
  Gtk::Box* _tray = nullptr;
  Gtk::Label* _trayHint = nullptr;

  ScheduledCall _longPress;
  std::optional<TrackDragPayload> _pressed;
  double _pressX = 0, _pressY = 0;
  bool _dragging = false;
  bool _grabbed = false;  // the seat's pointer
  bool _gtkGrab = false;
  sigc::connection _grabBroken;
  std::optional<std::size_t> _hoverZone;
  bool _hoverAccepts = false;
  bool _trayHovered = false;
  std::unique_ptr<TrackDragFeedback> _feedback;

  // The expanded card's height animation.
  int _shownHeight = -1;
  int _fromHeight = 0, _toHeight = 0;
  gint64 _animStart = 0;
  guint _tick = 0;
  sigc::connection _resizeIdle;
};

}  // namespace vokra
