/*
 * Declares a GTK box that ties one shared state object and a borrowed theme holder to a tree of
 * widgets. The build methods return references to widgets, the raw pointer members remember those
 * that change later, and update() takes no arguments, so everything it needs has to be in the
 * members. Two subscriptions keep the page connected to its sources of change for as long as it
 * lives.
 */
#pragma once
// "AI 助教" ("/ai_activation"): the administrator's console of the on-device AI runtime over
// `AiActivationState`; anyone else sees only the lock notice. State changes update the widgets in
// place; a theme change builds the page's body again in the new look.

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/page/ai_activation/ai_page_look.h"
#include "app/state/ai_activation/ai_activation_state.h"
#include "app/theme/dark_mode.h"
#include "engine/observable.h"

namespace vokra {

class AiActivationPage : public Gtk::Box {
 public:
  // The holder is kept as a reference and has to outlive the page, while the state is co-owned
  // through the shared pointer.
  explicit AiActivationPage(std::shared_ptr<AiActivationState> state, DarkMode& holder = DarkMode::instance());
  ~AiActivationPage() override;

  // Dereferences without a check, so the page has to be built with a non-null state.
  AiActivationState& state() { return *_state; }

 private:
  void buildBody();
  Gtk::Widget& buildLockNotice();
  Gtk::Widget& buildAdminView();
  Gtk::Widget& buildIntroCard();
  Gtk::Widget& buildArchitectureCard();
  Gtk::Widget& buildActivatedView();
  Gtk::Widget& buildNotActivatedView();
  Gtk::Widget& buildRequirementsCard();
  Gtk::Box& featureItem(const std::string& symbol, const std::string& title, const std::string& description);
  // A row of the requirements card; the value label is returned through `value`.
  Gtk::Box& requirementItem(const std::string& label, const std::string& name, Gtk::Label*& value);
  Gtk::Button& outlinedButton(const std::string& symbol, const std::string& label, Color colour,
                              const std::string& name);
  void styleSegment(Gtk::Button& b, bool selected);
  void update();

  std::shared_ptr<AiActivationState> _state;
  DarkMode& _holder;
  // A copy of the colours, not a live view, so it has to be taken again when the theme changes.
  AiPageLook _look;
  Gtk::Box _body{Gtk::ORIENTATION_VERTICAL};
  bool _admin = false;

  // These pointers own nothing and do not become null when their widget is destroyed, so each
  // needs a fresh value after a rebuild before it is used again.
  Gtk::Widget* _architectureCard = nullptr;
  Gtk::Widget* _activatedView = nullptr;
  Gtk::Widget* _notActivatedView = nullptr;
  Gtk::Button* _repairButton = nullptr;
  Gtk::Button* _uninstallButton = nullptr;
  Gtk::Button* _mainButton = nullptr;
  Gtk::Label* _mainLabel = nullptr;
  Gtk::Spinner* _mainSpinner = nullptr;
  Gtk::Label* _mainRocket = nullptr;
  Gtk::Widget* _profileChoice = nullptr;
  Gtk::Button* _liteSegment = nullptr;
  Gtk::Button* _fullSegment = nullptr;
  Gtk::Label* _explanation = nullptr;
  Gtk::Widget* _statusCard = nullptr;
  Gtk::Label* _statusText = nullptr;
  Gtk::Widget* _downloadBox = nullptr;
  Gtk::ProgressBar* _downloadBar = nullptr;
  Gtk::Label* _downloadPercent = nullptr;
  Gtk::Label* _downloadBytes = nullptr;
  Gtk::Widget* _errorCard = nullptr;
  Gtk::Label* _errorText = nullptr;
  Gtk::Label* _capabilityValue = nullptr;
  Gtk::Label* _hardwareValue = nullptr;
  Gtk::Label* _dotProdValue = nullptr;
  Gtk::Label* _benchmarkValue = nullptr;
  Gtk::Spinner* _benchmarkSpinner = nullptr;
  Gtk::Button* _benchmarkLink = nullptr;
  Gtk::Label* _modelValue = nullptr;
  Gtk::Widget* _currentModelRow = nullptr;
  Gtk::Label* _currentModelValue = nullptr;
  Gtk::Label* _storageValue = nullptr;
  // Declared last and therefore destroyed first, ahead of the body and the state.
  engine::Subscription _stateSub, _holderSub;
};

void registerAiActivationPage();

}  // namespace vokra
