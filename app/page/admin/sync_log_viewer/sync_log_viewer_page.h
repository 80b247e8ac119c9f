#pragma once
// "云同步": the status card with "立即同步", the list of the device's sync runs (a tap opens the run's
// detail sheet, a drag towards the start edge deletes it) and the clear-all dialog. Any learner opens
// it from the Me page's tile "云同步状态".

#include <gtkmm/box.h>

#include <memory>
#include <vector>

#include "app/state/sync_log_viewer/sync_log_viewer_state.h"
#include "app/widget/before_next_frame.h"

namespace Gtk {
class Button;
class GestureDrag;
class ScrolledWindow;
class Spinner;
}  // namespace Gtk

namespace vokra {

class SyncLogViewerPage : public Gtk::Box {
 public:
  // Starts the first load.
  explicit SyncLogViewerPage(std::shared_ptr<SyncLogViewerState> state);
  ~SyncLogViewerPage() override;

  SyncLogViewerState& state() { return *_state; }
  void showLogDetail(const SyncLog& log);

 private:
  void applyState();
  void rebuildColumn();
  Gtk::Widget& buildStatusCard();
  Gtk::Widget& buildListHeader();
  Gtk::Widget& buildEmptyList();
  Gtk::Widget& buildLogCard(const SyncLog& log, int index);
  void run(Task<void> task);

  std::shared_ptr<SyncLogViewerState> _state;
  Gtk::Button* _refresh = nullptr;
  Gtk::Button* _clearAll = nullptr;
  Gtk::Spinner* _spinner = nullptr;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Gtk::Box* _column = nullptr;
  std::vector<Glib::RefPtr<Gtk::GestureDrag>> _swipes;
  sigc::connection _restoreScroll;
  // Applies the state at the next idle moment; changes until then are applied together.
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub;
};

// The clear-all dialog: true only for "确认清空"; a tap outside and Escape answer false.
Task<bool> showClearSyncLogsDialog();

// Installs the Me page's opener of the screen.
void registerSyncLogViewerPage();

}  // namespace vokra
