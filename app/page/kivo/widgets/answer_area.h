#pragma once
// The study screen's answer area: one frosted card holding a header (prompt, full-screen writing
// entry, answer-mode chips), one page per answer mode the step offers and the frame's FSRS result line
// underneath. The card is made afresh for every word and history position; in between it follows the
// session's state.

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page/kivo/kivo_page_regions.h"
#include "app/state/kivo/models/kivo_state.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class ChoicePage;
class SpeakPage;
class WritePage;

class AnswerAreaRegion final : public KivoPageRegion {
 public:
  explicit AnswerAreaRegion(KivoPageRegionContext& context);
  ~AnswerAreaRegion() override;
  Gtk::Widget& widget() override { return _root; }
  void rebuild(const KivoState& state) override;

  // "kivo_choice_area_<word id>_<historyIndex>".
  static std::string cardKey(const KivoState& state);
  const std::string& currentKey() const { return _key; }
  WritePage* writePage() { return _write; }
  ChoicePage* choicePage() { return _choice; }
  SpeakPage* speakPage() { return _speak; }

 private:
  void buildCard(const KivoState& state);
  void buildGate();
  void updateCard(const KivoState& state);
  void openFullscreenWriting();

  KivoPageRegionContext& _context;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<Gtk::Widget> _card;
  std::string _key;
  bool _gated = false;
  std::vector<AnswerMode> _modes;
  Gtk::Stack* _pages = nullptr;
  Gtk::Label* _prompt = nullptr;
  Gtk::Widget* _fullscreen = nullptr;
  std::map<AnswerMode, Gtk::Button*> _chips;
  WritePage* _write = nullptr;
  ChoicePage* _choice = nullptr;
  SpeakPage* _speak = nullptr;
  std::unique_ptr<KivoPageRegion> _fsrsLine;
  engine::Subscription _stateSubscription;
  engine::Lifetime _lifetime;
};

// Installs the answer area's factory into kivoPageRegions().answer (the app's start-up calls it).
void installKivoAnswerRegion();

}  // namespace vokra
