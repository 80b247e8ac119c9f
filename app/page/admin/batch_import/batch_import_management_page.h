#pragma once
// "批量导入管理": the submit card (folder, default groups and halls, "提交批量导入任务") over the server's
// import batches, each an expandable card of its jobs with the stop and delete buttons of its state.
// Taps on a job, stop or delete open their dialog 100 ms later, only while the page is still shown.

#include <gtkmm/box.h>

#include <memory>

#include "engine/lifetime.h"
#include "app/state/admin/batch_import/batch_import_state.h"

namespace Gtk {
class Button;
class Entry;
class Label;
class Spinner;
class Stack;
}  // namespace Gtk

namespace vokra {

class ChipRow;

class BatchImportManagementPage : public Gtk::Box {
 public:
  // Opens the state: the first reload, the chip lists and the polls.
  explicit BatchImportManagementPage(std::shared_ptr<BatchImportState> state);
  ~BatchImportManagementPage() override;

  BatchImportState& state() { return *_state; }

 private:
  void update();
  Gtk::Widget& buildSubmitCard();
  void rebuildBatchList();
  Gtk::Widget& buildBatchCard(const std::string& batchId, const nlohmann::json& jobs);
  Gtk::Widget& buildJobRow(const std::string& batchId, std::size_t index, const nlohmann::json& job);
  void run(Task<void> task);
  // Waits 100 ms, then runs `then` if the page is still shown.
  void later(std::function<Task<void>()> then);
  Task<void> stopBatch(std::string batchId);
  Task<void> deleteBatch(std::string batchId);
  Task<void> showTaskDetail(nlohmann::json job);

  std::shared_ptr<BatchImportState> _state;
  engine::Lifetime _lifetime;
  Gtk::Stack* _stack = nullptr;
  Gtk::Entry* _folder = nullptr;
  Gtk::Label* _groupsTitle = nullptr;
  Gtk::Label* _hallsTitle = nullptr;
  ChipRow* _groups = nullptr;
  ChipRow* _halls = nullptr;
  Gtk::Button* _submit = nullptr;
  Gtk::Spinner* _submitting = nullptr;
  Gtk::Label* _skipped = nullptr;
  Gtk::Box* _batchList = nullptr;
  std::vector<ImportBatch> _shownBatches;
  engine::Subscription _sub;
};

// The console's card "词书批量导入".
void registerBatchImportManagementScreen();

}  // namespace vokra
