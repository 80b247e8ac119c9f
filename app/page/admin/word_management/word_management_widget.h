#pragma once
// "查词管理": the search field with its search and clear buttons over exactly one of a spinner, the
// suggestions, a hint, or the word view (spelling, playback, phonetics, pronunciation regeneration,
// meanings, sentences with their actions and the picture grid). The search field stays as it is while
// the body below it follows the state.

#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "app/state/admin/word_management/word_management_state.h"
#include "app/widget/before_next_frame.h"

namespace Gtk {
class Entry;
class ScrolledWindow;
}  // namespace Gtk

namespace vokra {

class WordManagementWidget : public Gtk::Box {
 public:
  explicit WordManagementWidget(std::shared_ptr<WordManagementState> state);
  ~WordManagementWidget() override;

  WordManagementState& state() { return *_state; }

 private:
  void applyState();
  void buildBody();
  Gtk::Widget& buildSuggestions();
  Gtk::Widget& buildWordView(const WordVo& word);
  Gtk::Widget& buildHeader(const WordVo& word);
  void fillPhonetics();
  Gtk::Widget& buildSentences();
  Gtk::Widget& buildPictures();
  void run(Task<void> task);
  void writeField(const std::string& text);

  std::shared_ptr<WordManagementState> _state;
  Gtk::Entry* _entry = nullptr;
  Gtk::Box* _body = nullptr;
  Gtk::Box* _phonetics = nullptr;
  Gtk::ScrolledWindow* _scroll = nullptr;
  bool _writingField = false;
  std::string _drawnKey;
  engine::Subscription _sub, _fieldSub, _accentSub;
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
};

// The console's card "查词功能".
void registerWordManagementScreen();

}  // namespace vokra
