#pragma once
// "AI 词书资源管理": the app bar with the picture review console's action over one scrolling column of
// cards: "删除系统词书及垃圾回收" (an id, its search sheet and "彻底粉碎此词书"), "导入系统词库" (the
// form, from the book's name down to "开始执行导入") and, while a task is followed, "执行状态". Fields the state fills in (the found book's
// domain and description, the shuffled list, a chosen id) are written only when their text differs,
// so a field being typed into keeps its cursor.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

#include "app/startup/admin_content_wiring.h"
#include "engine/lifetime.h"
#include "app/state/admin/dict_import_management/dict_import_management_state.h"
#include "app/state/admin/dict_import_management/system_dict_search.h"

namespace Gtk {
class Button;
class ComboBoxText;
class Entry;
class Label;
class Spinner;
class Switch;
class TextView;
}  // namespace Gtk

namespace vokra {

class AppRouter;
class ChipRow;
class ImportTaskCard;

class DictImportManagementWidget : public Gtk::Box {
 public:
  // Opens the state: the name check and the option load.
  DictImportManagementWidget(std::shared_ptr<DictImportManagementState> state, AppRouter& router,
                             SystemDictSearch::Search search);
  ~DictImportManagementWidget() override;

  DictImportManagementState& state() { return *_state; }

 private:
  Gtk::Widget& buildRemovalCard();
  Gtk::Widget& buildImportCard();
  Gtk::Widget& buildLinkBox();
  Gtk::Widget& textField(const std::string& key, const std::string& label, std::string initial,
                         std::function<void(std::string)> set, Gtk::Entry** out = nullptr);
  Gtk::Widget& switchRow(const std::string& key, const std::string& title, const std::string& subtitle,
                         Gtk::Switch*& sw);
  void update();
  void updateGroups();
  void updateChips();
  void run(Task<void> task);
  // Writes the state's text into a field whose text differs, without taking it for the user's edit.
  void syncText(Gtk::Entry& entry, const std::string& text);
  void syncText(Gtk::TextView& view, const std::string& text);
  Task<void> openSearchSheet();
  // "终止": "终止任务" with its red "强行终止", then the request.
  Task<void> confirmCancelTask();

  std::shared_ptr<DictImportManagementState> _state;
  AppRouter& _router;
  SystemDictSearch::Search _search;
  engine::Lifetime _lifetime;
  bool _writing = false;  // a field is being written from the state
  Gtk::Entry* _removeId = nullptr;
  Gtk::Entry* _domain = nullptr;
  Gtk::TextView* _description = nullptr;
  Gtk::Label* _found = nullptr;
  Gtk::Label* _wordsLabel = nullptr;
  Gtk::TextView* _words = nullptr;
  Gtk::Label* _wordsHint = nullptr;
  ChipRow* _voices = nullptr;
  Gtk::ComboBoxText* _groups = nullptr;
  bool _groupsFilled = false;
  Gtk::Label* _hallsTitle = nullptr;
  ChipRow* _halls = nullptr;
  Gtk::Switch* _imageSwitch = nullptr;
  Gtk::Switch* _shuffledSwitch = nullptr;
  Gtk::Button* _submit = nullptr;
  Gtk::Label* _submitLabel = nullptr;
  Gtk::Widget* _submitIcon = nullptr;
  Gtk::Spinner* _submitting = nullptr;
  ImportTaskCard* _taskCard = nullptr;
  engine::Subscription _sub;
};

// The console's card "AI 词书导入". `deps` and `search` stand in for the app's in tests.
void registerDictImportManagementScreen(AppRouter& router,
                                        std::function<DictImportManagementState::Deps()> deps = &dictImportManagementAppDeps,
                                        SystemDictSearch::Search search = SystemDictSearch::appSearch());

}  // namespace vokra
