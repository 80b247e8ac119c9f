#pragma once
// "系统健康检查": the thirteen check rows with their live status, the summary of a finished run, the
// main button, "详情" on failed rows and the app bar's repair of everything repairable. Staff open it
// from the admin console's card; it starts nothing by itself.

#include <gtkmm/box.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "app/state/admin/system_health/system_health_check_state.h"
#include "app/widget/before_next_frame.h"

namespace Gtk {
class Button;
class Label;
}  // namespace Gtk

namespace vokra {

class GeneralDialog;

class SystemHealthCheckPage : public Gtk::Box {
 public:
  explicit SystemHealthCheckPage(std::shared_ptr<SystemHealthCheckState> state);
  ~SystemHealthCheckPage() override;

  SystemHealthCheckState& state() { return *_state; }
  void showIssueDetails(const std::string& category, const std::string& label);

 private:
  struct CheckRow {
    Gtk::Box* mark = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Button* details = nullptr;
    std::optional<std::optional<SystemCheckStatus>> drawn;  // what the mark shows
  };
  void applyState();
  void applyRow(const system_health::SystemCheckEntry& entry, CheckRow& row);
  void applySummary();
  void applyMainButton();
  void applyLook();
  Gtk::Widget& buildCheckCard();
  void run(Task<void> task);

  std::shared_ptr<SystemHealthCheckState> _state;
  Gtk::Button* _wrench = nullptr;
  Gtk::Box* _column = nullptr;
  Gtk::Box* _summarySlot = nullptr;
  Gtk::Button* _mainButton = nullptr;
  Gtk::Box* _mainContent = nullptr;
  std::array<CheckRow, 13> _rows;
  std::vector<Gtk::Label*> _texts;  // drawn white in the dark styles
  std::string _summaryDrawn;
  std::string _mainDrawn;
  std::shared_ptr<GeneralDialog> _progress;
  std::shared_ptr<GeneralDialog> _details;
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub, _themeSub;
};

// Registers the console card's screen.
void registerSystemHealthCheckScreen();

}  // namespace vokra
