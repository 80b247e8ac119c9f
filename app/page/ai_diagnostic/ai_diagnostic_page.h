#pragma once
// "AI诊断工具" ("/ai_diagnostic"): the AI health report of `AiDiagnosticState` as selectable
// monospace text, "重新诊断", and the details record as JSON. A run starts when the page opens.

#include <gtkmm.h>

#include <memory>

#include "app/page/ai_activation/ai_page_look.h"
#include "app/state/ai_activation/ai_diagnostic_state.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

class AiDiagnosticPage : public Gtk::Box {
 public:
  explicit AiDiagnosticPage(std::shared_ptr<AiDiagnosticState> state, DarkMode& holder = DarkMode::instance());
  ~AiDiagnosticPage() override;

  AiDiagnosticState& state() { return *_state; }

 private:
  void buildBody();
  void update();

  std::shared_ptr<AiDiagnosticState> _state;
  DarkMode& _holder;
  AiPageLook _look;
  Gtk::Box _body{Gtk::ORIENTATION_VERTICAL};
  Gtk::Spinner* _spinner = nullptr;
  Gtk::Label* _report = nullptr;
  Gtk::Button* _rerun = nullptr;
  Gtk::Widget* _detailsCard = nullptr;
  Gtk::Label* _details = nullptr;
  engine::Subscription _stateSub, _holderSub;
};

void registerAiDiagnosticPage();

}  // namespace vokra
