#pragma once
// The Me tab as a first, plain view over its state: a spinner while the figures load, then the
// learner's name, the three study figures and a button that loads them again.

#include <gtkmm.h>

#include <memory>

#include "app/state/me/me_page_state.h"
#include "engine/observable.h"

namespace vokra {

class MePage : public Gtk::Box {
 public:
  // Loads once after the page's first frame; the state is disposed with the page.
  explicit MePage(std::shared_ptr<MePageState> state, int bottomInset = 0);
  ~MePage() override;

  MePageState& state() { return *_state; }

  // "87.5%" with one decimal; no rank yet reads "98.5%".
  static std::string rankText(double rankPercent);

 private:
  void update();
  Gtk::Label* statBox(Gtk::Box& row, const char* caption, const char* name);

  std::shared_ptr<MePageState> _state;
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL, 16};
  Gtk::Label _name;
  Gtk::Label* _dakaDays = nullptr;
  Gtk::Label* _mastered = nullptr;
  Gtk::Label* _rank = nullptr;
  Gtk::Button _refresh{"刷新"};
  engine::Subscription _stateSub;
  sigc::connection _firstFrame;
};

// Installs the page as the home shell's Me tab.
void registerMePage();

}  // namespace vokra
