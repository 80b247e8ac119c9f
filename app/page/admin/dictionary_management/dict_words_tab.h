#pragma once
// The view of the edit page's tab "单词管理": the search field over the spinner, the word list grouped
// by unit, or its empty state; each word card opens the sentence list, the word dialog or the removal.

#include <gtkmm/box.h>

#include <memory>

#include "app/state/admin/dictionary_management/dict_words_tab_state.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

class DictWordsTab : public Gtk::Box {
 public:
  // Starts the load.
  explicit DictWordsTab(std::shared_ptr<DictWordsTabState> state);
  ~DictWordsTab() override;
  DictWordsTabState& state() { return *_state; }

 private:
  void applyState();
  Gtk::Widget& buildWordCard(const DictWordVo& word, int index);
  void run(Task<void> task);

  std::shared_ptr<DictWordsTabState> _state;
  Gtk::Box* _body = nullptr;
  engine::Subscription _sub;
  CoalescedRun _pendingUpdate{[this] { applyState(); }};
};

// Fills the edit page's tab slot with this view over the app's services.
void installDictWordsTab();

}  // namespace vokra
