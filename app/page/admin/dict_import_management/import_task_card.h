#pragma once
// The AI import page's third card, "执行状态": present while a task is followed. A spinner until the
// first status arrives; then the task id with its status pill, the progress (with "终止" while the task
// runs), the statistics of what the import added with a chip per word, and the processing log whose
// "Processed:" and "Failed:" lines are chips. Each new status changes the texts in place; a part is
// built again only when what it shows changed (the kind of progress, the results, the log).

#include <gtkmm/box.h>
#include <sigc++/connection.h>

#include <functional>
#include <optional>
#include <string>

#include "app/state/admin/dict_import_management/dict_import_management_state.h"

namespace Gtk {
class Label;
class ProgressBar;
}  // namespace Gtk

namespace vokra {

class ImportTaskCard : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> cancelTask;  // "终止": the confirmation, then the request
    std::function<void(const std::string& spell, const std::string& notFound)> openWord;
    std::function<void(const std::string& text)> showFailedEntry;
  };
  ImportTaskCard(DictImportManagementState& state, Actions actions);
  ~ImportTaskCard() override;

  void update();

 private:
  void rebuild();
  void clearBody();
  Gtk::Widget& buildProgress(const ImportTaskView& view);
  Gtk::Widget& buildStatistics(const ImportTaskView& view);
  Gtk::Widget& buildProcessedLogView(const std::string& log);
  void pulseWhileIndeterminate(Gtk::ProgressBar* bar);

  DictImportManagementState& _state;
  Actions _actions;
  Gtk::Box* _body = nullptr;
  Gtk::Label* _idLabel = nullptr;
  Gtk::Label* _badge = nullptr;
  Gtk::Box* _progressSlot = nullptr;
  Gtk::Box* _statsSlot = nullptr;
  Gtk::Box* _logSlot = nullptr;
  Gtk::ProgressBar* _bar = nullptr;
  Gtk::Label* _progressText = nullptr;
  Gtk::Label* _completedLabel = nullptr;
  std::optional<std::string> _progressKey, _statsKey, _logKey;
  std::optional<std::string> _shownTaskId;
  std::optional<JsonMap> _shownStatus;
  bool _drawn = false;
  sigc::connection _pulse;
};

}  // namespace vokra
