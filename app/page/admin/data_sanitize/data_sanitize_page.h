#pragma once
// "数据清洗工具": the explanation card, the check's and the five jobs' result cards while they have a
// result, and the six buttons, all off while the check or a job runs. Staff open it from the admin
// console's card "数据清洗"; on opening it follows the jobs the server still runs.

#include <gtkmm/box.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/data_sanitize/data_sanitize_state.h"
#include "app/widget/before_next_frame.h"

namespace Gtk {
class Button;
}  // namespace Gtk

namespace vokra {

class DataSanitizePage : public Gtk::Box {
 public:
  explicit DataSanitizePage(std::shared_ptr<DataSanitizeState> state);
  ~DataSanitizePage() override;

  DataSanitizeState& state() { return *_state; }

 private:
  struct ActionButton {
    Gtk::Button* button = nullptr;
    Gtk::Box* content = nullptr;
    std::string drawn;  // the look it shows, as a key
  };
  struct CardSlot {
    Gtk::Box* box = nullptr;
    std::string drawn;
  };
  void applyState();
  void applyIntro();
  void applyCheckCard();
  void applyJobCard(const SanitizeJob& job, CardSlot& slot);
  void applyButtons();
  void run(Task<void> task);

  std::shared_ptr<DataSanitizeState> _state;
  CardSlot _intro, _check;
  std::array<CardSlot, kSanitizeJobCount> _cards;
  ActionButton _checkButton;
  std::array<ActionButton, kSanitizeJobCount> _jobButtons;
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
  engine::Subscription _sub, _themeSub;
};

// Registers the console card's screen; tests pass their own collaborators.
void registerDataSanitizeScreen(std::function<DataSanitizeState::Deps()> deps = &dataSanitizeAppDeps);

}  // namespace vokra
