#pragma once
// The choose page of the study screen's answer card: the options of the word on screen, each a tile
// the learner taps. Before the answer an En2Ch-type step lists the options' meanings and a Ch2En-type
// step their spellings; afterwards every option shows spelling, phonetic and meanings, and the chosen
// and the right option are outlined. What a tap means is the session's decision.

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/kivo/models/kivo_state.h"
#include "engine/lifetime.h"

namespace vokra {

class KivoNotifier;

class ChoicePage : public Gtk::ScrolledWindow {
 public:
  explicit ChoicePage(KivoNotifier& notifier);
  ~ChoicePage() override;
  void update(const KivoState& state);

  // The outline drawn around option `index` (0-based) by the latest update; none: 0.
  enum class Outline { none, primary, coral };
  static Outline outlineFor(const KivoState& state, int index);

 private:
  class Tile;
  KivoNotifier& _notifier;
  Gtk::Box _list{Gtk::ORIENTATION_VERTICAL};
  std::vector<std::unique_ptr<Gtk::Widget>> _rows;
  std::vector<Tile*> _tiles;
  std::string _signature;  // what the tiles were built for
  engine::Lifetime _lifetime;
};

}  // namespace vokra
