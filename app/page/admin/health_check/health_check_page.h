#pragma once
// "健康检查": the fifteen check items with their live marks, the summary, the run button, the issue
// sheet of a failed item and the repairs. Any learner opens it from the Me page's tile "数据健康检查";
// the missing-meaning guide opens it already checking.

#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "app/state/health_check/health_check_state.h"
#include "app/widget/before_next_frame.h"

namespace Gtk {
class Button;
}  // namespace Gtk

namespace vokra {

class AppRouter;
class GeneralDialog;

class HealthCheckPage : public Gtk::Box {
 public:
  // With `autoStart` the check starts once the screen has been drawn.
  HealthCheckPage(bool autoStart, std::shared_ptr<HealthCheckState> state);
  ~HealthCheckPage() override;

  HealthCheckState& state() { return *_state; }
  void showIssueDetails(const std::string& category, const std::string& title);

 private:
  void applyState();
  Gtk::Widget& buildItemRow(const HealthCheckItem& item);
  Gtk::Widget& buildSummary();
  Gtk::Widget& buildRunButton();
  void run(Task<void> task);

  std::shared_ptr<HealthCheckState> _state;
  Gtk::Button* _wand = nullptr;
  Gtk::Box* _column = nullptr;
  Gtk::Box* _actions = nullptr;
  std::shared_ptr<GeneralDialog> _progress;
  sigc::connection _autoStart;
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub;
};

// Pushes the screen as a plain page.
void pushHealthCheckPage(AppRouter& router, bool autoStart);
// Installs the Me page's opener (no automatic start) and the missing-meaning guide's (started at once).
void registerHealthCheckPage();

}  // namespace vokra
