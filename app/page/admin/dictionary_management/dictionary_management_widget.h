#pragma once
// "系统词典管理": the app bar with "刷新", the search field with its clear button, and the body: a
// spinner until the first answer, then one card per shown dictionary (name, status chip, words,
// choosing learners, selection rate, "编辑" and "详情"), or the empty state. "详情" opens the details
// dialog; "编辑" pushes the edit page, and however that page closes the list loads again. The field
// keeps its text and focus when the cards change.

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/dictionary_management/dictionary_management_state.h"
#include "app/state/admin/dictionary_management/edit_dictionary_state.h"
#include "engine/lifetime.h"

namespace Gtk {
class Entry;
class Label;
class Stack;
}  // namespace Gtk

namespace vokra {

class AppRouter;

class DictionaryManagementWidget : public Gtk::Box {
 public:
  using EditDeps = std::function<EditDictionaryState::Deps()>;

  // Starts the first load. The edit page is pushed on `router` with the state `editDeps` makes.
  DictionaryManagementWidget(std::shared_ptr<DictionaryManagementState> state, AppRouter& router, EditDeps editDeps);
  ~DictionaryManagementWidget() override;

  DictionaryManagementState& state() { return *_state; }
  // The open edit page's state; null while none is open.
  EditDictionaryState* editor() { return _editor.get(); }

 private:
  Gtk::Widget& buildSearch();
  Gtk::Widget& buildCard(const DictStatsVo& dict, int index);
  void update();
  void updateCards();
  void editDictionary(const DictStatsVo& dict);
  void editPageClosed();
  void run(Task<void> task);

  std::shared_ptr<DictionaryManagementState> _state;
  AppRouter& _router;
  EditDeps _editDeps;
  Gtk::Entry* _search = nullptr;
  Gtk::Stack* _body = nullptr;
  Gtk::Box* _cards = nullptr;
  Gtk::Label* _emptyText = nullptr;
  Gtk::Label* _emptyHint = nullptr;
  std::uint64_t _shownVersion = 0;
  std::shared_ptr<EditDictionaryState> _editor;
  std::uint64_t _editKey = 0;
  engine::Subscription _editWatch;
  engine::Subscription _sub;
  engine::Lifetime _lifetime;
};

// The console's card "系统词典"; the edit pages are pushed on `router`.
void registerDictionaryManagementScreen(AppRouter& router,
                                        DictionaryManagementWidget::EditDeps editDeps = &editDictionaryAppDeps);

}  // namespace vokra
