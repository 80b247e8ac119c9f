#pragma once
// "需求墙": the learners' feature requests by status tab, category and sort, each card with its vote
// pill, "举报" and, for admins, "删除"; the floating "提需求" opens the create dialog. Opened from the Me
// page's tile "需求墙 / 功能投票" as a plain page.

#include <gtkmm/box.h>

#include <memory>

#include "app/state/feature_request_wall/feature_request_wall_state.h"
#include "app/widget/before_next_frame.h"

namespace Gtk {
class Button;
class Label;
class ScrolledWindow;
class Spinner;
}  // namespace Gtk

namespace vokra {

class SegmentedTabs;

class FeatureRequestWallPage : public Gtk::Box {
 public:
  // Starts the first load.
  explicit FeatureRequestWallPage(std::shared_ptr<FeatureRequestWallState> state);
  ~FeatureRequestWallPage() override;

  FeatureRequestWallState& state() { return *_state; }
  void openCreateDialog();
  void openReportDialog(const FeatureRequestVo& request);

 private:
  void applyState();
  void rebuildChips();
  void rebuildColumn();
  Gtk::Widget& buildCard(const FeatureRequestVo& request, int index);
  Gtk::Widget& buildEmpty();
  void run(Task<void> task);

  std::shared_ptr<FeatureRequestWallState> _state;
  Gtk::Button* _refresh = nullptr;
  SegmentedTabs* _tabs = nullptr;
  Gtk::Box* _chips = nullptr;
  Gtk::Button* _sort = nullptr;
  Gtk::Spinner* _spinner = nullptr;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Gtk::Box* _column = nullptr;
  // Applies the state before the next frame; changes until then are applied together.
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub, _tabSub;
};

// Installs the Me page's opener of the wall.
void registerFeatureRequestWallPage();

}  // namespace vokra
