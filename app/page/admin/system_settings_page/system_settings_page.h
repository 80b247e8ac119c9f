#pragma once
// "系统参数管理": a plain page under the gradient app bar in its default colours, with a plus action
// that adds a parameter; a search field over the cards of the server's parameters. A tap on a card
// edits it in the dialog "编辑参数", where "删除" asks once more before deleting.

#include <gtkmm/box.h>

#include <memory>
#include <optional>

#include "app/state/admin/system_settings_state.h"

namespace Gtk {
class Entry;
}

namespace vokra {

class SystemSettingsPage : public Gtk::Box {
 public:
  // Starts the first load.
  explicit SystemSettingsPage(std::shared_ptr<SystemSettingsState> state);
  ~SystemSettingsPage() override;

  SystemSettingsState& state() { return *_state; }

 private:
  void update();
  Gtk::Widget& buildCard(const SysParamVo& param);
  // For a new parameter when none is given.
  void showEditDialog(std::optional<SysParamVo> param);
  // Outlives the page: the dialogs hold the state, not the page.
  static void confirmDelete(std::shared_ptr<SystemSettingsState> state, const std::string& name);
  void run(Task<void> task);

  std::shared_ptr<SystemSettingsState> _state;
  Gtk::Entry* _search = nullptr;
  Gtk::Box* _list = nullptr;
  engine::Subscription _sub;
};

// The console's card "系统设置".
void registerSystemSettingsScreen();

}  // namespace vokra
