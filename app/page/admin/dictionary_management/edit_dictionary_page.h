#pragma once
// "编辑词典", a full-screen page without a route: the app bar with the back arrow, "取消" and "保存"
// (both off while saving, "保存" showing a white ring then) over the tabs "词典设置" and "单词管理".
// The settings tab holds the name field, the ready and visible switches, the drop-down of book-choice
// groups and the game hall chips, which replace their spinner once the halls have arrived. The
// options arrive in the background; the page starts their load and is usable meanwhile.

#include <gtkmm/box.h>

#include <functional>
#include <memory>

#include "app/state/admin/dictionary_management/edit_dictionary_state.h"

namespace Gtk {
class Button;
class ComboBoxText;
class Entry;
class Label;
class Spinner;
class Stack;
}  // namespace Gtk

namespace vokra {

class ChipRow;

class EditDictionaryPage : public Gtk::Box {
 public:
  // `close` leaves the page ("取消" and a successful save).
  EditDictionaryPage(std::shared_ptr<EditDictionaryState> state, std::function<void()> close);
  ~EditDictionaryPage() override;

  EditDictionaryState& state() { return *_state; }

 private:
  Gtk::Widget& buildSettingsTab();
  Gtk::Widget& buildNameCard();
  Gtk::Widget& buildSettingsCard();
  Gtk::Widget& switchRow(const std::string& key, const std::string& title, bool on, std::function<void(bool)> set,
                         std::function<std::string(bool)> subtitle);
  void update();
  void updateGroups();
  void updateHalls();
  void run(Task<void> task);

  std::shared_ptr<EditDictionaryState> _state;
  std::function<void()> _close;
  Gtk::Button* _cancel = nullptr;
  Gtk::Button* _save = nullptr;
  Gtk::Label* _saveLabel = nullptr;
  Gtk::Spinner* _saving = nullptr;
  Gtk::ComboBoxText* _groups = nullptr;
  bool _groupsFilled = false;  // with the offered groups, once they arrived
  bool _fillingGroups = false;
  Gtk::Stack* _halls = nullptr;
  ChipRow* _hallChips = nullptr;
  engine::Subscription _sub;
};

}  // namespace vokra
